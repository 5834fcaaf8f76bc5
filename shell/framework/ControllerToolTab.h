#pragma once

#include <string>

namespace feln {
class BaseToolTab;
}

/// Base of tool-tab controllers. The tool tab is set by the binding as soon
/// as the controller is bound, whether or not its visualization tab is current.
class ControllerToolTab
{
public:
    explicit ControllerToolTab(std::string toolTabClassName);
    virtual ~ControllerToolTab();

    void setToolTab(feln::BaseToolTab* toolTab);
    feln::BaseToolTab* getToolTab() const;
    std::string getToolTabClassName() const;
    /// Panels enable their widgets only when they have a controller and this is true.
    bool isUIEnabled() const;

private:
    feln::BaseToolTab* m_toolTab = nullptr;
    const std::string m_toolTabClassName;
    bool m_uiEnabled = true;
};

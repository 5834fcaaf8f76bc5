#pragma once

#include <string>

class ToolBase;

/// Named factory of tools; every feature registers one with
/// MainWindow::addUIFactory. Its name is its class name ("UIFactoryMPRQt").
class UIFactoryBase
{
public:
    explicit UIFactoryBase(std::string uiFactoryClassName);
    virtual ~UIFactoryBase();

    /// A new tool of that class, or null for a class this factory does not know.
    /// The base class knows none.
    virtual ToolBase* createTool(std::string toolClassName);

    std::string getUIFactoryClassName() const;

private:
    const std::string m_uiFactoryClassName;
};

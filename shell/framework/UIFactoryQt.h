#pragma once

#include "shell/framework/UIFactoryBase.h"

class QWidget;

/// Qt form of UIFactoryBase: the main window sets the parent widget of the
/// next panel right before each createTool call.
class UIFactoryQt : public UIFactoryBase
{
public:
    explicit UIFactoryQt(std::string uiFactoryClassName);
    ~UIFactoryQt() override;

    void setParentWidget(QWidget* parent);
    QWidget* getParentWidget() const;

private:
    QWidget* m_parentWidget = nullptr; // not owned
};

/*
 * Carries a parent widget pointer, null until set, from the setter to whoever builds the next
 * panel.
 */
#include "shell/framework/UIFactoryQt.h"

#include <utility>

UIFactoryQt::UIFactoryQt(std::string uiFactoryClassName) : UIFactoryBase(std::move(uiFactoryClassName)) {}

UIFactoryQt::~UIFactoryQt() = default;

void UIFactoryQt::setParentWidget(QWidget* parent)
{
    m_parentWidget = parent;
}

QWidget* UIFactoryQt::getParentWidget() const
{
    return m_parentWidget;
}

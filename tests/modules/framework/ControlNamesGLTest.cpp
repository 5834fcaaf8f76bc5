// What a new user meets in the window: every button, check box and combo box
// of the main window, of its tool tabs and of the transfer-function editor,
// with a structural tab open, says what it does by its text or by its tool
// tip.
#include "tests/modules/MainWindowGlTest.h"
#include "tests/modules/framework/WidgetPath.h"

#include "acquisitions/filemanager/ControllerFileManagerToolTab.h"
#include "shell/modules/acquisition/AcquisitionModule.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDockWidget>
#include <QTabBar>
#include <QTabWidget>

#include <string>

namespace
{
std::string anatomical()
{
    return "/usr/lib/python3/dist-packages/nibabel/tests/data/anatomical.nii";
}

bool namesItself(const QWidget* widget)
{
    if (!widget->toolTip().trimmed().isEmpty())
        return true;
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return !button->text().trimmed().isEmpty();
    return false;
}

/// Qt's own parts of a composite widget (scroll arrows, a tab bar's scroll
/// buttons, a line edit's clear button), which are not the program's controls.
bool isPartOfAQtWidget(const QWidget* widget)
{
    return qobject_cast<const QTabBar*>(widget->parentWidget()) != nullptr || widget->inherits("QTableCornerButton") ||
           widget->objectName() == "qt_menubar_ext_button" || widget->objectName() == "qt_dockwidget_closebutton";
}

/// On a page that was taken out of its tab widget, so never shown.
bool onARemovedPage(const QWidget* widget)
{
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget())
        if (const QWidget* stack = w->parentWidget())
            if (const auto* tabs = qobject_cast<const QTabWidget*>(stack->parentWidget()))
                if (tabs->indexOf(const_cast<QWidget*>(w)) < 0 && stack->objectName() == "qt_tabwidget_stackedwidget")
                    return true;
    return false;
}

class ControlNamesGL : public feln_test::MainWindowGlTest
{
};
} // namespace

TEST_F(ControlNamesGL, EveryButtonWithoutTextAndEveryComboBoxHasAToolTip)
{
    const std::string path = anatomical();
    ASSERT_TRUE(QFile::exists(QString::fromStdString(path))) << "needs nibabel's test data (python3-nibabel)";
    auto module = openNiftiModule<VisualizationModule>(path, "AcquisitionModule");
    ASSERT_TRUE(module);
    QApplication::processEvents();
    QStringList unnamed;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top != window.get())
            widgets += top->findChildren<QWidget*>();
    for (QWidget* widget : widgets)
    {
        const bool control = qobject_cast<QAbstractButton*>(widget) != nullptr || qobject_cast<QComboBox*>(widget) != nullptr;
        if (!control || isPartOfAQtWidget(widget) || onARemovedPage(widget))
            continue;
        const auto* button = qobject_cast<QAbstractButton*>(widget);
        if (button != nullptr && !button->text().trimmed().isEmpty() && qobject_cast<QComboBox*>(widget) == nullptr)
            continue;
        if (!namesItself(widget))
            unnamed << feln_test::widgetPath(widget);
    }
    unnamed.removeDuplicates();
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join("\n").toStdString();
}

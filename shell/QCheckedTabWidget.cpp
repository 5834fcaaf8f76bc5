/*
 * Puts check boxes on tabs and limits how many can be ticked. m_checkBoxes holds one entry per
 * tab, null for a tab without a box, so a box's place in the list is its tab index. A toggle
 * reaches handleTabCheckBoxToggled, which looks up that index, updates m_checkedTabs and emits
 * tabCheckBoxToggled. Tabs must be added through this class's addTab: QTabWidget::addTab is not
 * virtual and would leave the list short.
 */
#include "shell/QCheckedTabWidget.h"

#include <algorithm>

#include <QCheckBox>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QTabBar>

QCheckedTabWidget::QCheckedTabWidget(QWidget* parent) : QTabWidget(parent) {}

int QCheckedTabWidget::addTab(QWidget* page, const QString& label, bool checkable)
{
    const int index = QTabWidget::addTab(page, label);
    QCheckBox* checkBox = nullptr;
    if (checkable) {
        checkBox = new QCheckBox();
        checkBox->setObjectName(QStringLiteral("m_check_") + (page != nullptr ? page->objectName() : QString()));
        tabBar()->setTabButton(index, QTabBar::LeftSide, checkBox);
        connect(checkBox, SIGNAL(toggled(bool)), this, SLOT(handleTabCheckBoxToggled(bool)));
    }
    m_checkBoxes.insert(index, checkBox);
    return index;
}

int QCheckedTabWidget::countTabsWithCheck() const
{
    return static_cast<int>(m_checkedTabs.size());
}

std::vector<unsigned short> QCheckedTabWidget::listIDTabsWithCheck() const
{
    return m_checkedTabs;
}

void QCheckedTabWidget::uncheckAllTab()
{
    // Copied: each untick edits m_checkedTabs through handleTabCheckBoxToggled.
    const QList<QCheckBox*> checkBoxes = m_checkBoxes;
    for (QCheckBox* checkBox : checkBoxes)
        if (checkBox != nullptr && checkBox->isChecked())
            checkBox->setChecked(false);
}

void QCheckedTabWidget::handleTabCheckBoxToggled(bool checked)
{
    auto* checkBox = qobject_cast<QCheckBox*>(sender());
    // The new tick is not yet in m_checkedTabs, so a size of 2 means this is the third.
    if (m_checkedTabs.size() >= 2 && checked) {
        QMessageBox::information(this, QStringLiteral("Alert"), QStringLiteral("You can select up to 2 views!"),
                                 QMessageBox::Ok);
        if (checkBox != nullptr) {
            // Signals are blocked so that taking the tick back does not re-enter this slot or emit
            // tabCheckBoxToggled.
            const QSignalBlocker blocker(checkBox);
            checkBox->setChecked(false);
        }
        return;
    }

    const int position = m_checkBoxes.indexOf(checkBox);
    if (checkBox == nullptr || position < 0)
        return;
    const auto index = static_cast<unsigned short>(position);
    if (checked)
        m_checkedTabs.push_back(index);
    else
        m_checkedTabs.erase(std::remove(m_checkedTabs.begin(), m_checkedTabs.end(), index), m_checkedTabs.end());
    emit tabCheckBoxToggled(index, checked);
}

void QCheckedTabWidget::tabRemoved(int index)
{
    QTabWidget::tabRemoved(index);
    if (index < 0 || index >= m_checkBoxes.size())
        return;
    m_checkBoxes.removeAt(index);
    const auto removed = static_cast<unsigned short>(index);
    // With ticked tabs {3, 1}, removing tab 1 leaves {3}, which the loop lowers to {2};
    // tabCheckBoxToggled is not emitted.
    m_checkedTabs.erase(std::remove(m_checkedTabs.begin(), m_checkedTabs.end(), removed), m_checkedTabs.end());
    for (unsigned short& checkedIndex : m_checkedTabs)
        if (checkedIndex > removed)
            --checkedIndex;
}

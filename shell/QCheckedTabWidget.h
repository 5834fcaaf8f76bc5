#pragma once

#include <vector>

#include <QList>
#include <QTabWidget>

class QCheckBox;

/// The visualization-tab widget of the main window. A tab may carry a check
/// box left of its label; at most two tabs are ticked at a time, and the
/// ticked tab indices are kept in the order they were ticked.
class QCheckedTabWidget : public QTabWidget
{
    Q_OBJECT

public:
    explicit QCheckedTabWidget(QWidget* parent = nullptr);

    /// Appends `page` under `label`, with a check box when `checkable`.
    int addTab(QWidget* page, const QString& label, bool checkable);

    int countTabsWithCheck() const;
    std::vector<unsigned short> listIDTabsWithCheck() const;
    /// Unticks every ticked check box in tab order; each untick is reported.
    void uncheckAllTab();

signals:
    void tabCheckBoxToggled(unsigned short tab_index, bool checked);

public slots:
    void handleTabCheckBoxToggled(bool checked);

protected:
    /// Keeps m_checkBoxes and m_checkedTabs indexed by tab after a removal.
    void tabRemoved(int index) override;

private:
    std::vector<unsigned short> m_checkedTabs;
    QList<QCheckBox*> m_checkBoxes;
};

#pragma once

#include "modules/visualization/submodules/roi/model/ModelROI.h"

#include <QItemSelection>
#include <QList>
#include <QObject>

#include <string>
#include <vector>

class ControllerDTITractographyToolTab;
class ControllerROIToolTab;
class QCheckBox;
class QTableWidgetItem;
class QWidget;
namespace Ui
{
class QTabDTITractography;
}

/// The ROI box of the tractography tab: drawing on or off, the SEED, NOT and
/// AND buttons that start a new region of the edited bundle, Remove, Load
/// and Save, and the table of the edited bundle's regions (newest first)
/// with their Active boxes, names and types. Every refresh rebuilds the
/// widgets from the controllers with their signals blocked. GUI thread only.
class QDTIroiUIHandler : public QObject
{
    Q_OBJECT

public:
    QDTIroiUIHandler(QWidget* parent, Ui::QTabDTITractography* form);
    ~QDTIroiUIHandler() override;

    void updateController(ControllerROIToolTab* roi, ControllerDTITractographyToolTab* tractography);
    void updateComponents();
    /// Empties the region table (a tab without tractography shows no regions).
    void clear();

    void toggleActivationROI(bool on);
    void addROI(ModelROI::roi_type type, const std::string& typeText);
    /// Removes the region of the selected row.
    void removeROI();
    void saveROI(QWidget* parent);
    void loadROI(QWidget* parent);
    void updateROITable();

public slots:
    void on_checkBoxROI_toggled(bool on);
    void on_pushButtonAddSeedROI_clicked();
    void on_pushButtonAddAndROI_clicked();
    void on_pushButtonAddNotROI_clicked();
    void on_pushRemoveROI_clicked();
    void on_pushLoadROI_clicked();
    void on_pushSaveROI_clicked();
    void on_m_radioButtonROITract_toggled(bool checked);
    void handleTableCheckBoxToggled(bool checked);
    void handleTableItemChanged(QTableWidgetItem* item);
    void handleTableItemSelectionChanged(const QItemSelection& current, const QItemSelection& previous);
    void handleROITableRowPressed(const QModelIndex& index);

private:
    bool isEditing() const;
    /// A new top row: Active box, name and type, wired after its state is set.
    void insertTopRow(int id, bool active, bool enabled, const std::string& name, int type);
    int selectedRow() const;

    QWidget* m_parent;
    QList<QCheckBox*> m_activeBoxes;
    std::vector<int> m_ids;
    Ui::QTabDTITractography* m_form;
    ControllerROIToolTab* m_roi = nullptr;
    ControllerDTITractographyToolTab* m_tractography = nullptr;
};

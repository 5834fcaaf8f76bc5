#pragma once

#include <QItemSelection>
#include <QList>
#include <QObject>

class ControllerDTITractographyToolTab;
class QButtonGroup;
class QCheckBox;
class QRadioButton;
class QTableWidgetItem;
class QWidget;
namespace Ui
{
class QTabDTITractography;
}

/// The tract table of the tractography tab and its tracking-parameter
/// widgets: one row per bundle of the current DTI model (newest first) with
/// its Edit and Show buttons, name and own tracking parameters. Every user
/// action goes to the tractography controller at once; every refresh rebuilds
/// the widgets from it with their signals blocked, so a refresh never sends a
/// setting back. GUI thread only.
class QDTITractsUIHandler : public QObject
{
    Q_OBJECT

public:
    QDTITractsUIHandler(QWidget* parent, Ui::QTabDTITractography* form);
    ~QDTITractsUIHandler() override;

    void updateController(ControllerDTITractographyToolTab* controller) { m_controller = controller; }
    void updateComponents();
    /// Empties the bundle table (a tab without tractography shows no bundles).
    void clear();

    void addTract();
    void removeTract();
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected);

public slots:
    void on_m_spinBoxMinFiberLength_valueChanged(int value);
    void on_m_spinBoxMaxFiberLength_valueChanged(int value);
    void on_m_spinBoxStoppingCriterionAngle_valueChanged(int value);
    void on_m_doubleSpinBoxStoppingCriterionFA_valueChanged(double value);
    void on_m_doubleSpinBoxSeedCreationFA_valueChanged(double value);
    void on_m_doubleSpinBoxWpunct_valueChanged(double value);
    void on_m_spinBoxROIPlaneAngle_valueChanged(int value);
    void on_m_groupBoxROIPlaneFilter_toggled(bool checked);
    void handleTableTractNameItemChanged(QTableWidgetItem* item);
    void on_m_radioButtonROITract_toggled(bool checked);
    void on_checkBoxAutomaticROIFiberTracking_toggled(bool checked);
    void on_m_pushButtonRoiTracts_clicked();
    void handleTableEditionRadioButtonToggled(bool checked);
    void handleTableShowCheckBoxToggled(bool checked);

private:
    void updateSpinBoxesInfo();
    void updateTableInfo();
    void verifySelectedEditableRow();
    /// The centred radio button and check box of a row, wired after their states are set.
    void insertRowWidgets(int row, bool edited, bool visible, const QString& name);

    QWidget* m_parent;
    QButtonGroup* m_trackingGroup;
    QButtonGroup* m_editGroup;
    QList<QCheckBox*> m_showBoxes;
    QList<QRadioButton*> m_editButtons;
    Ui::QTabDTITractography* m_form;
    ControllerDTITractographyToolTab* m_controller = nullptr;
};

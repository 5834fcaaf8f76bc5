#pragma once

#include "modules/visualization/submodules/MPR/ToolMPR.h"

#include <QWidget>

#include <memory>

class QButtonGroup;
class Ui_QToolMPR;

/// The "Multiplanar Reformation" panel: reformatting on or off (the group's
/// check box), "Rotate Plane" or "Move Plane" for the left button in the 2D
/// views, and "Lock 3D view" (shared by all tabs, never refreshed from a
/// model).
class QToolMPR : public QWidget, public ToolMPR
{
    Q_OBJECT

public:
    explicit QToolMPR(QWidget* parent = nullptr);
    ~QToolMPR() override;

    void updateComponentsEnabled() override;
    void updateMPR() override;

private slots:
    void on_m_radioButtonMouseMovePlane2D_toggled(bool checked);
    void on_m_radioButtonMouseRotationPlane2D_toggled(bool checked);
    void on_m_groupBoxMultiplanar_toggled(bool on);
    void on_m_checkBoxLock3dView_toggled(bool on);

private:
    void setRadioButtonsEnabled(bool enabled);

    std::unique_ptr<Ui_QToolMPR> m_Ui;
    QButtonGroup* m_ButtonGroup = nullptr; // child of the panel
};

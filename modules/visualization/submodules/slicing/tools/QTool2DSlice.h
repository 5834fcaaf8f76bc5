#pragma once

#include "modules/visualization/submodules/slicing/tools/Tool2DSlice.h"

#include <QWidget>

#include <memory>

class Ui_QTool2DSlice;

/// The 2D slice panel: one slider and spin box per view, "Reset Slices", 2D
/// slicing on and off (the group's check) and the slice synchroniser ("in
/// 3D view").
class QTool2DSlice : public QWidget, public Tool2DSlice
{
    Q_OBJECT

public:
    explicit QTool2DSlice(QWidget* parent = nullptr);
    ~QTool2DSlice() override;

    void updateComponentsEnabled() override;
    void updateIntervals() override;
    void updateSlice() override;

private slots:
    void on_m_sliderAxialSlice_valueChanged(int value);
    void on_m_sliderCoronalSlice_valueChanged(int value);
    void on_m_sliderSagitalSlice_valueChanged(int value);
    void on_m_pushButtonResetSlices_clicked();
    void on_m_checkBoxSynchronizeWithClipping_clicked();
    void on_m_groupBoxSliceLocation_toggled(bool on);

private:
    void setSlidersEnabled(bool enabled);

    std::unique_ptr<Ui_QTool2DSlice> m_Ui;
};

#pragma once

#include "modules/visualization/submodules/slicing/tools/Tool2D3DSlicing.h"

#include <QWidget>

#include <memory>

class Ui_QTool2D3DSlicing;

/// The "Anatomy Slicing" panel: the mode ("Deactivated", "3D Slicing", "2D
/// Stacking", "3D Clipping"), the resets to the edges and to the middle, and
/// a slider with a spin box per clipping position.
class QTool2D3DSlicing : public QWidget, public Tool2D3DSlicing
{
    Q_OBJECT

public:
    explicit QTool2D3DSlicing(QWidget* parent = nullptr);
    ~QTool2D3DSlicing() override;

    void updateComponentsEnabled() override;
    void updateIntervals() override;
    void updateClipping() override;

private slots:
    void on_m_sliderClipXRight_valueChanged(int value);
    void on_m_sliderClipXLeft_valueChanged(int value);
    void on_m_sliderClipYBottom_valueChanged(int value);
    void on_m_sliderClipYTop_valueChanged(int value);
    void on_m_sliderClipZBack_valueChanged(int value);
    void on_m_sliderClipZFront_valueChanged(int value);
    void on_m_spinBoxXLeftClipping_valueChanged(int value);
    void on_m_spinBoxXRightClipping_valueChanged(int value);
    void on_m_spinBoxYBottomClipping_valueChanged(int value);
    void on_m_spinBoxYTopClipping_valueChanged(int value);
    void on_m_spinBoxZBackClipping_valueChanged(int value);
    void on_m_spinBoxZFrontClipping_valueChanged(int value);
    void on_m_pushButtonResetEdge_clicked();
    void on_m_pushButtonResetMiddle_clicked();
    void on_m_comboBox3DMode_currentIndexChanged(int index);

private:
    std::unique_ptr<Ui_QTool2D3DSlicing> m_Ui;
};

#pragma once

#include "modules/visualization/submodules/CR/panel/ToolCR.h"

#include <QWidget>

#include <memory>

class Ui_QToolCR;

/// The CR panel of the "Exploration" tool tab: six pages leading through the
/// manual, semi-automatic and temporal paths and the peeling. Every action
/// goes to the current tab's ControllerCRTab; every refresh writes widgets
/// with their signals blocked.
class QToolCR : public QWidget, public ToolCR
{
    Q_OBJECT

public:
    explicit QToolCR(QWidget* parent = nullptr);
    ~QToolCR() override;

    void updateCR() override;
    void updateCREnabled() override;
    void updateTemporalPoints() override;

    Ui_QToolCR* form() const { return m_ui.get(); }
    /// The page the panel should show for the controller's state, applied.
    void selectCRStage();
    void updateSemiCRUI();
    void updateIntervalsSemiAutomaticCR();
    void updateCropUI();
    void updateManualCRUI();
    void updateTemporalCRUI();

private slots:
    void on_m_stackedWidgetCR_currentChanged(int page);
    void on_m_buttonManualCR_clicked();
    void on_m_buttonSemiCR_clicked();
    void on_m_buttonTemporalCR_clicked();
    void on_m_SliderCREOI_valueChanged(int value);
    void on_m_spinBoxROICR_valueChanged(int value);
    void on_m_selectROICR_clicked();
    void on_m_resetROICR_clicked();
    void on_m_nextROICR_clicked();
    void on_m_sliderDepthCR_valueChanged(int layer);
    void on_m_doubleSpinBoxDepthCR_valueChanged(double distance);
    void on_m_checkboxDrawLineCR_clicked(bool checked);
    void on_m_checkSingleLayerCR_clicked(bool checked);
    void on_m_saveCR_clicked();
    void on_m_resetDepthCR_clicked();
    void on_m_paintPushButton_clicked();
    void on_m_manualCropPushButton_clicked();
    void on_m_manualResetPushButton_clicked();
    void on_m_manualCancelPushButton_clicked();
    void on_m_pushButtonRightPick_clicked();
    void on_m_pushButtonLeftPick_clicked();
    void on_m_pushButtonPointPickNext_clicked();
    void on_m_pushButtonTempPointReset_clicked();

private:
    void showPage(int page);

    std::unique_ptr<Ui_QToolCR> m_ui;
};

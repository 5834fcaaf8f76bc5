#pragma once

#include "modules/visualization/submodules/epi_correction/panel/ToolEpiCorrection.h"

#include <QWidget>

#include <string>

#include <memory>

class QCheckBox;
class QString;
class Ui_QToolEpiCorrection;

/// The EPI correction panel: the diffusion series (the tab's own), the
/// anatomical file and the output folder, each with a feedback box that
/// shows whether its choice is usable, "Start", and "Open corrected image".
class QToolEpiCorrection : public QWidget, public ToolEpiCorrection
{
    Q_OBJECT

public:
    explicit QToolEpiCorrection(QWidget* parent = nullptr);
    ~QToolEpiCorrection() override;

    void updateEpiCorrectionEnabled() override;
    /// Enables "Start" exactly when the controller's three checks pass.
    void checkIfProcessingCanStart();

    Ui_QToolEpiCorrection* getUi() const { return m_ui.get(); }

private slots:
    void on_m_pushButtonDiffusionFile_clicked();
    void on_m_pushButtonAnatomicalFile_clicked();
    void on_m_pushButtonOutput_clicked();
    void on_m_pushButtonStart_clicked();
    void on_m_checkBoxOpenCorrectedImage_toggled(bool checked);

private:
    /// Stores a path the user chose (none when the dialog was cancelled),
    /// then shows its check in `feedback` and updates "Start".
    void storeChosenPath(const QString& chosen, void (ControllerEpiCorrection::*store)(std::string),
                         bool (ControllerEpiCorrection::*isCorrect)() const, QCheckBox* feedback);

    std::unique_ptr<Ui_QToolEpiCorrection> m_ui;
};

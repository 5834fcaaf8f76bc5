#pragma once

#include "shell/framework/ControllerTool.h"

#include <memory>
#include <string>

class MainWindow;
class ModelAcquisitionSet;
class ModelEpiCorrection;
class felnDiffAcquisition;

/// The EPI correction panel's controller of one diffusion tab: the chosen
/// paths and their checks, the "open corrected image" flag, and the run of
/// the correction as the task of a progress dialog. GUI thread only (the
/// task runs on the dialog's worker thread and touches only the model).
class ControllerEpiCorrection : public ControllerTool
{
public:
    ControllerEpiCorrection();
    ~ControllerEpiCorrection() override;

    void setDiffusionFilePath(std::string path) { m_diffusionFilePath = std::move(path); }
    void setAnatomicalFilePath(std::string path) { m_anatomicalFilePath = std::move(path); }
    void setOutputFolderPath(std::string path) { m_outputFolderPath = std::move(path); }
    const std::string& getDiffusionFilePath() const { return m_diffusionFilePath; }
    const std::string& getAnatomicalFilePath() const { return m_anatomicalFilePath; }
    const std::string& getOutputFolderPath() const { return m_outputFolderPath; }

    void setModelEpiCorrection(ModelEpiCorrection* model) { m_model = model; }
    void setModelAcquisitionSet(const std::shared_ptr<ModelAcquisitionSet>& set) { m_acquisitionSet = set; }
    void setMainWindow(MainWindow* window) { m_mainWindow = window; }
    void setDiffusionAcquisition(felnDiffAcquisition* acquisition) { m_diffusionAcquisition = acquisition; }

    bool getFlagOpenCorrectedImage() const { return m_openCorrectedImage; }
    void setFlagOpenCorrectedImage(bool open) { m_openCorrectedImage = open; }

    /// Always true: the series is the module's own acquisition.
    bool isDiffusionFilePathCorrect() const { return true; }
    /// True when the anatomical path ends in ".nii" or ".dcm".
    bool isAnatomicalFilePathCorrect() const;
    bool isOutputFolderPathCorrect() const { return !m_outputFolderPath.empty(); }

    /// Runs the correction behind a busy progress dialog. After a completed
    /// run with the flag set, the corrected series joins the acquisition set
    /// and opens in a new tab. A failed run shows why in an "Alert" box and
    /// adds nothing; closing the progress window stops the run (and the
    /// program it is running) and adds nothing.
    void startCorrection();

private:
    ModelEpiCorrection* m_model = nullptr;
    std::shared_ptr<ModelAcquisitionSet> m_acquisitionSet;
    MainWindow* m_mainWindow = nullptr;
    bool m_openCorrectedImage = true;
    std::string m_diffusionFilePath;
    std::string m_anatomicalFilePath;
    std::string m_outputFolderPath;
    felnDiffAcquisition* m_diffusionAcquisition = nullptr;
};

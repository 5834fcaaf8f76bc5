/*
 * Runs the correction for one tab and turns its outcome into messages and a new acquisition.
 * startCorrection gives the model two callbacks tied to a progress dialog, lets the dialog run the
 * model as its task and waits for it. The task leaves its outcome in local variables, which are
 * read once the dialog has ended. The model and the main window must be set beforehand, otherwise
 * the call returns without doing anything.
 */
#include "modules/visualization/submodules/epi_correction/panel/ControllerEpiCorrection.h"

#include "acquisitions/model/felnDiffAcquisition.h"
#include "acquisitions/nifti/ModelAcquisitionSet.h"
#include "modules/visualization/submodules/epi_correction/model/ModelEpiCorrection.h"
#include "shell/framework/MainWindow.h"
#include "shell/framework/ProgressDialog.h"
#include "shell/framework/ProgressDialogAbortException.h"

#include <iostream>
#include <memory>

namespace
{
bool endsWith(const std::string& text, const char* ending)
{
    const std::string tail(ending);
    // The length test comes first: with a shorter text the subtraction would wrap around and
    // compare would throw. Case counts, so "t1.nii" passes but "t1.NII" does not.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}
} // namespace

ControllerEpiCorrection::ControllerEpiCorrection() : ControllerTool("ToolEpiCorrection") {}

ControllerEpiCorrection::~ControllerEpiCorrection() = default;

bool ControllerEpiCorrection::isAnatomicalFilePathCorrect() const
{
    return endsWith(m_anatomicalFilePath, ".nii") || endsWith(m_anatomicalFilePath, ".dcm");
}

void ControllerEpiCorrection::startCorrection()
{
    if (m_model == nullptr || m_mainWindow == nullptr)
        return;
    std::unique_ptr<ProgressDialog> dialog(m_mainWindow->createProgressDialog());
    if (dialog == nullptr)
        return;
    dialog->setMinPercentage(0);
    dialog->setMaxPercentage(0);

    // Read by the GUI thread once start() has returned, after the task ended.
    bool completed = false;
    bool stopped = false;
    std::string failure;
    ModelEpiCorrection* model = m_model;
    felnDiffAcquisition* series = m_diffusionAcquisition;
    // The model takes both paths by non-const reference, so it gets copies and the controller's
    // own paths stay unchanged.
    std::string anatomical = m_anatomicalFilePath;
    std::string output = m_outputFolderPath;
    // A closed progress window stops the run at the model's next check.
    ProgressDialog* progress = dialog.get();
    model->setInterruptionCheck([progress] { progress->onProgressUpdate(false); });
    // The label names the stage that runs; a cancel is acted on at the next check.
    model->setStageReport([progress](const std::string& stage) {
        progress->setLabelText(stage);
        try
        {
            progress->onProgressUpdate(true);
        }
        catch (const ProgressDialogAbortException&)
        {
        }
    });
    dialog->setTask([&] {
        // An abort thrown by the interruption check passes through the model to here, where its
        // own handler keeps it apart from a failure.
        try
        {
            model->startEPICorrection(series, anatomical, output);
            completed = true;
        }
        catch (const ProgressDialogAbortException&)
        {
            stopped = true;
        }
        catch (const std::exception& exception)
        {
            failure = exception.what();
        }
    });
    dialog->setLabelText("Correcting distortion ...");
    dialog->start();
    dialog->finish();
    if (dialog->hasTaskFailed())
        failure = dialog->getTaskErrorText();
    dialog.reset();
    // Both callbacks hold a raw pointer to the dialog just destroyed, and the model outlives this
    // call, so they must not stay set.
    model->setInterruptionCheck(nullptr);
    model->setStageReport(nullptr);

    // Tested before completed, which is also false after a stop; otherwise closing the window
    // would raise the failure box.
    if (stopped)
    {
        std::cerr << "ControllerEpiCorrection::startCorrection -->> The correction was stopped." << std::endl;
        return;
    }
    if (!completed)
    {
        std::cerr << "ControllerEpiCorrection::startCorrection -->> " << failure << std::endl;
        const std::string seriesPath = m_diffusionAcquisition != nullptr ? m_diffusionAcquisition->m_path : std::string();
        m_mainWindow->showMessageBox("Alert", "The EPI correction of " + seriesPath + " failed!\n" + failure);
        return;
    }
    // A result the registration may have got wrong is told before it opens.
    if (const std::string& warning = model->getResultCheck().warning; !warning.empty())
        m_mainWindow->showMessageBox("Warning", "The EPI correction of " + series->m_path +
                                                    " may be wrong.\n" + warning);
    if (m_openCorrectedImage && m_acquisitionSet)
    {
        // Releasing makes the model forget the acquisition, so its next run cannot delete what was
        // handed to the set. With the flag off, the model keeps it.
        felnDiffAcquisition* corrected = model->releaseDiffAcq();
        const ModelAcquisitionSetEvent event = m_acquisitionSet->addAcquisition(corrected);
        m_acquisitionSet->notify(event, nullptr);
    }
}

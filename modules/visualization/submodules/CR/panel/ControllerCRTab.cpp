/*
 * Connects the curvilinear reformation panel with the CR model and its UI state. Most setters
 * change a model and pass the result to notify(), and the update() methods refresh the panel if
 * there is one. Building the surface and cropping go through runComputation(), which works on the
 * progress dialog's thread when there is a window; the prepared result enters the model
 * afterwards, on the calling thread. The usual path is to choose a mode, set the slice, build the
 * mesh and crop, with two picked points for the temporal mode. Both models must be set before the
 * modes, setters and queries are used, since these do not test for null.
 */
#include "modules/visualization/submodules/CR/panel/ControllerCRTab.h"

#include "modules/visualization/submodules/CR/panel/ToolCR.h"
#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"
#include "shell/core/ModelWatch.h"
#include "shell/framework/MainWindow.h"
#include "shell/framework/ProgressDialog.h"
#include "shell/framework/ProgressDialogAbortException.h"
#include "utilities/SafeFile.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

ControllerCRTab::ControllerCRTab() : ControllerTool("ToolCR") {}

void ControllerCRTab::setModelCR(ModelCR* model)
{
    // Subscribes to just the two events that update() below handles. Changes of slice, depth or
    // crop do not refresh the panel by this way.
    watchModel(crObserver(), m_model, model, {ModelCREvent::MESH, ModelCREvent::TEMPORAL_POINT});
}

void ControllerCRTab::setModelCRUIState(ModelCRUIState* state)
{
    watchModel(uiObserver(), m_uiState, state, {ModelCRUIStateEvent::MODE});
}

// Null when there is no tool yet or it is of another type, so callers test the result before using
// it.
ToolCR* ControllerCRTab::panel() const
{
    return dynamic_cast<ToolCR*>(getTool());
}

void ControllerCRTab::update(ModelCR*, ModelCREvent event)
{
    ToolCR* tool = panel();
    if (tool == nullptr)
        return;
    if (event == ModelCREvent::MESH)
        tool->updateCR();
    else if (event == ModelCREvent::TEMPORAL_POINT)
        tool->updateTemporalPoints();
}

void ControllerCRTab::update(ModelCRUIState*, ModelCRUIStateEvent event)
{
    ToolCR* tool = panel();
    if (tool != nullptr && event == ModelCRUIStateEvent::MODE)
        tool->updateCR();
}

// ---------------------------------------------------------------- modes

void ControllerCRTab::setCRActivated(bool activated)
{
    // The setter runs first, as the argument of notify(), so observers find the new state in place
    // when they are told.
    m_uiState->notify(m_uiState->setCRActivated(activated), nullptr);
}

void ControllerCRTab::setSliceSelectionActivated(bool activated)
{
    m_uiState->notify(m_uiState->setSliceSelectionActivated(activated), nullptr);
}

void ControllerCRTab::setTemporalPointPickingActivated(bool activated)
{
    m_uiState->notify(m_uiState->setPointSelectionActivated(activated), nullptr);
}

void ControllerCRTab::activatePainting()
{
    // The panel only switches painting on. The painting controller switches it off itself when the
    // right button is released.
    m_uiState->notify(m_uiState->setPaitingActivated(true), nullptr);
}

void ControllerCRTab::activateManualCR()
{
    setCRActivated(true);
    m_uiState->notify(m_uiState->setCRMode(ModelCRUIState::MANUAL), uiObserver());
}

void ControllerCRTab::activateSemiCR()
{
    // CR first: the slice-selection setter refuses every change while CR is off.
    setCRActivated(true);
    m_uiState->notify(m_uiState->setCRMode(ModelCRUIState::SEMI_AUTOMATIC), uiObserver());
    setSliceSelectionActivated(true);
}

void ControllerCRTab::activateTemporalCR()
{
    setCRActivated(true);
    m_uiState->notify(m_uiState->setCRMode(ModelCRUIState::TEMPORAL), uiObserver());
    // Both corners have to be picked anew in this mode before temporalCropMayRun() compares them
    // with the plane. The coordinates held by the model are not cleared here.
    m_rightPicked = false;
    m_leftPicked = false;
}

void ControllerCRTab::setCheckBoxDrawLine(bool checked)
{
    m_uiState->notify(m_uiState->set2DLineRendererActivated(checked), nullptr);
}

void ControllerCRTab::setCheckSingleLayer(bool checked)
{
    m_uiState->notify(m_uiState->setSingleLayerActivated(checked), nullptr);
}

// ---------------------------------------------------------------- slice and surface

int ControllerCRTab::getSlice() const
{
    return m_model->getSlice();
}

void ControllerCRTab::setSlice(int slice)
{
    m_model->notify(m_model->setSlice(slice), crObserver());
}

void ControllerCRTab::getSliceIntervals(int& minimum, int& maximum) const
{
    m_model->getAxialSlidelInterval(minimum, maximum);
}

// Runs the work and tells whether it finished. With a window it runs as the task of a progress
// dialog, and a failure is shown to the user; without one it runs directly on the calling thread,
// and the error goes to standard error. On false the caller must not use what the work was to fill
// in.
bool ControllerCRTab::runComputation(const std::string& label, const std::function<void(CoreCR::Progress)>& work)
{
    if (m_window == nullptr)
    {
        try
        {
            // The progress function is empty here, so the work must cope with having nothing to
            // report to.
            work({});
            return true;
        }
        catch (const std::exception& error)
        {
            std::cerr << "ControllerCRTab::runComputation -> " << error.what() << std::endl;
            return false;
        }
    }
    std::unique_ptr<ProgressDialog> dialog(m_window->createProgressDialog());
    // Without a dialog the work has not run at all, which callers see as a failure.
    if (!dialog)
        return false;
    dialog->setLabelText(label);
    dialog->setMinPercentage(0);
    dialog->setMaxPercentage(100);
    // The inner callback copies this plain pointer. It stays valid because the dialog is destroyed
    // only when this method returns, after start() and finish().
    ProgressDialog* progress = dialog.get();
    // Written by the task's thread, read here after start() returned.
    bool cancelled = false;
    dialog->setTask([&] {
        try
        {
            work([progress](int percent) {
                progress->setCurrentPercentage(percent);
                progress->onProgressUpdate(false);
            });
        }
        catch (const ProgressDialogAbortException&)
        {
            cancelled = true;
            // Thrown on so that the dialog still counts the task as failed. If it were swallowed,
            // a cancelled computation would return true with no result; the flag only keeps the
            // message box below from appearing.
            throw;
        }
    });
    dialog->start();
    dialog->finish();
    if (!dialog->hasTaskFailed())
        return true;
    // Someone who has just cancelled needs no alert about it.
    if (!cancelled)
        m_window->showMessageBox("Alert", dialog->getTaskErrorText());
    return false;
}

bool ControllerCRTab::createSemiCRMesh()
{
    // Slice selection ends before the surface is built and comes back only if the building fails
    // or is cancelled.
    setSliceSelectionActivated(false);
    const int threshold = m_volume != nullptr ? m_volume->getThreshold() : 0;
    // Filled by the task and held outside the model, so a cancelled run does not replace the
    // model's mesh.
    std::shared_ptr<felnHalfMesh> mesh;
    const bool built = runComputation("Building the scalp surface...", [&](CoreCR::Progress progress) {
        mesh = m_model->prepareSemiCRMesh(threshold, std::move(progress));
    });
    if (!built)
    {
        // Back to choosing the slice: the volume is cut by the plane again.
        setSliceSelectionActivated(true);
        return false;
    }
    // The mesh is set here and not inside the task, so observers are called on the calling thread
    // and not on the dialog's.
    m_model->notify(m_model->setMesh(std::move(mesh)), crObserver());
    return true;
}

// Undoes createSemiCRMesh(): the slice can be chosen again and the mesh goes. The manual reset
// below only deletes the mesh, as painting has no slice to go back to.
void ControllerCRTab::resetSemiCRMesh()
{
    setSliceSelectionActivated(true);
    m_model->notify(m_model->deleteMesh(), crObserver());
}

void ControllerCRTab::resetManualMesh()
{
    m_model->notify(m_model->deleteMesh(), crObserver());
}

bool ControllerCRTab::crop(bool temporal, int thickness)
{
    // The question comes before the computation, so a "No" costs no waiting and leaves the model
    // as it was.
    if (temporal && !temporalCropMayRun())
        return false;
    ModelCR::CropResult result;
    const bool computed = runComputation("Computing the layers...", [&](CoreCR::Progress progress) {
        result = temporal ? m_model->prepareTemporalCrop(thickness, std::move(progress))
                          : m_model->prepareSemiAutomaticCrop(thickness, std::move(progress));
    });
    if (!computed)
        return false;
    // Reached only after a finished computation; a failed or cancelled one leaves commitCrop()
    // uncalled. The flag is true for the semi-automatic crop and false for the temporal one.
    m_model->notify(m_model->commitCrop(std::move(result), !temporal), crObserver());
    return true;
}

// Asks before a temporal crop whose surface would miss both eye corners. Whenever the check cannot
// be made, or there is no window to ask in, the answer is true and the crop goes ahead.
bool ControllerCRTab::temporalCropMayRun()
{
    float right = 0.0f, left = 0.0f;
    // The order matters: the voxel positions are asked for only when both points were picked in
    // this session of the mode, and right and left are used only after that call succeeded.
    if (!m_rightPicked || !m_leftPicked || !m_model->getTemporalPointsAxialVoxels(right, left))
        return true;
    // The surface lies above the dividing plane: with the plane above both
    // eye corners it holds neither them nor the temporal fossae beside them.
    const int slice = m_model->getSlice();
    // The higher corner decides. With corners at 80.4 and 76, a plane at slice 80 passes without a
    // question and one at 81 asks, because only then are both below it. The text shows the corners
    // rounded, here 80 and 76.
    if (float(slice) <= std::max(right, left) || m_window == nullptr)
        return true;
    std::ostringstream text;
    text << "The dividing plane (axial slice " << slice << ") lies above both picked eye corners (axial slices "
         << std::lround(right) << " and " << std::lround(left)
         << "): the surface then reaches neither the eyes nor the temporal fossae beside them, and the temporal "
            "reformatting corrects nothing.\nCrop all the same? (No: press \"Reset\" and move the plane below "
            "the eyes first.)";
    return m_window->showQuestionMessageBox("Question", text.str());
}

bool ControllerCRTab::cropSemiAutomaticCovered(int thickness)
{
    return crop(false, thickness);
}

bool ControllerCRTab::cropTemporalUncovered(int thickness)
{
    return crop(true, thickness);
}

bool ControllerCRTab::cropChosenPath(int thickness)
{
    return crop(m_temporalPath, thickness);
}

// ---------------------------------------------------------------- depth

int ControllerCRTab::getSlideDepth() const
{
    return m_model->getSlideDepth();
}

void ControllerCRTab::setSlideDepth(int layer)
{
    m_model->notify(m_model->setSlideDepth(layer), crObserver());
}

int ControllerCRTab::getMaxSliceDepth() const
{
    // One less than the model's value: 20 there gives 19 here, so callers must not subtract again.
    return m_model->getMaxSliceDepth() - 1;
}

float ControllerCRTab::getDepthStep() const
{
    return m_model->getDepthStep();
}

float ControllerCRTab::getCropDistance() const
{
    return m_model->getCropDistance();
}

void ControllerCRTab::setCropDistance(float distance)
{
    m_model->notify(m_model->setCropDistance(distance), crObserver());
}

void ControllerCRTab::resetAll()
{
    // Goes back step by step: depth and slice first, then the crop, the mesh, the mode and last
    // the CR switch. The flags of the picked points are not touched; activateTemporalCR() and
    // resetTemporalPoints() clear those.
    setSlideDepth(1);
    setSlice(0);
    m_model->notify(m_model->deleteCrop(), crObserver());
    m_model->notify(m_model->deleteMesh(), crObserver());
    m_uiState->notify(m_uiState->setCRMode(ModelCRUIState::NONE), uiObserver());
    setCRActivated(false);
}

// ---------------------------------------------------------------- temporal points

void ControllerCRTab::pick(bool right)
{
    unsigned short indices[3] = {0, 0, 0};
    float position[3] = {0.0f, 0.0f, 0.0f};
    // One call fills both the indices and the position, so they describe the same point. With no
    // cursor function, or one that returns false, neither the flags nor the model change.
    if (!m_cursor || !m_cursor(indices, position))
    {
        std::cerr << "ControllerCRTab::pickCurrentCursorPosition -> There is no cursor to pick a point from!"
                  << std::endl;
        return;
    }
    if (right)
    {
        m_rightPicked = true;
        // The indices go in first and without a notification. The panel is refreshed by the
        // notification for the position below, and by then flag, indices and position all belong
        // to the new pick.
        m_model->setRightTemporalPointAsIndices(indices);
        m_model->notify(m_model->setRightTemporalPoint(position), nullptr);
    }
    else
    {
        m_leftPicked = true;
        m_model->setLeftTemporalPointAsIndices(indices);
        m_model->notify(m_model->setLeftTemporalPoint(position), nullptr);
    }
}

void ControllerCRTab::pickCurrentCursorPositionAsRightPoint()
{
    pick(true);
}

void ControllerCRTab::pickCurrentCursorPositionAsLeftPoint()
{
    pick(false);
}

void ControllerCRTab::getRightTemporalPoint(unsigned short indices[3]) const
{
    m_model->getRightTemporalPointAsIndices(indices);
}

void ControllerCRTab::getLeftTemporalPoint(unsigned short indices[3]) const
{
    m_model->getLeftTemporalPointAsIndices(indices);
}

// Forgets that points were picked but leaves their coordinates in the model. As no model event is
// raised, the panel is refreshed directly.
void ControllerCRTab::resetTemporalPoints()
{
    m_rightPicked = false;
    m_leftPicked = false;
    if (ToolCR* tool = panel())
        tool->updateTemporalPoints();
}

// ---------------------------------------------------------------- queries

bool ControllerCRTab::isCRActivated() const { return m_uiState->isCRActivated(); }
bool ControllerCRTab::isCREnabled() const { return m_uiState->isCREnabled(); }
bool ControllerCRTab::isPaintingActivated() const { return m_uiState->isPaintingActivated(); }
// The state holds a single mode, so at most one of this and the next two queries is true, and with
// NONE none of them is.
bool ControllerCRTab::isManualCRActivated() const { return m_uiState->getModeCR() == ModelCRUIState::MANUAL; }
bool ControllerCRTab::isSemiCRActivated() const { return m_uiState->getModeCR() == ModelCRUIState::SEMI_AUTOMATIC; }
bool ControllerCRTab::isTemporalCRActivated() const { return m_uiState->getModeCR() == ModelCRUIState::TEMPORAL; }
bool ControllerCRTab::isDrawLineEnabled() const { return m_uiState->is2DLineRendererActivated(); }
bool ControllerCRTab::isSingleLayerEnabled() const { return m_uiState->isSingleLayerActivated(); }
bool ControllerCRTab::isMeshCreated() const { return m_model->isMeshCreated(); }
bool ControllerCRTab::isCropComputed() const { return m_model->isCropComputed(); }

// ---------------------------------------------------------------- settings

void ControllerCRTab::setSkip(bool skip)
{
    // Stored without a notification, so observers hear nothing of it; save() writes it as the
    // third line.
    m_model->setSkipMeasuring(skip);
}

bool ControllerCRTab::save(const std::string& path, std::string* error) const
{
    const std::string text = std::to_string(m_model->getSlice()) + '\n' +
                             std::to_string(static_cast<int>(m_uiState->getModeCR())) + '\n' +
                             (m_model->getSkipMeasuring() ? "1" : "0") + '\n' +
                             std::to_string(m_model->getSlideDepth()) + '\n';
    std::string reason;
    if (SafeFile::write(path, text, reason))
        return true;
    // The error text is written only on failure, and the caller may pass null when it does not
    // want the reason.
    if (error != nullptr)
        *error = reason;
    return false;
}

/*
 * Passes the HARDI panel's requests on to the ODF model and the glyph switch's UI state, and reads
 * the panel's answers back from them. A setter changes the model first and then calls notify, so
 * that observers such as EventHandlerHARDI see the new state. With no model set, requests do
 * nothing and queries answer false or 0. computeODFs is the one long operation and runs behind a
 * progress window when there is a main window.
 */
#include "modules/visualization/submodules/hardi/ControllerHARDITool.h"

#include "shell/core/ModelWatch.h"
#include "shell/framework/MainWindow.h"
#include "shell/framework/ProgressDialog.h"

#include <algorithm>
#include <memory>

ControllerHARDITool::ControllerHARDITool() : ControllerTool(TOOL_CLASS) {}

ControllerHARDITool::~ControllerHARDITool() = default;

void ControllerHARDITool::setModelHARDI(ModelHARDI* model)
{
    watchModel(this, m_modelHARDI, model, {SCALAR_INDEX_RENDERING_ACTIVATION, SCALAR_INDEX_MODE});
}

// Nothing is cached here: the queries read the model at the moment they are called.
void ControllerHARDITool::update(ModelHARDI*, ModelHARDIEvent) {}

bool ControllerHARDITool::isHARDIComputed() const
{
    return m_modelHARDI && m_modelHARDI->isODFSetComputed();
}

// Without a main window, as in tests, the computation runs directly on the calling thread and
// cannot be cancelled.
void ControllerHARDITool::computeODFs(unsigned short icoResolution)
{
    if (!m_modelHARDI)
        return;
    // Seconds of work: behind the progress window, on its worker thread (the
    // computation touches no OpenGL and no panel); the model tells its
    // observers back on this thread.
    // Closing the progress window stops the computation at its next block of
    // voxels; a stopped computation tells nothing.
    std::unique_ptr<ProgressDialog> dialog(m_mainWindow != nullptr ? m_mainWindow->createProgressDialog() : nullptr);
    bool cancelled = false;
    if (dialog)
    {
        // The task gets plain pointers to the model and the dialog. Both outlive it, since the
        // dialog is destroyed only when this method returns.
        ModelHARDI* model = m_modelHARDI;
        const ProgressDialog* progress = dialog.get();
        dialog->setLabelText("Computing the orientation distribution functions (GQI) ...");
        dialog->setMinPercentage(0);
        dialog->setMaxPercentage(0);
        dialog->setTask([model, icoResolution, progress] {
            model->computeODF(icoResolution, [progress] { return progress->isCancelRequested(); });
        });
        dialog->start();
        // A request that arrives after the ODFs are complete does not count as a cancellation: the
        // result is there and is used.
        cancelled = dialog->isCancelRequested() && !m_modelHARDI->isODFSetComputed();
        dialog->finish();
    }
    else
        m_modelHARDI->computeODF(icoResolution);
    m_modelHARDI->notify(nullptr);
    // The alert is for failures only. A user who closed the progress window already knows why
    // there is no result.
    if (!m_modelHARDI->isODFSetComputed() && m_mainWindow && !cancelled)
        m_mainWindow->showMessageBox("Alert", "The orientation distribution functions were not computed.\n" +
                                                  m_modelHARDI->getComputeError());
}

void ControllerHARDITool::setODFGlyphRenderingActivated(bool activated)
{
    if (!m_modelUIStateHARDI)
        return;
    // The setter returns the event that describes its change, and that same event is what
    // observers receive.
    const ModelUIStateHARDIEvent event = m_modelUIStateHARDI->setODFGlyphRenderingActivated(activated);
    m_modelUIStateHARDI->notify(event, nullptr);
}

bool ControllerHARDITool::isODFGlyphRenderingActivated() const
{
    return m_modelUIStateHARDI && m_modelUIStateHARDI->isODFGlyphRenderingActivated();
}

void ControllerHARDITool::setScalarIndexVolumeRenderingActivated(bool activated)
{
    if (!m_modelHARDI)
        return;
    m_modelHARDI->setScalarIndexRenderingActivated(activated);
    m_modelHARDI->notify(this);
}

bool ControllerHARDITool::isScalarIndexVolumeRenderingActivated() const
{
    return m_modelHARDI && m_modelHARDI->isScalarIndexRenderingActivated();
}

// The index is a position in m_scalarIndices, so 2 selects COLOR_CODED_GFA. Position 0 is the
// "----" entry and selects nothing.
void ControllerHARDITool::computeScalarIndex(int index)
{
    if (!m_modelHARDI || index <= 0 || index >= int(m_scalarIndices.size()))
        return;
    m_modelHARDI->setCurrentScalarIndexMode(m_scalarIndices[std::size_t(index)]);
    m_modelHARDI->notify(this);
}

// The inverse of computeScalarIndex: finds the model's kind in the same list. A kind that is not
// listed gives 0, the "----" entry.
int ControllerHARDITool::getCurrentScalarIndex() const
{
    if (!m_modelHARDI)
        return 0;
    const auto it = std::find(m_scalarIndices.begin(), m_scalarIndices.end(), m_modelHARDI->getCurrentScalarIndexMode());
    return it == m_scalarIndices.end() ? 0 : int(it - m_scalarIndices.begin());
}

/*
 * Turns right-button drags in the three 2D views into window changes of the transfer function.
 * setStateWindowing attaches the handler to the views or detaches it, and restarts the windowing
 * function when switched on. A press records the start position and step size, each move sends the
 * distance since the previous event to the model and its observers, and a release restores the
 * cursor.
 */
#include "modules/visualization/submodules/volume_renderer/transfer_function/ControllerMouseHandlerRendering.h"

#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"
#include "modules/visualization/submodules/volume_renderer/transfer_function/ModelTransferFunction.h"
#include "renderer/MouseEvent.h"
#include "renderer/RenderingSurface.h"
#include "renderer/RenderingSurfaceSet.h"

#include <algorithm>
#include <cstdlib>

namespace
{
// Qt::CursorShape values.
constexpr int ARROW_CURSOR = 0;
constexpr int SIZE_VERTICAL_CURSOR = 5;
constexpr int SIZE_HORIZONTAL_CURSOR = 6;

bool isAttachedTo(RenderingSurface* view, ControllerRenderingSurface* controller)
{
    const std::vector<ControllerRenderingSurface*> controllers = view->getControllers();
    return std::find(controllers.begin(), controllers.end(), controller) != controllers.end();
}
} // namespace

ControllerMouseHandlerRendering::~ControllerMouseHandlerRendering()
{
    // The views hold a plain pointer to this handler, so it must leave their lists before it is
    // gone.
    if (m_Attached)
        updateRenderingSurfaceController(nullptr);
}

// Null detaches this handler; any other value attaches this handler itself, not the argument.
// m_Attached is cleared here on detaching but set only by setStateWindowing.
void ControllerMouseHandlerRendering::updateRenderingSurfaceController(ControllerRenderingSurface* controller)
{
    if (m_Views == nullptr)
        return;
    RenderingSurface* const views[3] = {m_Views->getRenderingSurfaceAxial(), m_Views->getRenderingSurfaceCoronal(),
                                        m_Views->getRenderingSurfaceSagittal()};
    if (controller != nullptr)
    {
        for (RenderingSurface* view : views)
            view->addController(this);
        return;
    }
    // Only from the views that list it: the other controllers of the 2D
    // views are left exactly as they are.
    for (RenderingSurface* view : views)
        if (isAttachedTo(view, this))
            view->removeController(this);
    m_Attached = false;
}

void ControllerMouseHandlerRendering::setStateWindowing(bool on)
{
    if (m_Owner == nullptr)
    {
        updateRenderingSurfaceController(nullptr);
        return;
    }
    // Repeating the current state changes nothing, so a window already adjusted is not reset.
    if (on == m_Windowing)
        return;
    m_Windowing = on;
    if (!on)
    {
        m_Attached = false;
        updateRenderingSurfaceController(nullptr);
        return;
    }
    if (m_Attached)
        return;
    // Detaching first keeps the handler from being listed twice in a view.
    updateRenderingSurfaceController(nullptr);
    updateRenderingSurfaceController(this);
    // Without views nothing was attached, so the flag stays false.
    m_Attached = m_Views != nullptr;
    if (m_ModelVolume != nullptr && m_ModelTransferFunction != nullptr)
    {
        int low = 0;
        int high = 0;
        // Each switch from off to on starts the windowing function again from the volume's
        // estimated default range.
        m_ModelVolume->getEstimateDefaultRanges(low, high);
        m_ModelTransferFunction->initiateWindowingFunction(low, high);
    }
}

void ControllerMouseHandlerRendering::mousePressEvent(MouseEvent& event, RenderingSurface* surface)
{
    if (event.getMouseButton() != MouseEvent::RIGHT_BUTTON || m_Owner == nullptr)
        return;
    // The step size depends on the size of the view pressed, so it is estimated anew for each
    // drag.
    if (m_ModelTransferFunction != nullptr && surface != nullptr)
        m_ModelTransferFunction->estimateStepSize(surface->getWidth(), surface->getHeight());
    m_LastX = event.getPosX();
    m_LastY = event.getPosY();
}

// All three views get the same shape, whichever one the mouse is in; the flag only swaps the order
// of the last two.
void ControllerMouseHandlerRendering::setCursorOf2DViews(int shape, bool sagittalBeforeCoronal)
{
    if (m_Views == nullptr)
        return;
    m_Views->getRenderingSurfaceAxial()->setCursorEnum(shape);
    if (sagittalBeforeCoronal)
    {
        m_Views->getRenderingSurfaceSagittal()->setCursorEnum(shape);
        m_Views->getRenderingSurfaceCoronal()->setCursorEnum(shape);
    }
    else
    {
        m_Views->getRenderingSurfaceCoronal()->setCursorEnum(shape);
        m_Views->getRenderingSurfaceSagittal()->setCursorEnum(shape);
    }
}

void ControllerMouseHandlerRendering::mouseMoveEvent(MouseEvent& event, RenderingSurface*)
{
    if (event.getMouseButton() != MouseEvent::RIGHT_BUTTON || m_Owner == nullptr)
        return;
    // Distances are per event, not from the press. After a press at (100, 100), a move to (110,
    // 104) gives 10 and 4 and the horizontal cursor; a further move to (112, 110) gives 2 and 6
    // and the vertical one. Equal distances also give the vertical cursor.
    const int dx = event.getPosX() - m_LastX;
    const int dy = event.getPosY() - m_LastY;
    setCursorOf2DViews(std::abs(dx) > std::abs(dy) ? SIZE_HORIZONTAL_CURSOR : SIZE_VERTICAL_CURSOR, false);
    if (m_ModelTransferFunction != nullptr)
    {
        const ModelTransferFunctionEvent changed = m_ModelTransferFunction->setWindowingDelta(dx, dy);
        m_ModelTransferFunction->notify(changed, nullptr);
    }
    // The next move is measured from here; otherwise the distance already applied would be counted
    // again.
    m_LastX = event.getPosX();
    m_LastY = event.getPosY();
}

// Neither the button nor the owner is checked, so any release brings the arrow back.
void ControllerMouseHandlerRendering::mouseReleaseEvent(MouseEvent&, RenderingSurface*)
{
    setCursorOf2DViews(ARROW_CURSOR, true);
}

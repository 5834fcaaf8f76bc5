/*
 * Turns a press in one 2D view into a cut of the 3D volume. setSyncActivated attaches the handler
 * to the view chosen at construction or detaches it; while it is attached, mousePressEvent reads
 * that view's slice and writes it to the clipping model. The surface set must be given before the
 * first activation, because the flag changes even when there is no view to attach to.
 */
#include "modules/visualization/submodules/slicing/tools/ControllerMouseHandler2D3DSlicing.h"

#include "modules/visualization/submodules/slicing/Model2DSlice.h"
#include "modules/visualization/submodules/slicing/Model3DClipping.h"
#include "renderer/RenderingSurface.h"
#include "renderer/RenderingSurfaceSet.h"

void ControllerMouseHandler2D3DSlicing::setSyncActivated(bool activated)
{
    if (activated == m_SyncActivated)
        return;
    m_SyncActivated = activated;
    updateRenderingSurfaceController(activated ? this : nullptr);
}

void ControllerMouseHandler2D3DSlicing::updateRenderingSurfaceController(ControllerRenderingSurface* controller)
{
    if (m_RenderingSurfaceSet == nullptr)
        return;
    RenderingSurface* view = nullptr;
    switch (m_View)
    {
    case AXIAL:
        view = m_RenderingSurfaceSet->getRenderingSurfaceAxial();
        break;
    case CORONAL:
        view = m_RenderingSurfaceSet->getRenderingSurfaceCoronal();
        break;
    case SAGITTAL:
        view = m_RenderingSurfaceSet->getRenderingSurfaceSagittal();
        break;
    }
    if (view == nullptr)
        return;
    if (controller != nullptr)
        view->addController(this);
    else
        view->removeController(this);
}

void ControllerMouseHandler2D3DSlicing::mousePressEvent(MouseEvent&, RenderingSurface*)
{
    if (m_Model2DSlice == nullptr || m_Model3DClipping == nullptr)
        return;
    Model3DClipping& clipping = *m_Model3DClipping;
    const Model2DSlice& slice = *m_Model2DSlice;
    // The reset has to come before the switch: it drops the side cut by an earlier press, and if
    // it ran later it would undo the cut set below.
    clipping.resetClipping();
    switch (m_View)
    {
    case AXIAL:
        clipping.setBackClipping(slice.getAxialSlice(Model2DSlice::VIEW_ORDER));
        break;
    case CORONAL:
        clipping.setTopClipping(slice.getCoronalSlice(Model2DSlice::VIEW_ORDER));
        break;
    case SAGITTAL:
        // The sagittal cut changes side with the display order, so it cannot be bound to one fixed
        // side as the other two are.
        if (slice.isRadiological())
            clipping.setLeftClipping(slice.getSagittalSlice(Model2DSlice::VIEW_ORDER));
        else
            clipping.setRightClipping(slice.getSagittalSlice(Model2DSlice::VIEW_ORDER));
        break;
    }
    clipping.notify(nullptr);
}

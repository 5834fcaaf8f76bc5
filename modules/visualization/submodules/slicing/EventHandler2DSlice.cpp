/*
 * Forwards slice and voxel order events from the slice model to the 2D rendering, 3D rendering and
 * clipping models. The m_Last members hold the view-order indices last taken over: a slice change
 * compares against them and pushes just the views that differ, while an order change pushes every
 * plane and refreshes them. A push stores new data through a setter, then notifies the event that
 * setter returned. Each target model may be null and is then skipped.
 */
#include "modules/visualization/submodules/slicing/EventHandler2DSlice.h"

#include "modules/visualization/submodules/slicing/CommonObjects2DSlice.h"
#include "modules/visualization/submodules/slicing/Model3DClipping.h"
#include "modules/visualization/submodules/volume_renderer/Model2DRendering.h"
#include "modules/visualization/submodules/volume_renderer/Model3DRendering.h"
#include "shell/core/ModelWatch.h"

#include <glm/vec3.hpp>

namespace
{
using TexCoordGetter = void (Model2DSlice::*)(glm::vec3&, glm::vec3&, glm::vec3&, glm::vec3&) const;

// The getter and the data block must belong to the same view, since nothing here checks the
// pairing. The setter's return value is the event to announce, so the new corners are stored
// before observers hear of them.
void pushPlane(const Model2DSlice& slices, TexCoordGetter getter, Model2DRendering& rendering,
               Model2DRendering::SliceData& data)
{
    glm::vec3 c[4];
    (slices.*getter)(c[0], c[1], c[2], c[3]);
    rendering.notify(data.setPlaneTexCoord(c[0], c[1], c[2], c[3]), nullptr);
}
} // namespace

EventHandler2DSlice::EventHandler2DSlice(CommonObjects2DSlice* objects)
    : m_Model3DClipping(objects->getModel3DClipping())
    , m_Model2DRendering(objects->getModel2DRendering())
    , m_Model3DRendering(objects->getModel3DRendering())
    , m_RenderingSurfaceSet(objects->getRenderingSurfaceSet())
{
    // Gives the indices a defined value for the case without a slice model, where the constructor
    // returns before reading any.
    m_LastAxial = m_LastCoronal = m_LastSagittal = 0;
    watchModel(this, m_Model2DSlice, objects->getModel2DSlice(),
               {Model2DSliceEvent::VOXEL_ORDER_CHANGED, Model2DSliceEvent::SLICE_CHANGED});
    if (m_Model2DSlice == nullptr)
        return;
    // Starting from the current indices means that construction pushes nothing: a first event that
    // leaves axial at 40 finds 40 here and skips that view.
    m_LastAxial = m_Model2DSlice->getAxialSlice(Model2DSlice::VIEW_ORDER);
    m_LastCoronal = m_Model2DSlice->getCoronalSlice(Model2DSlice::VIEW_ORDER);
    m_LastSagittal = m_Model2DSlice->getSagittalSlice(Model2DSlice::VIEW_ORDER);
}

void EventHandler2DSlice::update(Model2DSlice*, Model2DSliceEvent event)
{
    if (m_Model2DSlice == nullptr)
        return;
    if (event == Model2DSliceEvent::SLICE_CHANGED)
        sliceChanged();
    else if (event == Model2DSliceEvent::VOXEL_ORDER_CHANGED)
        voxelOrderChanged();
}

void EventHandler2DSlice::sliceChanged()
{
    const Model2DSlice& slices = *m_Model2DSlice;
    // View order is compared because it does not depend on the voxel order; the sagittal volume
    // index changes with the order even when the slice stays put.
    const int axial = slices.getAxialSlice(Model2DSlice::VIEW_ORDER);
    const int coronal = slices.getCoronalSlice(Model2DSlice::VIEW_ORDER);
    const int sagittal = slices.getSagittalSlice(Model2DSlice::VIEW_ORDER);

    // When the feature is off the index is stored unannounced, so the plane
    // is right when the feature comes back.
    auto highlight = [this](Model3DRenderingEvent event) {
        // The index is already stored when this runs, because the setter call is the argument.
        if (m_Model3DRendering->isHighlightedPlanesActivated())
            m_Model3DRendering->notify(event, nullptr);
    };

    // One event can stand for several moved slices, as after resetSlices, so each view is compared
    // on its own.
    if (axial != m_LastAxial)
    {
        // Updated before the pushes, so a nested call from an observer already compares with the
        // new index.
        m_LastAxial = axial;
        if (m_Model2DRendering != nullptr)
            pushPlane(slices, &Model2DSlice::getAxialTexCoord, *m_Model2DRendering, m_Model2DRendering->getAxialData());
        if (m_Model3DRendering != nullptr)
            highlight(m_Model3DRendering->setHighlightedPlaneAxial(slices.getAxialSlice(Model2DSlice::VOLUME_ORDER)));
    }
    if (coronal != m_LastCoronal)
    {
        m_LastCoronal = coronal;
        if (m_Model2DRendering != nullptr)
            pushPlane(slices, &Model2DSlice::getCoronalTexCoord, *m_Model2DRendering,
                      m_Model2DRendering->getCoronalData());
        // The 3D view takes the volume index: view slice 30 of 100 becomes 71.
        if (m_Model3DRendering != nullptr)
            highlight(
                m_Model3DRendering->setHighlightedPlaneCoronal(slices.getCoronalSlice(Model2DSlice::VOLUME_ORDER)));
    }
    if (sagittal != m_LastSagittal)
    {
        m_LastSagittal = sagittal;
        if (m_Model2DRendering != nullptr)
            pushPlane(slices, &Model2DSlice::getSagittalTexCoord, *m_Model2DRendering,
                      m_Model2DRendering->getSagittalData());
        if (m_Model3DRendering != nullptr)
            highlight(
                m_Model3DRendering->setHighlightedPlaneSagittal(slices.getSagittalSlice(Model2DSlice::VOLUME_ORDER)));
    }
}

void EventHandler2DSlice::voxelOrderChanged()
{
    // No comparison with the cached indices here: a new order swaps left and right in the texture
    // corners although the indices stay the same.
    const Model2DSlice& slices = *m_Model2DSlice;
    if (m_Model3DClipping != nullptr)
    {
        m_Model3DClipping->setOrientation(slices.isRadiological() ? Model3DClipping::RADIOLOGICAL
                                                                  : Model3DClipping::NEUROLOGICAL);
        m_Model3DClipping->notify(nullptr);
    }
    // Every plane is pushed from the slices as they are now, so they are the
    // last pushed values from here on, also for a slice that was moved
    // without its event: moving it back later is not missed.
    m_LastAxial = slices.getAxialSlice(Model2DSlice::VIEW_ORDER);
    m_LastCoronal = slices.getCoronalSlice(Model2DSlice::VIEW_ORDER);
    m_LastSagittal = slices.getSagittalSlice(Model2DSlice::VIEW_ORDER);
    if (m_Model2DRendering != nullptr)
    {
        pushPlane(slices, &Model2DSlice::getAxialTexCoord, *m_Model2DRendering, m_Model2DRendering->getAxialData());
        pushPlane(slices, &Model2DSlice::getCoronalTexCoord, *m_Model2DRendering, m_Model2DRendering->getCoronalData());
        pushPlane(slices, &Model2DSlice::getSagittalTexCoord, *m_Model2DRendering,
                  m_Model2DRendering->getSagittalData());
    }
    if (m_Model3DRendering != nullptr)
    {
        // Only the sagittal index depends on the order; the other two are
        // set again for the same reason as the caches above.
        m_Model3DRendering->setHighlightedPlaneAxial(slices.getAxialSlice(Model2DSlice::VOLUME_ORDER));
        m_Model3DRendering->setHighlightedPlaneCoronal(slices.getCoronalSlice(Model2DSlice::VOLUME_ORDER));
        const Model3DRenderingEvent event =
            m_Model3DRendering->setHighlightedPlaneSagittal(slices.getSagittalSlice(Model2DSlice::VOLUME_ORDER));
        if (m_Model3DRendering->isHighlightedPlanesActivated())
            m_Model3DRendering->notify(event, nullptr);
    }
}

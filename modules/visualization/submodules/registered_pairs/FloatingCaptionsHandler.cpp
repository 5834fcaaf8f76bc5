/*
 * Derives the slice number and left-right order shown in each floating 2D view from the plane it
 * draws, and writes them into that view's text caption. A plane event reaches update, which hands
 * the matching view to show; showAll runs the same step for all three views. There the rendering
 * model gives the corners, the slice model the voxel count, and FloatingShownSlice::of the result.
 */
#include "modules/visualization/submodules/registered_pairs/FloatingCaptionsHandler.h"

#include "modules/visualization/submodules/registered_pairs/FloatingShownSlice.h"
#include "modules/visualization/submodules/registered_pairs/RegisterCoordinationData.h"
#include "modules/visualization/submodules/slicing/Model2DSlice.h"
#include "renderer/text/TextRenderer2DView.h"

#include <cstdint>

namespace
{
constexpr Model2DRenderingEvent PLANE_EVENTS[] = {Model2DRenderingEvent::AXIAL_PLANE,
                                                  Model2DRenderingEvent::CORONAL_PLANE,
                                                  Model2DRenderingEvent::SAGITTAL_PLANE};
} // namespace

FloatingCaptionsHandler::FloatingCaptionsHandler(Model2DRendering* rendering, const Model2DSlice* slices,
                                                 TextRenderer2DView* axial, TextRenderer2DView* coronal,
                                                 TextRenderer2DView* sagittal)
    : m_Slices(slices), m_Captions{axial, coronal, sagittal}
{
    // Watching starts after the initialisers have set m_Slices and m_Captions, which show needs.
    watchModel(this, m_Rendering, rendering, PLANE_EVENTS);
}

FloatingCaptionsHandler::~FloatingCaptionsHandler()
{
    // The watch still names the rendering (null once it is gone); it leaves it
    // when the members go.
    showAll();
}

void FloatingCaptionsHandler::update(Model2DRendering* model, Model2DRenderingEvent event)
{
    // m_Rendering is null once the model is gone, so a null model would pass the first comparison;
    // the second test catches it.
    if (model != m_Rendering || model == nullptr)
        return;
    switch (event)
    {
    case Model2DRenderingEvent::AXIAL_PLANE:
        show(FloatingShownSlice::AXIAL);
        break;
    case Model2DRenderingEvent::CORONAL_PLANE:
        show(FloatingShownSlice::CORONAL);
        break;
    case Model2DRenderingEvent::SAGITTAL_PLANE:
        show(FloatingShownSlice::SAGITTAL);
        break;
    default:
        break;
    }
}

void FloatingCaptionsHandler::showAll()
{
    for (int view : {FloatingShownSlice::AXIAL, FloatingShownSlice::CORONAL, FloatingShownSlice::SAGITTAL})
        show(view);
}

// The view value is also the index into m_Captions, so the enum and the constructor's axial,
// coronal, sagittal order must agree.
void FloatingCaptionsHandler::show(int view)
{
    TextRenderer2DView* caption = m_Captions[view];
    if (caption == nullptr || m_Rendering == nullptr || m_Slices == nullptr)
        return;
    // The interval calls fill both values, but only the voxel count is used.
    std::uint16_t minimum = 0, voxels = 0;
    glm::vec3 corners[4];
    if (view == FloatingShownSlice::AXIAL)
    {
        m_Slices->getAxialInterval(minimum, voxels);
        m_Rendering->getAxialData().getPlaneTexCoord(corners[0], corners[1], corners[2], corners[3]);
    }
    else if (view == FloatingShownSlice::CORONAL)
    {
        m_Slices->getCoronalInterval(minimum, voxels);
        m_Rendering->getCoronalData().getPlaneTexCoord(corners[0], corners[1], corners[2], corners[3]);
    }
    else
    {
        m_Slices->getSagittalInterval(minimum, voxels);
        m_Rendering->getSagittalData().getPlaneTexCoord(corners[0], corners[1], corners[2], corners[3]);
    }
    // Without voxels no slice can be numbered, so the caption keeps its last text.
    if (voxels == 0)
        return;
    // With 100 voxels and a plane centre at 0.255, the voxel index is 25: an axial view shows
    // slice 26, a coronal one, counted backwards, 101 - 26 = 75.
    const FloatingShownSlice shown =
        FloatingShownSlice::of(static_cast<FloatingShownSlice::View>(view), corners, voxels);
    const TextRenderer2DView::TVoxelOrder order =
        shown.radiological ? TextRenderer2DView::RADIOLOGICAL : TextRenderer2DView::NEUROLOGICAL;
    // The setters run only on a real difference, so a plane event that stays within the same slice
    // leaves the caption untouched.
    if (caption->getVoxelOrder() != order)
        caption->setVoxelOrder(order);
    if (caption->getCurrentSlice() != shown.slice)
        caption->setCurrentSlice(shown.slice);
}

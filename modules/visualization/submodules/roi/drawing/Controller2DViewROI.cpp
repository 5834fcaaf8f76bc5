/*
 * Connects one 2D slice view with the region model in both directions. Right-button strokes go to
 * the model: a press sets the region's plane, moves add points and the release ends the region.
 * Model events come back through update(), which passes them to the view's renderer. Three flags
 * steer this: m_DrawingActive lets most model events through, m_Edition lets strokes through, and
 * m_OutlineRendering lets a stroke add points and close. A stroke therefore needs activation first
 * and then an ROI_EDITION_ON event for which the model reports edition as on.
 */
#include "modules/visualization/submodules/roi/drawing/Controller2DViewROI.h"

#include "modules/visualization/submodules/cursor/ModelCursor.h"
#include "modules/visualization/submodules/roi/drawing/ROIRenderer2D.h"
#include "renderer/MouseEvent.h"
#include "renderer/RenderingSurface.h"
#include "renderer/RenderingSurfaceSet.h"
#include "shell/core/ModelWatch.h"

#include <iostream>

namespace
{
// Handed to watchModel by setModelROI. Each entry has its case in update(), so the two have to be
// changed together.
const ModelROISetEvent SUBSCRIBED[] = {
    ModelROISetEvent::ROI_RECORD_ADDED,  ModelROISetEvent::ROI_POINT_ADDED,     ModelROISetEvent::ROI_CREATED,
    ModelROISetEvent::ROI_CLOSED,        ModelROISetEvent::ROI_RENDERING_ON,    ModelROISetEvent::ROI_RENDERING_OFF,
    ModelROISetEvent::ROI_CURRENT_CHANGED, ModelROISetEvent::ROI_REMOVED,       ModelROISetEvent::ROI_LAST_REMOVED,
    ModelROISetEvent::ROI_SLICE_SET,     ModelROISetEvent::ROI_EDITION_ON};
} // namespace

Controller2DViewROI::Controller2DViewROI(View view) : m_View(view) {}

void Controller2DViewROI::setModelROI(ModelROI* model)
{
    watchModel(this, m_Model, model, SUBSCRIBED);
    // The cursor is obtained from the model, so it has to change along with it. A null model also
    // clears the cursor, which moveCursor and mouseMoveEvent test before using it.
    m_Cursor = model != nullptr ? model->getModelCursor() : nullptr;
}

// The plane this view draws in, compared in update() with a region's plane to decide whether its
// points belong here. PLANE_NONE is reached only by a view value outside the three cases.
ModelROI::roi_plane Controller2DViewROI::getPlane() const
{
    switch (m_View)
    {
    case AXIAL:
        return ModelROI::PLANE_AXIAL;
    case CORONAL:
        return ModelROI::PLANE_CORONAL;
    case SAGITTAL:
        return ModelROI::PLANE_SAGITTAL;
    }
    return ModelROI::PLANE_NONE;
}

// Red for NOT, green for AND, blue for seeds; an unknown type falls through to the seed colour.
glm::vec4 Controller2DViewROI::colourOf(ModelROI::roi_type type)
{
    switch (type)
    {
    case ModelROI::TYPE_NOT:
        return glm::vec4(1.0f, 0.0f, 0.0f, 1.0f);
    case ModelROI::TYPE_AND:
        return glm::vec4(0.0f, 1.0f, 0.0f, 1.0f);
    case ModelROI::TYPE_SEED:
    default:
        return glm::vec4(0.0f, 0.0f, 1.0f, 1.0f);
    }
}

// Reorders a model point so that the first two components lie in the slice and the third runs
// through it. (0.1, 0.2, 0.3) becomes (0.1, -0.2, 0.3) in the axial view, (0.2, 0.3, 0.1) in the
// sagittal and (0.1, 0.3, 0.2) in the coronal one. Points drawn during a stroke skip this step
// because the cursor already supplies them in view coordinates.
glm::vec3 Controller2DViewROI::toView(const glm::vec3& p) const
{
    switch (m_View)
    {
    case AXIAL:
        return glm::vec3(p.x, -p.y, p.z);
    case SAGITTAL:
        return glm::vec3(p.y, p.z, p.x);
    case CORONAL:
        return glm::vec3(p.x, p.z, p.y);
    }
    return p;
}

// Selects the context of this view's own surface. It is called ahead of renderer work, since
// several views each have their own surface and another one may have been selected last.
void Controller2DViewROI::setContext()
{
    if (m_Surfaces == nullptr)
        return;
    RenderingSurface* surface = m_View == AXIAL      ? m_Surfaces->getRenderingSurfaceAxial()
                                : m_View == CORONAL ? m_Surfaces->getRenderingSurfaceCoronal()
                                                    : m_Surfaces->getRenderingSurfaceSagittal();
    if (surface != nullptr)
        surface->setRenderingContext();
}

// Redraws this view alone; the ROI_REMOVED case in update() goes to the whole surface set instead.
void Controller2DViewROI::update2DRendering()
{
    if (m_Surfaces == nullptr)
        return;
    if (m_View == AXIAL)
        m_Surfaces->updateAxialRendering();
    else if (m_View == CORONAL)
        m_Surfaces->updateCoronalRendering();
    else
        m_Surfaces->updateSagittalRendering();
}

// The flag is stored even without a renderer, because the mouse handlers use it to decide whether
// a stroke adds points and closes the region.
void Controller2DViewROI::setStateRenderingFreeDrawCursorROI(bool on)
{
    m_OutlineRendering = on;
    if (m_Renderer != nullptr)
    {
        // The pass may build its program and buffers here.
        setContext();
        m_Renderer->setROIDrawingActivated(on);
    }
    update2DRendering();
}

// Switching off also ends a running edition. Switching on does not start one: m_Edition stays as
// it is until ROI_EDITION_ON arrives.
void Controller2DViewROI::setActivationFreeDrawROI(bool on)
{
    m_DrawingActive = on;
    if (!on)
        m_Edition = false;
    setStateRenderingFreeDrawCursorROI(on);
}

// Needs the renderer as well as the cursor, because the mouse position is converted with the
// renderer's viewport and the surface's size. If any of the three is missing, the cursor stays
// where it was.
void Controller2DViewROI::moveCursor(MouseEvent& event, RenderingSurface* surface)
{
    if (m_Cursor == nullptr || m_Renderer == nullptr || surface == nullptr)
        return;
    const int size[2] = {surface->getWidth(), surface->getHeight()};
    const int* viewport = m_Renderer->getViewport();
    if (m_View == AXIAL)
        m_Cursor->setCursorPositionFromAxialView(event.getPosX(), event.getPosY(), viewport, size);
    else if (m_View == CORONAL)
        m_Cursor->setCursorPositionFromCoronalView(event.getPosX(), event.getPosY(), viewport, size);
    else
        m_Cursor->setCursorPositionFromSagittalView(event.getPosX(), event.getPosY(), viewport, size);
}

// Starts a stroke. No point is added here; the first one comes with the first move.
void Controller2DViewROI::mousePressEvent(MouseEvent& event, RenderingSurface* surface)
{
    if (event.getMouseButton() != MouseEvent::RIGHT_BUTTON || !m_Edition || m_Model == nullptr)
        return;
    std::cout << "Controller2DViewROI::mousePressEvent::Mouse Pressed Inside 2D ROI Controller View Box" << std::endl;
    if (m_View == AXIAL)
        std::cout << "Controller2DViewROI::mousePressEvent::Change to ROI Controller Axial" << std::endl;
    else if (m_View == CORONAL)
        std::cout << "Controller2DViewROI::mousePressEvent::Change to ROI Controller Coronal " << std::endl;
    else
        std::cout << "Controller2DViewROI::mousePressEvent::Change to ROI Controller Sagittal " << std::endl;
    // The plane is set before any point arrives, so that the plane comparisons in update() already
    // match this view when the model reports points or a slice.
    const ModelROISetEvent planeSet = m_Model->setPlane(m_Model->getCurrentActiveROIid(), getPlane());
    m_Model->notify(planeSet, nullptr);
    if (m_Surfaces != nullptr)
    {
        if (m_View == AXIAL)
            m_Surfaces->setFocusAxial();
        else if (m_View == CORONAL)
            m_Surfaces->setFocusCoronal();
        else
            m_Surfaces->setFocusSagittal();
    }
    moveCursor(event, surface);
    if (surface != nullptr)
        surface->updateRendering();
}

// The cursor is moved first, and then read twice: in view coordinates for drawing and as a 3D
// position for the model. Both reads must follow the move, or the point would lag one event
// behind.
void Controller2DViewROI::mouseMoveEvent(MouseEvent& event, RenderingSurface* surface)
{
    if (event.getMouseButton() != MouseEvent::RIGHT_BUTTON || !m_Edition || m_Model == nullptr)
        return;
    setContext();
    moveCursor(event, surface);
    // Other event types still move the cursor and redraw, but add no point.
    if (event.getType() == MouseEvent::DEFAULT_TYPE && m_OutlineRendering && m_Cursor != nullptr)
    {
        const glm::vec3 inView = m_View == AXIAL      ? m_Cursor->getCursorPositionAxial()
                                 : m_View == CORONAL ? m_Cursor->getCursorPositionCoronal()
                                                     : m_Cursor->getCursorPositionSagittal();
        setContext();
        const ModelROISetEvent added = m_Model->addPoint(m_Model->getCurrentActiveROIid(),
                                                         m_Cursor->getCursorPosition3D());
        // Passes this controller along with the event, as it draws the point itself just below;
        // the plane and closing notifications pass null.
        m_Model->notify(added, this);
        // Only a point the model kept is drawn.
        if (added == ModelROISetEvent::ROI_POINT_ADDED && m_Renderer != nullptr)
            m_Renderer->addPoint(inView);
    }
    if (surface != nullptr)
        surface->updateRendering();
}

// Ends the region under the same conditions that let mouseMoveEvent add points. m_Edition is not
// cleared here but in update(), when ROI_CLOSED arrives; after that, strokes are ignored until
// edition is switched on again.
void Controller2DViewROI::mouseReleaseEvent(MouseEvent& event, RenderingSurface* surface)
{
    if (event.getMouseButton() != MouseEvent::RIGHT_BUTTON || !m_Edition || m_Model == nullptr)
        return;
    if (event.getType() == MouseEvent::DEFAULT_TYPE && m_OutlineRendering)
    {
        const ModelROISetEvent closed = m_Model->endROI(m_Model->getCurrentActiveROIid());
        m_Model->notify(closed, nullptr);
        std::cout << "Controller2DViewROI::mouseReleaseEvent: Release Event Capture Single Click" << std::endl;
    }
    if (surface != nullptr)
        surface->updateRendering();
}

// Checks neither the button nor the edition state: a double click just places the cursor and
// leaves the regions alone.
void Controller2DViewROI::mouseDoubleClickEvent(MouseEvent& event, RenderingSurface* surface)
{
    setContext();
    moveCursor(event, surface);
}

// Most cases require m_DrawingActive, so a view that is not drawing ignores them. The region
// concerned is the model's current one, except on removal, where the model's last removed id names
// it.
void Controller2DViewROI::update(ModelROI* model, ModelROISetEvent event)
{
    if (model == nullptr)
        return;
    // ROI_EDITION_ON changes just a flag and draws nothing, so it needs no context.
    if (event != ModelROISetEvent::ROI_EDITION_ON)
        setContext();
    const std::uint32_t current = model->getCurrentActiveROIid();
    switch (event)
    {
    // The one case that acts without m_DrawingActive: the record arrives with its points, so it
    // must reach the renderer even when nobody is drawing here.
    case ModelROISetEvent::ROI_RECORD_ADDED:
    {
        const ModelROI::roi record = model->getROIbyID(current);
        if (m_Renderer == nullptr)
            break;
        m_Renderer->addNewROI(static_cast<int>(current), record.tractId, colourOf(record.type));
        m_Renderer->setCurrentActiveROI(static_cast<int>(current));
        // The region is registered in each view, but its points and slice go only to the view of
        // its own plane. It has to be made current first, because addPoint takes no region id.
        if (record.plane == getPlane())
        {
            for (const glm::vec3& p : record.points)
                m_Renderer->addPoint(toView(p));
            m_Renderer->setROISlice(static_cast<int>(current), record.slice);
        }
        break;
    }
    case ModelROISetEvent::ROI_POINT_ADDED:
        // Draws points that came from elsewhere, and only if the region lies in this view's plane;
        // otherwise an axial outline would also appear in the coronal view.
        if (m_DrawingActive && m_Renderer != nullptr && model->getPlane(current) == getPlane())
            m_Renderer->addPoint(toView(model->getLastPointAdded()));
        break;
    // A new region starts empty, so unlike ROI_RECORD_ADDED there are no points or slice to pass
    // on.
    case ModelROISetEvent::ROI_CREATED:
        if (m_DrawingActive && m_Renderer != nullptr)
        {
            const ModelROI::roi record = model->getROIbyID(current);
            m_Renderer->addNewROI(static_cast<int>(current), record.tractId, colourOf(record.type));
            m_Renderer->setCurrentActiveROI(static_cast<int>(current));
        }
        break;
    case ModelROISetEvent::ROI_CLOSED:
        if (m_DrawingActive)
            m_Edition = false;
        break;
    case ModelROISetEvent::ROI_RENDERING_ON:
    case ModelROISetEvent::ROI_RENDERING_OFF:
        if (m_DrawingActive)
            setStateRenderingFreeDrawCursorROI(event == ModelROISetEvent::ROI_RENDERING_ON);
        break;
    case ModelROISetEvent::ROI_CURRENT_CHANGED:
        if (m_DrawingActive && m_Renderer != nullptr)
            m_Renderer->setCurrentActiveROI(static_cast<int>(current));
        break;
    case ModelROISetEvent::ROI_REMOVED:
    case ModelROISetEvent::ROI_LAST_REMOVED:
        if (!m_DrawingActive)
            break;
        // The region being drawn is gone (a dropped stroke): the edition
        // ends, so the next stroke cannot add to another outline.
        if (model->getLastRemovedROIid() == current)
            m_Edition = false;
        // With no region left there is no outline to show, so outline rendering goes off, and with
        // it the adding of points in mouseMoveEvent.
        if (event == ModelROISetEvent::ROI_LAST_REMOVED)
            setStateRenderingFreeDrawCursorROI(false);
        if (m_Renderer != nullptr)
            m_Renderer->removeROI(static_cast<int>(model->getLastRemovedROIid()));
        if (event == ModelROISetEvent::ROI_REMOVED && m_Surfaces != nullptr)
            m_Surfaces->update2DRendering();
        break;
    case ModelROISetEvent::ROI_SLICE_SET:
        if (m_DrawingActive && m_Renderer != nullptr && model->getPlane(current) == getPlane())
            m_Renderer->setROISlice(static_cast<int>(current), model->getSlice(current));
        break;
    case ModelROISetEvent::ROI_EDITION_ON:
        // The value is read from the model instead of being assumed true, so this event can also
        // switch the edition off.
        if (m_DrawingActive)
            m_Edition = model->getRoiEditionActivated();
        break;
    default:
        break;
    }
}

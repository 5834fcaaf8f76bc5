#pragma once

#include "modules/visualization/submodules/roi/model/ModelROI.h"
#include "renderer/ControllerRenderingSurface.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

class ModelCursor;
class ROIRenderer2D;
class RenderingSurfaceSet;

/// Right-button drawing of a region's outline on one 2D view: a press fixes
/// the region's plane and slice, moves add points to the region and to the
/// view's outline, the release closes the outline (or drops a stroke of
/// fewer than three points). Follows the ROI model's events to keep the
/// view's outlines. Attached to its view only while ROI drawing is on.
/// GUI thread only.
class Controller2DViewROI : public ControllerRenderingSurface, public ModelObserver<ModelROI, ModelROISetEvent>
{
public:
    enum View
    {
        AXIAL = 0,
        CORONAL = 1,
        SAGITTAL = 2
    };

    explicit Controller2DViewROI(View view);
    Controller2DViewROI(const Controller2DViewROI&) = delete;
    Controller2DViewROI& operator=(const Controller2DViewROI&) = delete;

    void mousePressEvent(MouseEvent& event, RenderingSurface* surface) override;
    void mouseMoveEvent(MouseEvent& event, RenderingSurface* surface) override;
    void mouseReleaseEvent(MouseEvent& event, RenderingSurface* surface) override;
    void mouseDoubleClickEvent(MouseEvent& event, RenderingSurface* surface) override;
    void update(ModelROI* model, ModelROISetEvent event) override;

    /// Subscribes to the events 1, 2, 3, 4, 6, 7, 8, 9, 10, 15, 17.
    void setModelROI(ModelROI* model);
    void setRoiRenderer2D(ROIRenderer2D* renderer) { m_Renderer = renderer; }
    void setRenderingSurfaceSet(RenderingSurfaceSet* set) { m_Surfaces = set; }
    ROIRenderer2D* getRoiRenderer2D() const { return m_Renderer; }

    bool isAxial() const { return m_View == AXIAL; }
    bool isCoronal() const { return m_View == CORONAL; }
    bool isSagittal() const { return m_View == SAGITTAL; }
    View getView() const { return m_View; }
    /// The plane code of regions drawn on this view: 3 axial, 2 coronal, 1 sagittal.
    ModelROI::roi_plane getPlane() const;

    void setContext();
    void update2DRendering();
    void setStateRenderingFreeDrawCursorROI(bool on);
    void setActivationFreeDrawROI(bool on);
    bool isOutlineRendering() const { return m_OutlineRendering; }
    bool isDrawingActive() const { return m_DrawingActive; }
    bool isEditing() const { return m_Edition; }

    /// The outline colour of a region type: seed blue, NOT red, AND green.
    static glm::vec4 colourOf(ModelROI::roi_type type);
    /// A stored point as drawn on the view: axial (x, -y, z), sagittal
    /// (y, z, x), coronal (x, z, y).
    glm::vec3 toView(const glm::vec3& p) const;

private:
    void moveCursor(MouseEvent& event, RenderingSurface* surface);

    View m_View;
    bool m_OutlineRendering = false;
    bool m_DrawingActive = false;
    bool m_Edition = false;
    RenderingSurfaceSet* m_Surfaces = nullptr;
    ModelWatch<ModelROI, ModelROISetEvent> m_Model;
    ModelCursor* m_Cursor = nullptr;
    ROIRenderer2D* m_Renderer = nullptr;
};

#pragma once

#include "modules/visualization/submodules/cursor/ModelCursor.h"
#include "renderer/ControllerRenderingSurface.h"

class CursorRenderer2D;
class RenderingSurface;
class RenderingSurfaceSet;
class SliceSynchronizer;

/// Places the cursor with the right mouse button in one 2D view: a press or
/// a drag hands the position to the model, which moves the slices; the
/// handler moves its own view's cursor and tells the model's other
/// subscribers (the other views). A press of any button gives the view the
/// focus and repaints it, unless the cursor is locked.
///
/// It follows the model: attached to its view exactly while the cursor is
/// activated, its renderer enabled likewise; a locked cursor ignores the
/// mouse. Unsubscribes from the model and leaves its view when destroyed.
class ControllerMouseHandlerCursor2D : public ControllerRenderingSurface
{
public:
    enum View
    {
        AXIAL = 0,
        CORONAL = 1,
        SAGITTAL = 2
    };

    explicit ControllerMouseHandlerCursor2D(View view);
    ~ControllerMouseHandlerCursor2D() override;

    ControllerMouseHandlerCursor2D(const ControllerMouseHandlerCursor2D&) = delete;
    ControllerMouseHandlerCursor2D& operator=(const ControllerMouseHandlerCursor2D&) = delete;

    /// Subscribes to the keys 3, 1, 2 and 4 (a model given before is left).
    void setModelCursor(ModelCursor* model);
    void setRenderer(CursorRenderer2D* renderer);
    void setRenderingSurfaceSet(RenderingSurfaceSet* views);
    void setSliceSynchronizer(SliceSynchronizer* synchronizer) { m_SliceSynchronizer = synchronizer; }

    bool isAxial() const { return m_View == AXIAL; }
    bool isCoronal() const { return m_View == CORONAL; }
    bool isSagittal() const { return m_View == SAGITTAL; }
    bool isActive() const { return m_Active; }
    bool isLockedState() const { return m_Locked; }
    bool isAttached() const { return m_Attached; }
    /// Attaches (not null) or detaches (null) this handler on its view.
    void updateRenderingSurfaceController(ControllerRenderingSurface* controller);

    void mousePressEvent(MouseEvent& event, RenderingSurface* surface) override;
    void mouseMoveEvent(MouseEvent& event, RenderingSurface* surface) override;

    void handleCursorPositionChangeEvent(ModelCursor* model, ModelCursorEvent event);
    void handleCursorStateChangeEvent(ModelCursor* model, ModelCursorEvent event);
    void handleCursorLockStateChangeEvent(ModelCursor* model, ModelCursorEvent event);
    void handleCursorDrawTypeChangeEvent(ModelCursor* model, ModelCursorEvent event);

private:
    void unsubscribe();
    /// Moves the cursor to the event's point; the event to notify.
    ModelCursorEvent place(MouseEvent& event, RenderingSurface* surface);
    glm::vec3 drawnPosition() const;
    RenderingSurface* ownSurface() const;
    void repaintOwnView() const;

    bool m_Active = false;
    bool m_Locked = false;
    CursorRenderer2D* m_Renderer = nullptr;
    RenderingSurfaceSet* m_Views = nullptr;
    SliceSynchronizer* m_SliceSynchronizer = nullptr;
    ModelCursor* m_Model = nullptr;
    int m_PositionId = -1;
    int m_StateId = -1;
    int m_ModeId = -1;
    int m_DrawTypeId = -1;
    View m_View;
    bool m_Attached = false;
};

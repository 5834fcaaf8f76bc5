#pragma once

#include "modules/visualization/submodules/cursor/ControllerMouseHandlerCursor.h"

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
class ControllerMouseHandlerCursor2D : public ControllerMouseHandlerCursor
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
    /// Attaches (not null) or detaches (null) this handler on its view.
    void updateRenderingSurfaceController(ControllerRenderingSurface* controller);

    void mousePressEvent(MouseEvent& event, RenderingSurface* surface) override;
    void mouseMoveEvent(MouseEvent& event, RenderingSurface* surface) override;

    void handleCursorPositionChangeEvent(ModelCursor* model, ModelCursorEvent event) override;
    void handleCursorStateChangeEvent(ModelCursor* model, ModelCursorEvent event) override;
    void handleCursorLockStateChangeEvent(ModelCursor* model, ModelCursorEvent event) override;
    void handleCursorDrawTypeChangeEvent(ModelCursor* model, ModelCursorEvent event) override;

private:
    /// Moves the cursor to the event's point; the event to notify.
    ModelCursorEvent place(MouseEvent& event, RenderingSurface* surface);
    glm::vec3 drawnPosition() const;
    RenderingSurface* ownSurface() const;
    void repaintOwnView() const;

    CursorRenderer2D* m_Renderer = nullptr;
    RenderingSurfaceSet* m_Views = nullptr;
    SliceSynchronizer* m_SliceSynchronizer = nullptr;
    View m_View;
};

#pragma once

#include "renderer/ControllerRenderingSurface.h"

class ControllerTransferFunctionTool;
class ModelTransferFunction;
class ModelVolume;
class RenderingSurfaceSet;

/// Turns right-button drags over the axial, coronal and sagittal views into
/// window/level steps: each press sets the transfer-function model's steps
/// from the pressed view's size, each move writes the motion into the model
/// and notifies it (the transfer-function panel moves the window), and the
/// cursor shows which of centre (vertical) or width (horizontal) moves.
///
/// One per visualization module, owned by its transfer-function controller.
/// While windowing is on it is one of the controllers of the three 2D views
/// (never of the 3D view); while it is off it is attached to none. It acts
/// on the right button only and leaves every other event to the views'
/// other controllers. GUI thread only.
class ControllerMouseHandlerRendering : public ControllerRenderingSurface
{
public:
    ControllerMouseHandlerRendering() = default;
    /// Leaves the views it is attached to.
    ~ControllerMouseHandlerRendering() override;

    ControllerMouseHandlerRendering(const ControllerMouseHandlerRendering&) = delete;
    ControllerMouseHandlerRendering& operator=(const ControllerMouseHandlerRendering&) = delete;

    void setRenderingSurfaceSet(RenderingSurfaceSet* views) { m_Views = views; }
    void setModelVolume(ModelVolume* model) { m_ModelVolume = model; }
    void setModelTransferFunction(ModelTransferFunction* model) { m_ModelTransferFunction = model; }
    void setControllerRenderingToolTab(ControllerTransferFunctionTool* owner) { m_Owner = owner; }

    /// On: attaches to the three 2D views and sets the first window from the
    /// volume model's default range (once per switch-on). Off: detaches.
    /// Without an owning controller it only detaches.
    void setStateWindowing(bool on);
    bool getStateWindowing() const { return m_Windowing; }
    bool isAttached() const { return m_Attached; }

    /// Non-null: attach to the axial, coronal and sagittal views; null: detach from them.
    void updateRenderingSurfaceController(ControllerRenderingSurface* controller);

    void mousePressEvent(MouseEvent& event, RenderingSurface* surface) override;
    void mouseMoveEvent(MouseEvent& event, RenderingSurface* surface) override;
    void mouseReleaseEvent(MouseEvent& event, RenderingSurface* surface) override;

private:
    void setCursorOf2DViews(int shape, bool sagittalBeforeCoronal);

    RenderingSurfaceSet* m_Views = nullptr;
    ControllerTransferFunctionTool* m_Owner = nullptr;
    bool m_Windowing = false;
    int m_LastX = 0;
    int m_LastY = 0;
    bool m_Attached = false;
    ModelVolume* m_ModelVolume = nullptr;
    ModelTransferFunction* m_ModelTransferFunction = nullptr;
};

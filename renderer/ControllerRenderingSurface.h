#pragma once

class MouseEvent;
class RenderingSurface;

/// Base of every per-view input controller. The surface argument of the mouse
/// operations is the view that received the event.
class ControllerRenderingSurface
{
public:
    virtual ~ControllerRenderingSurface() = default;
    /// Called after every frame of the view the controller is attached to.
    virtual void afterRendering() {}
    /// Never called by a view.
    virtual void afterResizing(int width, int height) {}
    virtual void mousePressEvent(MouseEvent& event, RenderingSurface* surface) {}
    virtual void mouseMoveEvent(MouseEvent& event, RenderingSurface* surface) {}
    virtual void mouseReleaseEvent(MouseEvent& event, RenderingSurface* surface) {}
    /// Never called by a view: a double click reaches controllers as a second press.
    virtual void mouseDoubleClickEvent(MouseEvent& event, RenderingSurface* surface) {}
};

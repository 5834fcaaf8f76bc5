#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class ControllerRenderingSurface;
class MouseEvent;
class RenderingSurface;
class felnAbstractRender;

/// Told by a view, inside doInitializeGL, that its OpenGL context is ready.
using RenderingSurfaceCallback = std::function<void(RenderingSurface*)>;

/// The abstract view: turns the toolkit's initialise, paint and resize calls
/// into calls of its renderer and passes mouse events to its controllers.
/// Neither the renderer nor the controllers are owned; once the renderer is
/// deleted (its module went before the view) the view calls it no more and
/// getRenderer() is null. GUI thread only.
class RenderingSurface
{
public:
    RenderingSurface(felnAbstractRender* renderer, RenderingSurfaceCallback onInitialized);
    virtual ~RenderingSurface();

    RenderingSurface(const RenderingSurface&) = delete;
    RenderingSurface& operator=(const RenderingSurface&) = delete;

    virtual void enableDebug(bool enabled, std::string label) = 0;
    /// Makes the view's OpenGL context current.
    virtual void setRenderingContext() = 0;
    /// Asks for a repaint; the frame is painted later by the event loop.
    virtual void updateRendering() = 0;
    virtual void createFocusBorder() = 0;
    virtual void removeFocusBorder() = 0;
    /// Saves the view's image; false asks the user for a file.
    virtual void saveImage(bool) = 0;
    /// When on, every painted frame schedules the next one.
    virtual void setAutoUpdateEnabled(bool) = 0;
    /// Sets the mouse cursor to the Qt::CursorShape with that number.
    virtual void setCursorEnum(int shape) = 0;
    /// Appends `controller` unless it is already attached.
    virtual void addController(ControllerRenderingSurface* controller);
    /// Removes `controller`, keeping the order of the others.
    virtual void removeController(ControllerRenderingSurface* controller);
    /// Loads the OpenGL entry points, once per process.
    virtual void initializeGlew() = 0;
    /// Called by the concrete view with its new context current.
    virtual void doInitializeGL();
    virtual void doPaintGL();
    /// Sizes in device pixels.
    virtual void doResizeGL(int width, int height);
    virtual void updatePixelRatio(float ratio);
    /// Called by the concrete view, with its context current, when it is
    /// hidden or shown after its context became ready.
    virtual void doVisibilityChanged(bool visible);

    int getWidth() const { return m_Width; }
    int getHeight() const { return m_Height; }
    float getPixelRatio() const { return m_PixelRatio; }
    felnAbstractRender* getRenderer() const { return m_RendererLifetime.expired() ? nullptr : m_Renderer; }
    std::vector<ControllerRenderingSurface*> getControllers() const { return m_Controllers; }

    void handleMousePressEvent(MouseEvent& event);
    void handleMouseMoveEvent(MouseEvent& event);
    void handleMouseReleaseEvent(MouseEvent& event);

private:
    std::vector<ControllerRenderingSurface*> m_Controllers;
    felnAbstractRender* m_Renderer;
    std::weak_ptr<felnAbstractRender*> m_RendererLifetime;
    RenderingSurfaceCallback m_OnInitialized;
    int m_Width = 0;
    int m_Height = 0;
    float m_PixelRatio = 1.0f;
};

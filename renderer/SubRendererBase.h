#pragma once

#include "renderer/PassRegistration.h"

#include <vector>

/// One drawing step (pass) of one view. Passes run in the order they were
/// added to the view's renderer. Sizes are device pixels of the drawing buffer.
///
/// A pass keeps the registrations the renderers gave it, so deleting a pass
/// takes it off every renderer that lists it; a copy is in no list.
class SubRendererBase
{
public:
    SubRendererBase() = default;
    SubRendererBase(const SubRendererBase&) {}
    SubRendererBase& operator=(const SubRendererBase&) { return *this; }
    virtual ~SubRendererBase() = default;
    /// Called once with the view's context current.
    virtual void initialize() = 0;
    virtual void render() = 0;
    virtual void resize(int width, int height) = 0;
    /// May come before any OpenGL context exists: must not call OpenGL.
    virtual void pixelRatioChanged(float ratio) {}
    /// The square viewport, after every resize.
    virtual void viewportChanged(int x, int y, int width, int height) {}
    /// The view was hidden (false: its tab is not the current one, the window
    /// is minimised) or shown again (true), with its context current. A hidden
    /// view is not painted: a pass may free what it only needs for drawing
    /// and build it again at its next render().
    virtual void visibilityChanged(bool visible) {}

private:
    friend class felnAbstractRender;
    std::vector<PassRegistration> m_Registrations;
};

/*
 * Answers drawing and window requests with one line on standard error and nothing else. Only the
 * two controller methods do real work, which they hand to the base class before they report.
 */
#include "renderer/NullRenderingSurface.h"

#include <iostream>

// The callback is a lambda with an empty body rather than a null one, so it can still be called.
NullRenderingSurface::NullRenderingSurface() : RenderingSurface(nullptr, [](RenderingSurface*) {}) {}

void NullRenderingSurface::setRenderingContext()
{
    std::cerr << "NullRenderingSurface::setRenderingContext called!" << std::endl;
}

void NullRenderingSurface::updateRendering()
{
    std::cerr << "NullRenderingSurface::updateRendering called!" << std::endl;
}

void NullRenderingSurface::saveImage(bool)
{
    std::cerr << "NullRenderingSurface::saveImage called!" << std::endl;
}

void NullRenderingSurface::setAutoUpdateEnabled(bool)
{
    std::cerr << "NullRenderingSurface::setAutoUpdateEnabled called!" << std::endl;
}

void NullRenderingSurface::setCursorEnum(int shape)
{
    std::cerr << "NullRenderingSurface::setCursorEnum called!" << std::endl;
}

void NullRenderingSurface::addController(ControllerRenderingSurface* controller)
{
    // The base class does the attaching; the message after it changes nothing about the result.
    RenderingSurface::addController(controller);
    std::cerr << "NullRenderingSurface::addController called!" << std::endl;
}

void NullRenderingSurface::removeController(ControllerRenderingSurface* controller)
{
    RenderingSurface::removeController(controller);
    std::cerr << "NullRenderingSurface::removeController called!" << std::endl;
}

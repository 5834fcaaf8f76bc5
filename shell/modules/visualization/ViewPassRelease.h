#pragma once

#include "renderer/RenderingSurface.h"
#include "shell/modules/visualization/VisualizationModule.h"

#include <memory>

/// Deletes a renderer pass that a sub-module owns with its own view's
/// context current, so that the OpenGL objects it made go from the context
/// they live in. A pass that never made any (not initialised) needs no
/// context. For the end of the module: the view's renderer still lists the
/// pass, so the view must not draw again.
template <class Pass>
void deletePassInView(VisualizationModule* module, VisualizationModule::View view, std::unique_ptr<Pass>& pass)
{
    RenderingSurface* surface = module != nullptr ? module->getRenderingSurface(view) : nullptr;
    if (pass && pass->isInitialized() && surface != nullptr)
        surface->setRenderingContext();
    pass.reset();
}

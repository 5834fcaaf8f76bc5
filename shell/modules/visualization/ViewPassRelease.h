#pragma once

#include "renderer/RenderingSurface.h"
#include "shell/modules/visualization/VisualizationModule.h"

#include <memory>

/// Deletes a renderer pass that a sub-module owns with its own view's
/// context current, so that the OpenGL objects it made (vertex arrays are
/// not shared between the views' contexts) go from the context they live in.
/// A pass that never made any (not initialised) needs no context. The pass
/// takes itself off its view's renderer as it goes.
template <class Pass>
void deletePassIn(RenderingSurface* view, std::unique_ptr<Pass>& pass)
{
    if (pass && pass->isInitialized() && view != nullptr)
        view->setRenderingContext();
    pass.reset();
}

/// The same for the pass of one view of `module` (none: no context made current).
template <class Pass>
void deletePassIn(VisualizationModule* module, VisualizationModule::View view, std::unique_ptr<Pass>& pass)
{
    deletePassIn(module != nullptr ? module->getRenderingSurface(view) : nullptr, pass);
}

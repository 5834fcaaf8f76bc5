/*
 * Builds the DWI panel by class name under the factory's parent widget; a null return tells the
 * caller that this factory does not know the name.
 */
#include "modules/visualization/submodules/volume_renderer/diffusion/UIFactoryDiffusionRendererQt.h"

#include "modules/visualization/submodules/volume_renderer/diffusion/QToolDiffusion.h"

UIFactoryDiffusionRendererQt::UIFactoryDiffusionRendererQt() : UIFactoryQt("UIFactoryDiffusionRendererQt") {}

UIFactoryDiffusionRendererQt::~UIFactoryDiffusionRendererQt() = default;

ToolBase* UIFactoryDiffusionRendererQt::createTool(std::string toolClassName)
{
    if (toolClassName != "ToolDiffusion")
        return nullptr;
    return new QToolDiffusion(getParentWidget());
}

/*
 * Maps a tool class name to a new panel widget: the transfer-function or the noise-threshold
 * panel.
 */
#include "modules/visualization/submodules/volume_renderer/submodule/UIFactoryVolumeRenderer.h"

#include "modules/visualization/submodules/volume_renderer/threshold/QToolNoiseThreshold3D.h"
#include "modules/visualization/submodules/volume_renderer/transfer_function/QToolTransferFunction.h"

UIFactoryVolumeRenderer::UIFactoryVolumeRenderer() : UIFactoryQt("UIFactoryVolumeRenderer") {}

UIFactoryVolumeRenderer::~UIFactoryVolumeRenderer() = default;

ToolBase* UIFactoryVolumeRenderer::createTool(std::string toolClassName)
{
    // The comparison is exact, so a panel whose tool class name changes must be renamed here too,
    // or null is returned.
    if (toolClassName == "ToolTransferFunction")
        return new QToolTransferFunction(getParentWidget());
    if (toolClassName == "ToolNoiseThreshold3D")
        return new QToolNoiseThreshold3D(getParentWidget());
    return nullptr;
}

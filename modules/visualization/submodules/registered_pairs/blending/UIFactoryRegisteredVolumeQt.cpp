/*
 * Supplies the blending panel's widget by name; a null result tells the caller that this factory
 * does not make the requested tool, which is no error.
 */
#include "modules/visualization/submodules/registered_pairs/blending/UIFactoryRegisteredVolumeQt.h"

#include "modules/visualization/submodules/registered_pairs/blending/QToolVolumeBlending.h"

UIFactoryRegisteredVolumeQt::UIFactoryRegisteredVolumeQt() : UIFactoryQt("UIFactoryRegisteredVolumeQt") {}

UIFactoryRegisteredVolumeQt::~UIFactoryRegisteredVolumeQt() = default;

ToolBase* UIFactoryRegisteredVolumeQt::createTool(std::string name)
{
    if (name == "ToolVolumeBlending")
        return new QToolVolumeBlending(getParentWidget());
    return nullptr;
}

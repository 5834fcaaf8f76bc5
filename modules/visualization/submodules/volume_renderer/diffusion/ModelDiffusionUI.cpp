/*
 * Holds the shown volume's index and the display switch, and queues an event only for a real
 * change, so callers may set and notify without comparing first.
 */
#include "modules/visualization/submodules/volume_renderer/diffusion/ModelDiffusionUI.h"

#include "acquisitions/model/felnDiffAcquisition.h"

#include <iostream>

// The count is read once, from the fourth dimension; with no acquisition it is 0 and every index
// is refused.
ModelDiffusionUI::ModelDiffusionUI(felnDiffAcquisition* acquisition)
    : m_Acquisition(acquisition), m_NumberOfVolumes(acquisition != nullptr ? acquisition->getDimensions(3) : 0)
{
}

ModelDiffusionUI::~ModelDiffusionUI() = default;

void ModelDiffusionUI::setCurrentDWIIndex(std::uint16_t index)
{
    // Only a warning: the change still goes ahead.
    if (isNotifying())
        std::cerr << "ModelDiffusionUI::setCurrentDWIIndex -->> A notification is in progress!" << std::endl;
    if (index >= m_NumberOfVolumes || index == m_CurrentIndex)
        return;
    m_CurrentIndex = index;
    addEvent(ModelDiffusionUIEvent::DWI_INDEX_CHANGED);
}

void ModelDiffusionUI::setDWIRenderingActivated(bool on)
{
    if (isNotifying())
        std::cerr << "ModelDiffusionUI::setDWIRenderingActivated -->> A notification is in progress!" << std::endl;
    if (on == m_DWIRenderingOn)
        return;
    m_DWIRenderingOn = on;
    addEvent(ModelDiffusionUIEvent::DWI_RENDERING_SWITCHED);
}

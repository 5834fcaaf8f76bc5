/*
 * Answers a new volume index or a flip of the display switch by handing the chosen volume's voxels
 * to the volume model and then repainting. Both events take the same path, since the index and the
 * switch are read from the model at that moment.
 */
#include "modules/visualization/submodules/volume_renderer/diffusion/EventHandlerDiffusion.h"

#include "acquisitions/model/felnDiffAcquisition.h"
#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"
#include "renderer/RenderingSurfaceSet.h"
#include "shell/core/ModelWatch.h"

#include <cstdint>

EventHandlerDiffusion::EventHandlerDiffusion() = default;

EventHandlerDiffusion::~EventHandlerDiffusion() = default;

void EventHandlerDiffusion::setModelDiffusion(ModelDiffusionUI* model)
{
    watchModel(this, m_ModelDiffusion, model,
               {ModelDiffusionUIEvent::DWI_RENDERING_SWITCHED, ModelDiffusionUIEvent::DWI_INDEX_CHANGED});
}

void EventHandlerDiffusion::update(ModelDiffusionUI*, ModelDiffusionUIEvent event)
{
    if (event != ModelDiffusionUIEvent::DWI_INDEX_CHANGED && event != ModelDiffusionUIEvent::DWI_RENDERING_SWITCHED)
        return;
    // Switching the display off leaves the volume model as it is; switching it on loads the index
    // current by then, even one chosen in between.
    if (m_ModelDiffusion == nullptr || m_ModelVolume == nullptr || !m_ModelDiffusion->isDWIRenderingActivated())
        return;
    felnDiffAcquisition* acquisition = m_ModelDiffusion->getAcquisition();
    if (acquisition == nullptr)
        return;
    // The buffer stays with the series (shared voxel storage): the model only points to it.
    const unsigned char* buffer = acquisition->getImageBuffer(m_ModelDiffusion->getCurrentDWIIndex());
    // Without voxels for this index the previous volume stays and nothing is repainted.
    if (buffer == nullptr)
        return;
    ModelVolume& volume = *m_ModelVolume;
    volume.notify(volume.setGrayscaleVolumeData(reinterpret_cast<const std::uint16_t*>(buffer),
                                                acquisition->getBitsAllocated(), acquisition->getUmax()),
                  nullptr);
    volume.notify(volume.setSampleInterpolation(ModelVolume::LINEAR), nullptr);
    if (m_Surfaces != nullptr)
    {
        // Repainting comes last, after both changes have been notified.
        m_Surfaces->update3DRendering();
        m_Surfaces->update2DRendering();
    }
}

#pragma once

#include "modules/visualization/submodules/volume_renderer/NotificationAwareSubject.h"

#include <cstdint>

class felnDiffAcquisition;

enum class ModelDiffusionUIEvent
{
    DWI_INDEX_CHANGED = 0,
    DWI_RENDERING_SWITCHED = 1
};

/// Which diffusion-weighted volume of its series a diffusion module shows,
/// and whether that display is on. The setters queue their event
/// (addEvent); the caller delivers with notify(except). GUI thread only.
class ModelDiffusionUI : public NotificationAwareSubject<ModelDiffusionUI, ModelDiffusionUIEvent>
{
public:
    /// The acquisition is not owned; the display starts on, at volume 0.
    explicit ModelDiffusionUI(felnDiffAcquisition* acquisition);
    ~ModelDiffusionUI() override;

    /// 0-based; an index at or beyond the number of volumes, or the current
    /// one, changes nothing and queues nothing.
    void setCurrentDWIIndex(std::uint16_t index);
    std::uint16_t getCurrentDWIIndex() const { return m_CurrentIndex; }
    std::uint16_t getNumberOfDwiVolumes() const { return m_NumberOfVolumes; }

    void setDWIRenderingActivated(bool on);
    bool isDWIRenderingActivated() const { return m_DWIRenderingOn; }

    felnDiffAcquisition* getAcquisition() const { return m_Acquisition; }

private:
    bool m_DWIRenderingOn = true;
    std::uint16_t m_CurrentIndex = 0;
    felnDiffAcquisition* m_Acquisition;
    std::uint16_t m_NumberOfVolumes;
};

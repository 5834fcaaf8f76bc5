#include "modules/visualization/submodules/dti/renderer/RendererDTIData.h"
#include "modules/visualization/submodules/dti/renderer/Renderer2DDTIData.h"

void RendererDTIData::setScaleFactors(const float* factors)
{
    if (factors != nullptr)
        for (int i = 0; i < 4; ++i)
            m_scaleFactors[i] = factors[i];
}

Renderer2DDTIData::Renderer2DDTIData(VIEW view, felnDiffAcquisition* acquisition, const float* scaleFactors)
    : m_view(view), m_acquisition(acquisition)
{
    if (scaleFactors != nullptr)
        for (int i = 0; i < 4; ++i)
            m_scaleFactors[i] = scaleFactors[i];
}

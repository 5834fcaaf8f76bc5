/*
 * Supplies the 3D pass with a diffusion ray caster set up from the pass's own geometry and volume
 * resource, and forwards the colouring mode to it. The hooks for a back caster and for swapping
 * casters only report and return null, so their callers must expect null.
 */
#include "modules/visualization/submodules/volume_renderer/diffusion/DiffusionRaycastingVolumeRenderer3D.h"

#include "modules/visualization/submodules/volume_renderer/diffusion/DiffusionRaycastingShader.h"

#include <iostream>
#include <stdexcept>

DiffusionRaycastingVolumeRenderer3D::DiffusionRaycastingVolumeRenderer3D(
    const std::uint16_t dims[3], const float scaleFactors[4], std::shared_ptr<OpenGLVolumeRenderingResource> resource)
    : RaycastingVolumeRenderer3D(dims, scaleFactors, std::move(resource))
{
}

DiffusionRaycastingVolumeRenderer3D::~DiffusionRaycastingVolumeRenderer3D() = default;

BaseRaycastingShader* DiffusionRaycastingVolumeRenderer3D::createRaycastingShader()
{
    auto* caster = new DiffusionRaycastingShader();
    caster->setVolumeDim(m_Dimensions);
    caster->setScaleFactors(m_ScaleFactors);
    // The resource is shared, so the caster samples the same textures as its other holders.
    caster->setOpenGLVolumeRenderingResource(getOpenGLVolumeRenderingResource());
    return caster;
}

BaseRaycastingShader* DiffusionRaycastingVolumeRenderer3D::createBackRaycastingShader()
{
    std::cerr << "DiffusionRaycastingVolumeRenderer3D::createBackRaycastingShader -->> Not implemented!" << std::endl;
    return nullptr;
}

// The caster passed in is neither stored nor deleted here.
BaseRaycastingShader* DiffusionRaycastingVolumeRenderer3D::changeRaycastingShader(BaseRaycastingShader*)
{
    std::cerr << "DiffusionRaycastingVolumeRenderer3D::changeRaycastingShader -->> Not implemented!" << std::endl;
    return nullptr;
}

// As changeRaycastingShader() swaps nothing, there is no earlier caster to bring back.
BaseRaycastingShader* DiffusionRaycastingVolumeRenderer3D::restoreRaycastingShader()
{
    std::cerr << "DiffusionRaycastingVolumeRenderer3D::restoreRaycastingShader -->> Not implemented!" << std::endl;
    return nullptr;
}

void DiffusionRaycastingVolumeRenderer3D::setEnabledGrayscaleMode(bool grayscale, bool useTransferFunction)
{
    // No copy of the mode is kept here, so an early call throws instead of losing it silently;
    // EventHandlerDiffusionVolume checks isInitialized() first and holds the mode until then.
    if (!isInitialized())
        throw std::runtime_error(
            "DiffusionRaycastingVolumeRenderer3D::setEnabledGrayscaleMode -->> Object not initialized!");
    if (auto* caster = dynamic_cast<DiffusionRaycastingShader*>(getRaycastingShader()))
        caster->setEnabledGrayscaleMode(grayscale, useTransferFunction);
}

#pragma once

#include "modules/visualization/submodules/volume_renderer/3d_renderer/RaycastingVolumeRenderer3D.h"

/// The 3D volume pass of a diffusion module: one DiffusionRaycastingShader
/// over the module's shared GL volume resource. It has no back caster, and
/// other features cannot swap their caster in (each such request prints
/// "... -->> Not implemented!" on standard error and changes nothing).
class DiffusionRaycastingVolumeRenderer3D : public RaycastingVolumeRenderer3D
{
public:
    DiffusionRaycastingVolumeRenderer3D(const std::uint16_t dims[3], const float scaleFactors[4],
                                        std::shared_ptr<OpenGLVolumeRenderingResource> resource);
    ~DiffusionRaycastingVolumeRenderer3D() override;

    /// Returns null.
    BaseRaycastingShader* changeRaycastingShader(BaseRaycastingShader* caster) override;
    /// Returns null.
    BaseRaycastingShader* restoreRaycastingShader() override;

    /// (grayscale, use transfer function): (true, true) raw intensities,
    /// (true, false) scalar maps, (false, any) RGB maps. Throws
    /// std::runtime_error before initialize(); needs the 3D view's context.
    void setEnabledGrayscaleMode(bool grayscale, bool useTransferFunction);

protected:
    BaseRaycastingShader* createRaycastingShader() override;
    BaseRaycastingShader* createBackRaycastingShader() override;
};

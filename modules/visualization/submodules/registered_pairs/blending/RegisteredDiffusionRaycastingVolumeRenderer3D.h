#pragma once

#include "modules/visualization/submodules/registered_pairs/blending/RegisterRaycastingVolumeRenderer3D.h"

class DiffusionRegisterRaycastingShader;

/// The 3D pass of a pair whose reference is a diffusion series: the register
/// renderer with a DiffusionRegisterRaycastingShader as caster. Only such
/// casters can be swapped in; each swap also carries the two display flags.
class RegisteredDiffusionRaycastingVolumeRenderer3D : public RegisterRaycastingVolumeRenderer3D
{
public:
    RegisteredDiffusionRaycastingVolumeRenderer3D(const std::uint16_t referenceDims[4],
                                                  const std::uint16_t floatingDims[4],
                                                  const float referenceScaleFactors[4],
                                                  std::shared_ptr<OpenGLVolumeRenderingResource> referenceResource,
                                                  std::shared_ptr<OpenGLVolumeRenderingResource> floatingResource);
    ~RegisteredDiffusionRaycastingVolumeRenderer3D() override;

    /// Accepts only an initialised DiffusionRegisterRaycastingShader; throws
    /// std::runtime_error otherwise and keeps the current caster.
    BaseRaycastingShader* changeRaycastingShader(BaseRaycastingShader* caster) override;
    BaseRaycastingShader* restoreRaycastingShader() override;

    /// (grayscale, use transfer function): (true, true) raw intensities,
    /// (true, false) scalar maps, (false, false) RGB maps. Throws
    /// std::runtime_error before initialize(); needs the 3D view's context.
    void setEnabledGrayscaleMode(bool grayscale, bool useTransferFunction);

    DiffusionRegisterRaycastingShader* getDiffusionRegisterRaycastingShader() const;

protected:
    BaseRaycastingShader* createRaycastingShader() override;
    BaseRaycastingShader* createBackRaycastingShader() override;
};

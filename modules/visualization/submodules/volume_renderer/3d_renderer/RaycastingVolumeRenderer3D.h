#pragma once

#include "modules/visualization/submodules/volume_renderer/3d_renderer/BaseRaycastingVolumeRenderer3D.h"

#include <memory>

class OpenGLVolumeRenderingResource;

/// The 3D volume pass of one structural volume: RaycastingShader casters that
/// share one GL volume resource.
class RaycastingVolumeRenderer3D : public BaseRaycastingVolumeRenderer3D
{
public:
    RaycastingVolumeRenderer3D(const std::uint16_t dims[3], const float scaleFactors[4],
                               std::shared_ptr<OpenGLVolumeRenderingResource> resource);
    ~RaycastingVolumeRenderer3D() override;

    /// Accepts only RaycastingShader casters; throws std::runtime_error otherwise.
    BaseRaycastingShader* changeRaycastingShader(BaseRaycastingShader* caster) override;
    BaseRaycastingShader* restoreRaycastingShader() override;
    void addRayCastingShaderToOffScreen(QString name, BaseRaycastingShader* caster, bool enabled) override;

    const std::shared_ptr<OpenGLVolumeRenderingResource>& getOpenGLVolumeRenderingResource() const
    {
        return m_Resource;
    }

protected:
    BaseRaycastingShader* createRaycastingShader() override;
    BaseRaycastingShader* createBackRaycastingShader() override;

private:
    std::shared_ptr<OpenGLVolumeRenderingResource> m_Resource;
};

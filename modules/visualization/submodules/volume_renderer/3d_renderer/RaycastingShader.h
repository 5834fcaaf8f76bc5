#pragma once

#include "modules/visualization/submodules/volume_renderer/3d_renderer/BaseRaycastingShader.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/EmptySpaceLeapUniforms.h"

#include <cstdint>
#include <memory>

class OpenGLVolumeRenderingResource;

/// Ray caster of one grayscale volume through its transfer function
/// (":/raytrace_vert", ":/raytrace_with_planar_clipping_depth_front_frag").
/// Texture units: 0 transfer function, 1 volume, 3 back faces, 4 front faces.
class RaycastingShader : public BaseRaycastingShader
{
public:
    RaycastingShader();
    /// The base copy plus the source's dimensions, scale factors and resource.
    explicit RaycastingShader(RaycastingShader* source);
    ~RaycastingShader() override;

    /// Voxel counts; reach the program at initialize().
    void setVolumeDim(const std::uint16_t dims[3]);
    void setScaleFactors(const float factors[4]);
    void setOpenGLVolumeRenderingResource(std::shared_ptr<OpenGLVolumeRenderingResource> resource);
    const std::shared_ptr<OpenGLVolumeRenderingResource>& getOpenGLVolumeRenderingResource() const
    {
        return m_Resource;
    }
    /// Takes the source's GL resource, nothing else.
    void copyData(RaycastingShader* source);
    using BaseRaycastingShader::copyData;

    void initialize() override;

protected:
    void updateTextureUnits(RaycastingPreRenderShader* pre) override;

private:
    GLint m_ScaleFactorsLocation = -1;
    EmptySpaceLeapUniforms m_EmptySpace;
    std::uint16_t m_Dimensions[3] = {0, 0, 0};
    float m_ScaleFactors[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::shared_ptr<OpenGLVolumeRenderingResource> m_Resource;
};

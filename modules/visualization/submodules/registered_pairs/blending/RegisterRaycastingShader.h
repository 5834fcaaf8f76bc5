#pragma once

#include "modules/visualization/submodules/volume_renderer/3d_renderer/BaseRaycastingShader.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/EmptySpaceLeapUniforms.h"

#include <glm/mat4x4.hpp>

#include <cstdint>
#include <memory>

class OpenGLVolumeRenderingResource;

/// Ray caster of a registered pair (":/raytrace_vert",
/// ":/castregister_with_planar_clipping_frag"): walks each ray through the
/// reference volume, reads the floating volume where the inverse register
/// carries each sample, colours both through their own transfer functions and
/// mixes them by the blending factor before compositing.
///
/// Texture units: 0 reference transfer function, 1 reference volume, 3
/// floating transfer function, 4 floating volume, 6 back faces, 7 front faces.
/// Dimension vectors are voxel counts (x, y, z, 1). The inverse register maps
/// reference voxel coordinates to floating voxel coordinates; it is kept as
/// stored (column k holds row k of the register) and uploaded transposed.
///
/// Setters work in every state: before initialize() they store, afterwards
/// they also upload (with the 3D view's context current).
class RegisterRaycastingShader : public BaseRaycastingShader
{
public:
    RegisterRaycastingShader();
    ~RegisterRaycastingShader() override;

    void initialize() override;

    /// Percentage of the reference colour (the rest is the floating colour).
    virtual void setBlendingFactor(float percent);
    void setReferenceVolumeDim(const float dims[4]);
    void setReferenceScaleFactors(const float factors[4]);
    void setFloatingVolumeDim(const float dims[4]);
    void setRegistrationMatrixInv(const glm::mat4& inverse);
    void setReferenceOpenGLVolumeRenderingResource(std::shared_ptr<OpenGLVolumeRenderingResource> resource);
    void setFloatingOpenGLVolumeRenderingResource(std::shared_ptr<OpenGLVolumeRenderingResource> resource);

    /// Shares `other`'s resources and takes its inverse register and blending
    /// factor (through the virtual setter). Dimensions and scale factors stay.
    void copyData(RegisterRaycastingShader* other);
    using BaseRaycastingShader::copyData;

    float getBlendingFactor() const { return m_BlendingFactor; }
    const glm::mat4& getRegistrationMatrixInv() const { return m_InverseRegister; }
    const float* getReferenceVolumeDim() const { return m_ReferenceDims; }
    /// The reference voxel counts truncated toward zero.
    const std::uint16_t* getReferenceVolumeDimInt() const { return m_ReferenceDimsInt; }
    const float* getFloatingVolumeDim() const { return m_FloatingDims; }
    const float* getReferenceScaleFactors() const { return m_ReferenceScaleFactors; }
    const std::shared_ptr<OpenGLVolumeRenderingResource>& getReferenceOpenGLVolumeRenderingResource() const
    {
        return m_ReferenceResource;
    }
    const std::shared_ptr<OpenGLVolumeRenderingResource>& getFloatingOpenGLVolumeRenderingResource() const
    {
        return m_FloatingResource;
    }

protected:
    /// Binds the six units, each texture on its own unit (the resources'
    /// getters may upload pending data first).
    void updateTextureUnits(RaycastingPreRenderShader* pre) override;
    /// Binds the program when the pass is initialised and its program linked.
    bool bindInitializedProgram();

private:
    void uploadReferenceDims();
    void uploadAll();

    GLint m_ScaleFactorsLocation = -1;
    EmptySpaceLeapUniforms m_EmptySpace;
    float m_ReferenceScaleFactors[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_ReferenceDims[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_FloatingDims[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::uint16_t m_ReferenceDimsInt[4] = {1, 1, 1, 1};
    glm::mat4 m_InverseRegister{1.0f};
    float m_BlendingFactor = 50.0f;
    std::shared_ptr<OpenGLVolumeRenderingResource> m_ReferenceResource;
    std::shared_ptr<OpenGLVolumeRenderingResource> m_FloatingResource;
};

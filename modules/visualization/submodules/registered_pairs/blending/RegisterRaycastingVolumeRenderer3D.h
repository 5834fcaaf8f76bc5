#pragma once

#include "modules/visualization/submodules/volume_renderer/3d_renderer/BaseRaycastingVolumeRenderer3D.h"

#include <glm/mat4x4.hpp>

#include <cstdint>
#include <memory>

class OpenGLVolumeRenderingResource;
class RegisterRaycastingShader;

/// The 3D pass of a registered pair: the multi-pass ray casting of one volume
/// with a RegisterRaycastingShader as caster, which fuses the floating volume
/// into the reference through the inverse register. Owns no volume data: the
/// two GL resources are those of the reference and floating modules. Only
/// RegisterRaycastingShader casters can be swapped in; each swap carries the
/// resources, the inverse register and the blending factor over.
///
/// The setters below need an initialised renderer (std::runtime_error
/// otherwise, nothing changed) and the 3D view's context current.
class RegisterRaycastingVolumeRenderer3D : public BaseRaycastingVolumeRenderer3D
{
public:
    /// Dimensions are voxel counts (x, y, z, 1); the proxy cube follows the
    /// reference dimensions and scale factors.
    RegisterRaycastingVolumeRenderer3D(const std::uint16_t referenceDims[4], const std::uint16_t floatingDims[4],
                                       const float referenceScaleFactors[4],
                                       std::shared_ptr<OpenGLVolumeRenderingResource> referenceResource,
                                       std::shared_ptr<OpenGLVolumeRenderingResource> floatingResource);
    ~RegisterRaycastingVolumeRenderer3D() override;

    /// Accepts only a RegisterRaycastingShader (initialised by the caller);
    /// throws std::runtime_error otherwise and keeps the current caster.
    BaseRaycastingShader* changeRaycastingShader(BaseRaycastingShader* caster) override;
    /// Prints a line on standard error and changes nothing when no caster was swapped in.
    BaseRaycastingShader* restoreRaycastingShader() override;

    void setReferenceScaleFactors(const float factors[4]);
    void setReferenceVolumeDim(const float dims[4]);
    void setFloatingVolumeDim(const float dims[4]);
    void setRegistrationMatrixInv(const glm::mat4& inverse);
    /// Percentage of the reference colour, 0 .. 100.
    void setBlendingFactor(float percent);
    void setReferenceOpenGLVolumeRenderingResource(std::shared_ptr<OpenGLVolumeRenderingResource> resource);
    void setFloatingOpenGLVolumeRenderingResource(std::shared_ptr<OpenGLVolumeRenderingResource> resource);

    /// The current caster (null before initialize()).
    RegisterRaycastingShader* getRegisterRaycastingShader() const;
    const std::shared_ptr<OpenGLVolumeRenderingResource>& getReferenceOpenGLVolumeRenderingResource() const
    {
        return m_ReferenceResource;
    }
    const std::shared_ptr<OpenGLVolumeRenderingResource>& getFloatingOpenGLVolumeRenderingResource() const
    {
        return m_FloatingResource;
    }
    const float* getReferenceScaleFactors() const { return m_ReferenceScaleFactors; }
    const float* getReferenceVolumeDim() const { return m_ReferenceDims; }
    const float* getFloatingVolumeDim() const { return m_FloatingDims; }

protected:
    BaseRaycastingShader* createRaycastingShader() override;
    /// A registered pair has no back-depth pass: prints a line, returns null.
    BaseRaycastingShader* createBackRaycastingShader() override;
    /// Gives a new caster this renderer's dimensions, scale factors and resources.
    void configureRegisterShader(RegisterRaycastingShader* caster) const;
    /// Throws "RegisterRaycastingVolumeRenderer3D::<operation> -->> Object not initialized!".
    void checkRegisterInitialized(const char* operation) const;

private:
    std::shared_ptr<OpenGLVolumeRenderingResource> m_ReferenceResource;
    std::shared_ptr<OpenGLVolumeRenderingResource> m_FloatingResource;
    float m_ReferenceScaleFactors[4];
    float m_ReferenceDims[4];
    float m_FloatingDims[4];
};

#pragma once

#include "modules/visualization/submodules/volume_renderer/BaseSliceRenderer.h"

#include <glm/mat4x4.hpp>

#include <memory>

class OpenGLVolumeRenderingResource;

/// Slice pass of a registered pair's 2D view (":/simple_vert",
/// ":/castregister2d_frag"): the reference slice through its transfer function
/// mixed with the floating volume resampled on the same plane through the
/// inverse register. Units 0 reference transfer function, 1 reference volume,
/// 3 floating transfer function, 4 floating volume. Dimension vectors are voxel
/// counts (x, y, z, 1); the inverse register is kept as stored (column k holds
/// row k) and uploaded transposed.
///
/// The setters store the value at once and throw std::runtime_error before
/// initialize() (initialize() uploads what they stored); afterwards the value
/// reaches the program when the pass next draws, with its own view's context
/// current.
class RegisterSliceRenderer : public BaseSliceRenderer
{
public:
    RegisterSliceRenderer(const float referenceDims[4], const float floatingDims[4],
                          std::shared_ptr<OpenGLVolumeRenderingResource> referenceResource,
                          std::shared_ptr<OpenGLVolumeRenderingResource> floatingResource);
    ~RegisterSliceRenderer() override;

    void initialize() override;

    /// Percentage of the reference colour, 0 .. 100 (kept as a fraction).
    void setBlendingFactor(float percent);
    void setRegistrationMatrixInv(const glm::mat4& inverse);

    /// The fraction of the reference colour, 0 .. 1.
    float getBlendingFactor() const { return m_BlendingFactor; }
    const glm::mat4& getRegistrationMatrixInv() const { return m_InverseRegister; }

protected:
    void configureTextureUnits() override;
    /// Uniforms of a subclass that changed since the last frame, with the program bound.
    virtual void uploadChangedUniforms(GLuint program);
    /// Throws "<className>::<operation> -->> Object not initialized!" before initialize().
    void checkInitialized(const char* className, const char* operation) const;
    bool m_UniformsChanged = false;

private:
    std::shared_ptr<OpenGLVolumeRenderingResource> m_ReferenceResource;
    std::shared_ptr<OpenGLVolumeRenderingResource> m_FloatingResource;
    float m_BlendingFactor = 0.5f;
    glm::mat4 m_InverseRegister{1.0f};
    float m_ReferenceDims[4];
    float m_FloatingDims[4];
};

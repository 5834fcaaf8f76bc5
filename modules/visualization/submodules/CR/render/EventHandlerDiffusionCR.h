#pragma once

#include "modules/visualization/submodules/CR/render/EventHandlerCR.h"
#include "modules/visualization/submodules/transformation/Model3DTransformation.h"
#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"

#include <glm/mat4x4.hpp>
#include <glm/matrix.hpp>

#include <algorithm>
#include <memory>

class OpenGLVolumeRenderingResource;

/// The CR observer of a diffusion pair's 3D view. CR runs on the pair's
/// structural floating volume, so while the crop caster is in the blended
/// renderer the blend's roles are turned around: the structural volume is the
/// ray caster's reference (its scale factors place the proxy cube, its voxel
/// grid is walked), the diffusion series the floating volume, the two GL
/// resources exchanged and the register (structural voxel to diffusion voxel)
/// put where the inverse register was; the pair's 3D view is pre-transformed
/// by the 3D-view register matrix, so that the structural volume stands where
/// the diffusion series did. When the caster comes out everything goes back:
/// inverse register, diffusion scale factors and dimensions, resources, an
/// identity pre-transformation, and the diffusion volume model's threshold
/// is sent again (the restored caster took the crop caster's).
///
/// "Reference" and "floating" below name the pair's roles (diffusion
/// reference, structural floating). Everything is stored until the caster
/// is swapped; missing models are skipped. GUI thread only.
template <class Caster, class Renderer>
class EventHandlerDiffusionCR : public EventHandlerCR<Caster, Renderer>
{
public:
    using EventHandlerCR<Caster, Renderer>::EventHandlerCR;

    void setReferenceScaleFactors(const float* s) { std::copy(s, s + 4, m_ReferenceScale); }
    void setFloatingScaleFactors(const float* s) { std::copy(s, s + 4, m_FloatingScale); }
    /// Voxel counts (x, y, z); the fourth component is 1.
    void setReferenceVolumeDim(const float* d) { std::copy(d, d + 3, m_ReferenceDim); }
    void setFloatingVolumeDim(const float* d) { std::copy(d, d + 3, m_FloatingDim); }
    void setModel3DTransformation(Model3DTransformation* model) { m_Transformation = model; }
    void setReferenceOpenGLVolumeRenderingResource(std::shared_ptr<OpenGLVolumeRenderingResource> r)
    {
        m_ReferenceResource = std::move(r);
    }
    void setFloatingOpenGLVolumeRenderingResource(std::shared_ptr<OpenGLVolumeRenderingResource> r)
    {
        m_FloatingResource = std::move(r);
    }
    /// Floating view coordinates to reference view coordinates.
    void setRegistrationMatrix3D(const glm::mat4& m) { m_Register3D = m; }
    /// The pair's stored inverse register (reference voxel to floating voxel).
    void setRegistrationMatrixInv(const glm::mat4& m) { m_InverseRegister = m; }
    void setModelVolumeReference(ModelVolume* model) { m_ReferenceVolume = model; }

    const float* getReferenceScaleFactors() const { return m_ReferenceScale; }
    const float* getFloatingScaleFactors() const { return m_FloatingScale; }

protected:
    void casterSwapped(bool in) override
    {
        Renderer* renderer = this->getRenderer();
        float referenceDim[4] = {m_ReferenceDim[0], m_ReferenceDim[1], m_ReferenceDim[2], 1.0f};
        float floatingDim[4] = {m_FloatingDim[0], m_FloatingDim[1], m_FloatingDim[2], 1.0f};
        if (in)
        {
            // The stored matrices are read row by row; the inverse of the stored
            // inverse is the stored register.
            renderer->setRegistrationMatrixInv(glm::inverse(m_InverseRegister));
            renderer->setReferenceScaleFactors(m_FloatingScale);
            renderer->setReferenceVolumeDim(floatingDim);
            renderer->setFloatingVolumeDim(referenceDim);
            renderer->setReferenceOpenGLVolumeRenderingResource(m_FloatingResource);
            renderer->setFloatingOpenGLVolumeRenderingResource(m_ReferenceResource);
            if (m_Transformation != nullptr)
            {
                m_Transformation->setPreTransformationMatrix(m_Register3D);
                m_Transformation->notify(nullptr);
            }
            return;
        }
        renderer->setRegistrationMatrixInv(m_InverseRegister);
        renderer->setReferenceScaleFactors(m_ReferenceScale);
        renderer->setReferenceVolumeDim(referenceDim);
        renderer->setFloatingVolumeDim(floatingDim);
        renderer->setReferenceOpenGLVolumeRenderingResource(m_ReferenceResource);
        renderer->setFloatingOpenGLVolumeRenderingResource(m_FloatingResource);
        if (m_Transformation != nullptr)
        {
            m_Transformation->setPreTransformationMatrix(glm::mat4(1.0f));
            m_Transformation->notify(nullptr);
        }
        if (m_ReferenceVolume != nullptr)
            m_ReferenceVolume->notify(ModelVolumeEvent::THRESHOLD, nullptr);
    }

private:
    float m_ReferenceScale[4] = {1, 1, 1, 1};
    float m_FloatingScale[4] = {1, 1, 1, 1};
    float m_ReferenceDim[3] = {1, 1, 1};
    float m_FloatingDim[3] = {1, 1, 1};
    Model3DTransformation* m_Transformation = nullptr;
    std::shared_ptr<OpenGLVolumeRenderingResource> m_ReferenceResource;
    std::shared_ptr<OpenGLVolumeRenderingResource> m_FloatingResource;
    glm::mat4 m_Register3D{1.0f};
    glm::mat4 m_InverseRegister{1.0f};
    ModelVolume* m_ReferenceVolume = nullptr;
};

/*
 * Drives the ray caster of a registered pair and keeps the pair's dimensions, scale factors and
 * resources, so that a newly created caster can be configured from them. The setters require
 * initialisation, then forward to the current caster. The inverse register and the blending factor
 * are not kept here: they live in the caster and pass from one to the next through copyData()
 * whenever casters are exchanged.
 */
#include "modules/visualization/submodules/registered_pairs/blending/RegisterRaycastingVolumeRenderer3D.h"

#include "modules/visualization/submodules/registered_pairs/blending/RegisterRaycastingShader.h"

#include <iostream>
#include <stdexcept>
#include <string>

RegisterRaycastingVolumeRenderer3D::RegisterRaycastingVolumeRenderer3D(
    const std::uint16_t referenceDims[4], const std::uint16_t floatingDims[4], const float referenceScaleFactors[4],
    std::shared_ptr<OpenGLVolumeRenderingResource> referenceResource,
    std::shared_ptr<OpenGLVolumeRenderingResource> floatingResource)
    : BaseRaycastingVolumeRenderer3D(referenceDims, referenceScaleFactors),
      m_ReferenceResource(std::move(referenceResource)), m_FloatingResource(std::move(floatingResource))
{
    // Copies the values, so the caller's arrays need not outlive the constructor. The voxel counts
    // become floats because the caster uploads them as vec4 uniforms.
    for (int i = 0; i < 4; ++i)
    {
        m_ReferenceScaleFactors[i] = referenceScaleFactors[i];
        m_ReferenceDims[i] = static_cast<float>(referenceDims[i]);
        m_FloatingDims[i] = static_cast<float>(floatingDims[i]);
    }
}

RegisterRaycastingVolumeRenderer3D::~RegisterRaycastingVolumeRenderer3D() = default;

// Guards the setters, which use the current caster without a null test; `operation` names the
// refused call in the message.
void RegisterRaycastingVolumeRenderer3D::checkRegisterInitialized(const char* operation) const
{
    if (!isInitialized())
        throw std::runtime_error(std::string("RegisterRaycastingVolumeRenderer3D::") + operation +
                                 " -->> Object not initialized!");
}

// Works on a caster that is not initialised yet, since its setters then only store. The inverse
// register and blending factor are left alone, so a fresh caster starts with the identity and 50
// percent.
void RegisterRaycastingVolumeRenderer3D::configureRegisterShader(RegisterRaycastingShader* caster) const
{
    caster->setReferenceVolumeDim(m_ReferenceDims);
    caster->setReferenceScaleFactors(m_ReferenceScaleFactors);
    caster->setFloatingVolumeDim(m_FloatingDims);
    caster->setReferenceOpenGLVolumeRenderingResource(m_ReferenceResource);
    caster->setFloatingOpenGLVolumeRenderingResource(m_FloatingResource);
}

// The raw pointer passes to the caller, and nothing here keeps it.
BaseRaycastingShader* RegisterRaycastingVolumeRenderer3D::createRaycastingShader()
{
    auto* caster = new RegisterRaycastingShader();
    configureRegisterShader(caster);
    return caster;
}

// Reports on the error stream and returns null instead of throwing, so a caller must test the
// result.
BaseRaycastingShader* RegisterRaycastingVolumeRenderer3D::createBackRaycastingShader()
{
    std::cerr << "RegisterRaycastingVolumeRenderer3D::createBackRaycastingShader -->> Not implemented!" << std::endl;
    return nullptr;
}

// Yields null both when there is no caster and when the current one is of another class.
RegisterRaycastingShader* RegisterRaycastingVolumeRenderer3D::getRegisterRaycastingShader() const
{
    return dynamic_cast<RegisterRaycastingShader*>(getRaycastingShader());
}

BaseRaycastingShader* RegisterRaycastingVolumeRenderer3D::changeRaycastingShader(BaseRaycastingShader* caster)
{
    auto* registerCaster = dynamic_cast<RegisterRaycastingShader*>(caster);
    // Rejected before anything is changed, so the current caster stays in use. A null argument
    // fails the cast and throws as well.
    if (registerCaster == nullptr)
        throw std::runtime_error("RegisterRaycastingVolumeRenderer3D::changeRaycastingShader -->> Object is not of "
                                 "the RegisterRaycastingShader class!");
    if (RegisterRaycastingShader* current = getRegisterRaycastingShader())
    {
        // The incoming caster takes over the resources, inverse register and blending factor, so
        // the picture keeps its alignment and mix. Dimensions and scale factors are not copied:
        // the caller must have set them on the new caster. Passing the current caster again skips
        // the copy onto itself.
        if (current != registerCaster)
            registerCaster->copyData(current);
    }
    return BaseRaycastingVolumeRenderer3D::changeRaycastingShader(caster);
}

BaseRaycastingShader* RegisterRaycastingVolumeRenderer3D::restoreRaycastingShader()
{
    auto* previous = dynamic_cast<RegisterRaycastingShader*>(getPreviousRaycastingShader());
    if (previous == nullptr)
    {
        std::cerr << "RegisterRaycastingVolumeRenderer3D::restoreRaycastingShader -->> Previous raycasting shader is "
                     "NULL!"
                  << std::endl;
        return nullptr;
    }
    // The current caster may have received new values while the previous one was set aside. If
    // blending went from 50 to 30 meanwhile, the copy makes the restored caster show 30. It must
    // precede the base call, while getRegisterRaycastingShader() still returns the outgoing
    // caster.
    if (RegisterRaycastingShader* current = getRegisterRaycastingShader())
        previous->copyData(current);
    return BaseRaycastingVolumeRenderer3D::restoreRaycastingShader();
}

void RegisterRaycastingVolumeRenderer3D::setReferenceScaleFactors(const float factors[4])
{
    checkRegisterInitialized("setReferenceScaleFactors");
    for (int i = 0; i < 4; ++i)
        m_ReferenceScaleFactors[i] = factors[i];
    getRegisterRaycastingShader()->setReferenceScaleFactors(m_ReferenceScaleFactors);
    // The base class was given scale factors at construction too, so it must receive the new ones
    // along with the caster.
    setScaleFactors(m_ReferenceScaleFactors);
}

void RegisterRaycastingVolumeRenderer3D::setReferenceVolumeDim(const float dims[4])
{
    checkRegisterInitialized("setReferenceVolumeDim");
    // Stored here as well as in the caster, so that configureRegisterShader() gives later casters
    // the new counts.
    for (int i = 0; i < 4; ++i)
        m_ReferenceDims[i] = dims[i];
    getRegisterRaycastingShader()->setReferenceVolumeDim(m_ReferenceDims);
}

void RegisterRaycastingVolumeRenderer3D::setFloatingVolumeDim(const float dims[4])
{
    checkRegisterInitialized("setFloatingVolumeDim");
    for (int i = 0; i < 4; ++i)
        m_FloatingDims[i] = dims[i];
    getRegisterRaycastingShader()->setFloatingVolumeDim(m_FloatingDims);
}

void RegisterRaycastingVolumeRenderer3D::setRegistrationMatrixInv(const glm::mat4& inverse)
{
    checkRegisterInitialized("setRegistrationMatrixInv");
    // Expects the stored layout, with column k holding row k, because the caster transposes on
    // upload.
    getRegisterRaycastingShader()->setRegistrationMatrixInv(inverse);
}

void RegisterRaycastingVolumeRenderer3D::setBlendingFactor(float percent)
{
    checkRegisterInitialized("setBlendingFactor");
    getRegisterRaycastingShader()->setBlendingFactor(percent);
}

void RegisterRaycastingVolumeRenderer3D::setReferenceOpenGLVolumeRenderingResource(
    std::shared_ptr<OpenGLVolumeRenderingResource> resource)
{
    checkRegisterInitialized("setReferenceOpenGLVolumeRenderingResource");
    m_ReferenceResource = std::move(resource);
    // Passes the member, since the parameter is empty after the move. Renderer and caster then
    // share ownership of the resource.
    getRegisterRaycastingShader()->setReferenceOpenGLVolumeRenderingResource(m_ReferenceResource);
}

void RegisterRaycastingVolumeRenderer3D::setFloatingOpenGLVolumeRenderingResource(
    std::shared_ptr<OpenGLVolumeRenderingResource> resource)
{
    checkRegisterInitialized("setFloatingOpenGLVolumeRenderingResource");
    // Drops this renderer's share of the old resource; the caster holds its own until the next
    // line replaces it.
    m_FloatingResource = std::move(resource);
    getRegisterRaycastingShader()->setFloatingOpenGLVolumeRenderingResource(m_FloatingResource);
}

/*
 * Specialises the registered pair's ray casting for casters of the diffusion type. The base class
 * does the actual swapping; the overrides here check the caster's type first and copy the display
 * flags across while both casters are still reachable. The grayscale setting is then passed
 * straight to whichever caster is current.
 */
#include "modules/visualization/submodules/registered_pairs/blending/RegisteredDiffusionRaycastingVolumeRenderer3D.h"

#include "modules/visualization/submodules/registered_pairs/blending/DiffusionRegisterRaycastingShader.h"

#include <iostream>
#include <stdexcept>

RegisteredDiffusionRaycastingVolumeRenderer3D::RegisteredDiffusionRaycastingVolumeRenderer3D(
    const std::uint16_t referenceDims[4], const std::uint16_t floatingDims[4], const float referenceScaleFactors[4],
    std::shared_ptr<OpenGLVolumeRenderingResource> referenceResource,
    std::shared_ptr<OpenGLVolumeRenderingResource> floatingResource)
    : RegisterRaycastingVolumeRenderer3D(referenceDims, floatingDims, referenceScaleFactors,
                                         std::move(referenceResource), std::move(floatingResource))
{
}

RegisteredDiffusionRaycastingVolumeRenderer3D::~RegisteredDiffusionRaycastingVolumeRenderer3D() = default;

BaseRaycastingShader* RegisteredDiffusionRaycastingVolumeRenderer3D::createRaycastingShader()
{
    auto* caster = new DiffusionRegisterRaycastingShader();
    // The caster gets the dimensions, scale factors and resources before the base renderer
    // receives it.
    configureRegisterShader(caster);
    return caster;
}

BaseRaycastingShader* RegisteredDiffusionRaycastingVolumeRenderer3D::createBackRaycastingShader()
{
    std::cerr << "RegisteredDiffusionRaycastingVolumeRenderer3D::createBackRaycastingShader -->> Not implemented!"
              << std::endl;
    return nullptr;
}

DiffusionRegisterRaycastingShader*
RegisteredDiffusionRaycastingVolumeRenderer3D::getDiffusionRegisterRaycastingShader() const
{
    // Null before a caster exists, or when the current one is of another type; callers test for
    // both at once.
    return dynamic_cast<DiffusionRegisterRaycastingShader*>(getRaycastingShader());
}

BaseRaycastingShader* RegisteredDiffusionRaycastingVolumeRenderer3D::changeRaycastingShader(
    BaseRaycastingShader* caster)
{
    // The type is checked before anything is touched, so a throw leaves the current caster and its
    // flags as they were. A null caster fails the cast and throws as well.
    auto* diffusionCaster = dynamic_cast<DiffusionRegisterRaycastingShader*>(caster);
    if (diffusionCaster == nullptr)
        throw std::runtime_error("RegisteredDiffusionRaycastingVolumeRenderer3D::changeRaycastingShader -->> Object "
                                 "is not of the DiffusionRegisterRaycastingShader class!");
    DiffusionRegisterRaycastingShader* current = getDiffusionRegisterRaycastingShader();
    // Copying is skipped when the caster is swapped for itself.
    if (current != nullptr && current != diffusionCaster)
        diffusionCaster->copyData(current);
    return RegisterRaycastingVolumeRenderer3D::changeRaycastingShader(caster);
}

BaseRaycastingShader* RegisteredDiffusionRaycastingVolumeRenderer3D::restoreRaycastingShader()
{
    // The cast also gives null when no caster was swapped in; returning here leaves the base class
    // uncalled and the current caster in place.
    auto* previous = dynamic_cast<DiffusionRegisterRaycastingShader*>(getPreviousRaycastingShader());
    if (previous == nullptr)
    {
        std::cerr << "RegisteredDiffusionRaycastingVolumeRenderer3D::restoreRaycastingShader -->> Previous "
                     "raycasting shader is NULL!"
                  << std::endl;
        return nullptr;
    }
    // Flags changed while the other caster was in use are copied back, so restoring does not bring
    // an outdated display mode with it.
    if (DiffusionRegisterRaycastingShader* current = getDiffusionRegisterRaycastingShader())
        previous->copyData(current);
    return RegisterRaycastingVolumeRenderer3D::restoreRaycastingShader();
}

void RegisteredDiffusionRaycastingVolumeRenderer3D::setEnabledGrayscaleMode(bool grayscale, bool useTransferFunction)
{
    if (!isInitialized())
        throw std::runtime_error(
            "RegisteredDiffusionRaycastingVolumeRenderer3D::setEnabledGrayscaleMode -->> Object not initialized!");
    if (DiffusionRegisterRaycastingShader* caster = getDiffusionRegisterRaycastingShader())
        caster->setEnabledGrayscaleMode(grayscale, useTransferFunction);
}

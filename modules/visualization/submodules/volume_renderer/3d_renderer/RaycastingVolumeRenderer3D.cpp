/*
 * Builds and swaps the RaycastingShader casters of the 3D volume pass and adds the type checks
 * that the base class signatures, which take BaseRaycastingShader pointers, leave open. A new main
 * caster gets the dimensions, the scale factors and the shared GL resource directly, while a
 * caster that joins later is handed the current main caster through its constructor or copyData.
 * In the overrides that install a caster, the cast and the copyData call come before the base
 * class call, so a caster of another class never reaches it.
 */
#include "modules/visualization/submodules/volume_renderer/3d_renderer/RaycastingVolumeRenderer3D.h"

#include "modules/visualization/submodules/volume_renderer/3d_renderer/RaycastingShader.h"
#include "modules/visualization/submodules/volume_renderer/OpenGLVolumeRenderingResource.h"

#include <iostream>
#include <stdexcept>

RaycastingVolumeRenderer3D::RaycastingVolumeRenderer3D(const std::uint16_t dims[3], const float scaleFactors[4],
                                                       std::shared_ptr<OpenGLVolumeRenderingResource> resource)
    : BaseRaycastingVolumeRenderer3D(dims, scaleFactors), m_Resource(std::move(resource))
{
}

RaycastingVolumeRenderer3D::~RaycastingVolumeRenderer3D() = default;

BaseRaycastingShader* RaycastingVolumeRenderer3D::createRaycastingShader()
{
    // The raw pointer is not kept here, so ownership goes to the caller.
    auto* caster = new RaycastingShader();
    caster->setVolumeDim(m_Dimensions);
    caster->setScaleFactors(m_ScaleFactors);
    caster->setOpenGLVolumeRenderingResource(m_Resource);
    return caster;
}

BaseRaycastingShader* RaycastingVolumeRenderer3D::createBackRaycastingShader()
{
    auto* main = dynamic_cast<RaycastingShader*>(getRaycastingShader());
    // The back caster is constructed from the main one, so with no main caster of this class the
    // caller gets null.
    if (main == nullptr)
        return nullptr;
    auto* caster = new RaycastingShader(main);
    caster->setFragmentShaderPath(":/depth_map_back_frag");
    return caster;
}

BaseRaycastingShader* RaycastingVolumeRenderer3D::changeRaycastingShader(BaseRaycastingShader* caster)
{
    auto* raycaster = dynamic_cast<RaycastingShader*>(caster);
    if (raycaster == nullptr)
        throw std::runtime_error(
            "RaycastingVolumeRenderer3D::changeRaycastingShader -->> Object is not of the RaycastingShader class!");
    // This has to precede the base call, while getRaycastingShader still gives the caster being
    // replaced. With no such caster, the new one keeps its own data.
    if (auto* main = dynamic_cast<RaycastingShader*>(getRaycastingShader()))
        raycaster->copyData(main);
    return BaseRaycastingVolumeRenderer3D::changeRaycastingShader(caster);
}

BaseRaycastingShader* RaycastingVolumeRenderer3D::restoreRaycastingShader()
{
    auto* previous = dynamic_cast<RaycastingShader*>(getPreviousRaycastingShader());
    // The cast gives null both for no previous caster and for one of another class; either way the
    // current caster stays in place.
    if (previous == nullptr)
    {
        std::cerr << "RaycastingVolumeRenderer3D::restoreRaycastingShader -->> Previous raycasting shader is NULL!"
                  << std::endl;
        return nullptr;
    }
    if (auto* main = dynamic_cast<RaycastingShader*>(getRaycastingShader()))
        previous->copyData(main);
    return BaseRaycastingVolumeRenderer3D::restoreRaycastingShader();
}

void RaycastingVolumeRenderer3D::addRayCastingShaderToOffScreen(QString name, BaseRaycastingShader* caster,
                                                                bool enabled)
{
    auto* raycaster = dynamic_cast<RaycastingShader*>(caster);
    if (raycaster == nullptr)
        throw std::runtime_error("RaycastingVolumeRenderer3D::addRayCastingShaderToOffScreen -->> Object is not of "
                                 "the RaycastingShader class!");
    if (auto* main = dynamic_cast<RaycastingShader*>(getRaycastingShader()))
        raycaster->copyData(main);
    BaseRaycastingVolumeRenderer3D::addRayCastingShaderToOffScreen(name, caster, enabled);
}

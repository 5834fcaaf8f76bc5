#pragma once

#include "modules/visualization/submodules/CR/render/RaycastingWithCroppingShader.h"
#include "modules/visualization/submodules/registered_pairs/blending/DiffusionRegisterRaycastingShader.h"
#include "modules/visualization/submodules/registered_pairs/blending/RegisterRaycastingShader.h"

/// The crop caster of structural pairs: the blended caster with the crop
/// program.
class RegisterRaycastingWithCropShader : public RaycastingWithCroppingShader<RegisterRaycastingShader>
{
public:
    RegisterRaycastingWithCropShader()
    {
        setVertexShaderPath(":/raytrace_vert");
        setFragmentShaderPath(":/castregister_crop_with_planar_clipping_frag");
    }
};

/// The crop caster of diffusion pairs: the diffusion blended caster (its
/// grey-level and colour flags, its two-output frame buffer) with the crop
/// program, which colours the diffusion series as the floating volume since
/// the pair's blend is turned around while CR is on.
class RegisteredDiffusionRaycastingWithCropShader : public RaycastingWithCroppingShader<DiffusionRegisterRaycastingShader>
{
public:
    RegisteredDiffusionRaycastingWithCropShader()
    {
        setVertexShaderPath(":/raytrace_vert");
        setFragmentShaderPath(":/castregister_crop_with_planar_clipping_diff_frag");
    }
};

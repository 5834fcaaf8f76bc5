#pragma once

#include "modules/visualization/submodules/volume_renderer/3d_renderer/RaycastingShader.h"

/// Ray caster of a diffusion module (":/raytrace_vert",
/// ":/raytrace_with_planar_clipping_frag_diff"): raw intensities through the
/// transfer function, scalar maps as grey levels or colour-coded maps in their
/// own colours. Its ray-traced frame buffer has two GL_RGBA32F colour
/// textures: 0 the pixel's colour, 1 the volume texture coordinate (x, y, z, 0)
/// of the ray's first sample the clipping plane keeps, (-1, -1, -1, -1) where
/// the background shows; and the first-hit depth texture.
class DiffusionRaycastingShader : public RaycastingShader
{
public:
    DiffusionRaycastingShader();
    ~DiffusionRaycastingShader() override;

    void initialize() override;
    void resize(int width, int height) override;

    /// Needs the pass initialised and its view's context current.
    void setEnabledGrayscaleMode(bool grayscale, bool useTransferFunction);
};

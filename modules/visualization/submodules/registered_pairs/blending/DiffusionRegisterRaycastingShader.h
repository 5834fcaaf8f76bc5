#pragma once

#include "modules/visualization/submodules/registered_pairs/blending/RegisterRaycastingShader.h"

/// Ray caster of a pair whose reference is a diffusion series
/// (":/castregister_with_planar_clipping_diff_frag"). The reference is shown
/// as raw intensities through its transfer function (grayscale, transfer
/// function), as grey levels (grayscale only: scalar maps) or in its own
/// colours (RGB maps). Its ray-traced frame buffer has two GL_RGBA32F colour
/// textures: 0 the pixel's colour, 1 the reference texture coordinate
/// (x, y, z, 0) of the ray's first sample the clipping plane keeps, or
/// (-1, -1, -1, -1) where the background shows.
class DiffusionRegisterRaycastingShader : public RegisterRaycastingShader
{
public:
    DiffusionRegisterRaycastingShader();
    ~DiffusionRegisterRaycastingShader() override;

    void initialize() override;
    void resize(int width, int height) override;

    /// Throws std::runtime_error before initialize() (the flags keep their values).
    void setEnabledGrayscaleMode(bool grayscale, bool useTransferFunction);
    bool isGrayscale() const { return m_Grayscale; }
    bool usesTransferFunction() const { return m_UseTransferFunction; }

    /// Takes `other`'s two flags; throws before initialize().
    void copyData(DiffusionRegisterRaycastingShader* other);
    using RegisterRaycastingShader::copyData;

private:
    bool m_Grayscale = true;
    bool m_UseTransferFunction = true;
};

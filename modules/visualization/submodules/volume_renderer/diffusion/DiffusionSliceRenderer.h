#pragma once

#include "modules/visualization/submodules/volume_renderer/SliceRenderer.h"

/// Slice pass of a diffusion module (":/simple_vert", ":/slicing_frag_diff"):
/// raw intensities through the transfer function, scalar maps as grey levels
/// or colour-coded maps in their own colours.
class DiffusionSliceRenderer : public SliceRenderer
{
public:
    explicit DiffusionSliceRenderer(std::shared_ptr<OpenGLVolumeRenderingResource> resource);
    ~DiffusionSliceRenderer() override;

    /// The base initialisation, then the kept grayscale flag with the
    /// transfer function on.
    void initialize() override;

    /// Before initialize() only the grayscale flag is kept. After it both
    /// reach the program; needs the view's context current.
    void setEnabledGrayscaleMode(bool grayscale, bool useTransferFunction);
    bool isGrayscale() const { return m_Grayscale; }

private:
    void uploadMode(bool useTransferFunction);

    bool m_Grayscale = true;
};

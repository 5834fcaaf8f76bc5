#pragma once

#include "modules/visualization/submodules/registered_pairs/blending/RegisterSliceRenderer.h"

/// Slice pass of a pair whose reference is a diffusion series
/// (":/castregister2d_diff_frag"): the reference shown through its transfer
/// function, as grey levels or in its own colours.
class DiffusionRegisterSliceRenderer : public RegisterSliceRenderer
{
public:
    DiffusionRegisterSliceRenderer(const float referenceDims[4], const float floatingDims[4],
                                   std::shared_ptr<OpenGLVolumeRenderingResource> referenceResource,
                                   std::shared_ptr<OpenGLVolumeRenderingResource> floatingResource);
    ~DiffusionRegisterSliceRenderer() override;

    /// (grayscale, use transfer function): (true, true) raw intensities,
    /// (true, false) scalar maps, (false, false) RGB maps. Stores, then throws
    /// std::runtime_error before initialize().
    void setEnabledGrayscaleMode(bool grayscale, bool useTransferFunction);
    bool isGrayscale() const { return m_Grayscale; }
    bool usesTransferFunction() const { return m_UseTransferFunction; }

protected:
    void uploadChangedUniforms(GLuint program) override;

private:
    bool m_Grayscale = true;
    bool m_UseTransferFunction = true;
};

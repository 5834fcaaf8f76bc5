#pragma once

#include "modules/visualization/submodules/volume_renderer/BaseSliceRenderer.h"

#include <memory>

class OpenGLVolumeRenderingResource;

/// Slice pass of one volume seen through its transfer function
/// (":/simple_vert", ":/slicing_frag"; unit 0 transfer function, unit 1 volume).
class SliceRenderer : public BaseSliceRenderer
{
public:
    explicit SliceRenderer(std::shared_ptr<OpenGLVolumeRenderingResource> resource);
    ~SliceRenderer() override;

protected:
    void configureTextureUnits() override;

private:
    std::shared_ptr<OpenGLVolumeRenderingResource> m_Resource;
};

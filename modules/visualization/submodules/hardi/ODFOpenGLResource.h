#pragma once

#include "renderer/GLObject.h"

#include <cstddef>
#include <vector>

class GQI;
class ModelHARDI;

/// The colour-coded GFA of a module's ODF set as a texture buffer for the ODF
/// glyph pass: one RGBA 32-bit float texel per voxel, in voxel order,
/// (|p.x|, |p.y|, |p.z|, GFA) with p the strongest peak and the GFA
/// normalised over the volume; (0, 0, 0, 0) for a voxel without peaks.
/// Built once, with the 3D view's OpenGL context current; deleted with the
/// resource (a context of the views' share group current).
class ODFOpenGLResource
{
public:
    explicit ODFOpenGLResource(ModelHARDI* model);

    ODFOpenGLResource(const ODFOpenGLResource&) = delete;
    ODFOpenGLResource& operator=(const ODFOpenGLResource&) = delete;

    /// Allocates the buffer for the whole volume and uploads it slice by
    /// slice; runs the peak pass first when needed. Does nothing when built
    /// already or when the model has no ODF set (with a diagnostic).
    void createColorCodedGFATextureBuffer();
    /// The texture name; 0 before creation.
    unsigned int getColorCodedGFATextureId() const { return m_textureId; }
    unsigned int getBufferId() const { return m_bufferId; }
    bool isCreated() const { return m_created; }

    /// The texels of voxels [first, first + count) (4 floats each) into out.
    static void fillTexels(const GQI& odfSet, std::size_t first, std::size_t count, float* out);

private:
    bool m_created = false;
    GLTexture m_textureId;
    GLBuffer m_bufferId;
    ModelHARDI* m_modelHARDI = nullptr;
};

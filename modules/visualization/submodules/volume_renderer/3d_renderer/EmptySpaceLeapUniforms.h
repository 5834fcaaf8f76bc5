#pragma once

#include <GL/glew.h>

class OpenGLVolumeRenderingResource;

/// The uniforms of the ray casters' empty-space leaping
/// (":/empty_space_leap_frag", linked into the caster's fragment program):
/// the distances over the bricks of the volume a ray starts on, bound to
/// TEXTURE_UNIT.
class EmptySpaceLeapUniforms
{
public:
    static constexpr int TEXTURE_UNIT = 5;

    /// Looks the uniforms up in `program`, which must be bound, and points
    /// its brick sampler at TEXTURE_UNIT.
    void locate(GLuint program);
    /// Binds the distances of `resource` for the noise threshold `threshold`
    /// (which may build and upload them first) to TEXTURE_UNIT and uploads
    /// their layout; without a resource or bricks (RGB volumes, leaping
    /// switched off) rays step through every sample. The program must be
    /// bound; the active texture unit is left at 0.
    void bind(OpenGLVolumeRenderingResource* resource, float threshold) const;

private:
    GLint m_BrickLocation = -1;
    GLint m_ThresholdLocation = -1;
    GLint m_CountsLocation = -1;
};

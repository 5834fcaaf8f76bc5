/*
 * Hands the empty-space data of a volume to a ray casting program. locate() stores the uniform
 * locations of one linked program, and bind() reuses them, so a newly linked program needs
 * locate() again.
 */
#include "modules/visualization/submodules/volume_renderer/3d_renderer/EmptySpaceLeapUniforms.h"

#include "modules/visualization/submodules/volume_renderer/OpenGLVolumeRenderingResource.h"

void EmptySpaceLeapUniforms::locate(GLuint program)
{
    glUniform1i(glGetUniformLocation(program, "empty_space"), TEXTURE_UNIT);
    m_BrickLocation = glGetUniformLocation(program, "empty_space_brick");
    m_ThresholdLocation = glGetUniformLocation(program, "empty_space_threshold");
    m_CountsLocation = glGetUniformLocation(program, "empty_space_counts");
}

void EmptySpaceLeapUniforms::bind(OpenGLVolumeRenderingResource* resource, float threshold) const
{
    glActiveTexture(GL_TEXTURE0 + TEXTURE_UNIT);
    // Asked for first, because this call may build the distances that the getters below describe.
    const GLuint bricks = resource != nullptr ? resource->getEmptySpaceTextureID(threshold) : 0;
    if (bricks == 0)
    {
        // Only the brick size is written, as 0; the threshold and counts uniforms keep their
        // earlier values.
        glUniform1i(m_BrickLocation, 0);
        glActiveTexture(GL_TEXTURE0);
        return;
    }
    glBindTexture(GL_TEXTURE_3D, bricks);
    glUniform1i(m_BrickLocation, resource->getEmptySpaceBrick());
    glUniform1f(m_ThresholdLocation, resource->getEmptySpaceThreshold());
    const int* counts = resource->getEmptySpaceCounts();
    glUniform3i(m_CountsLocation, counts[0], counts[1], counts[2]);
    glActiveTexture(GL_TEXTURE0);
}

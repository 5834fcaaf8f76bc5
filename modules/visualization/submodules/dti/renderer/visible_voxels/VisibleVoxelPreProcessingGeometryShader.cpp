/*
 * Reduces the ray caster's entry texture to one pixel per visible voxel by drawing a point for
 * every screen block and letting the geometry shader emit points at projected voxel centres.
 * Blending in a floating-point target gathers the pixel counts of a voxel that several blocks see.
 * The matrices and the size are kept in members, so setters called before initialize() are not
 * lost. resize() makes the target, without which process() does nothing, and the matrices must be
 * current when process() runs, as they decide where points land.
 */
#include "modules/visualization/submodules/dti/renderer/visible_voxels/VisibleVoxelPreProcessingGeometryShader.h"

#include "modules/visualization/submodules/dti/renderer/visible_voxels/ProcessingBlocks.h"
#include "renderer/QManagementResource.h"
#include "renderer/felnFrameBufferObject.h"
#include "renderer/felnManagementShader.h"

#include <glm/gtc/type_ptr.hpp>

VisibleVoxelPreProcessingGeometryShader::VisibleVoxelPreProcessingGeometryShader(const unsigned short* dims,
                                                                                 const float* voxelSize,
                                                                                 const float* scaleFactors)
{
    for (int i = 0; i < 3; ++i)
    {
        m_volumeDim[i] = dims[i];
        m_voxelSize[i] = voxelSize[i];
        m_scaleFactors[i] = scaleFactors[i];
    }
}

VisibleVoxelPreProcessingGeometryShader::~VisibleVoxelPreProcessingGeometryShader()
{
    m_blockBuffer.reset();
}

void VisibleVoxelPreProcessingGeometryShader::initialize()
{
    if (m_program)
        return;
    // Depends on the scale factors alone, which are fixed at construction, so it is computed and
    // uploaded once.
    m_reorientation = visible_voxels::centroidReorientationMatrix(m_scaleFactors);
    m_program = std::make_unique<felnManagementShader>();
    QManagementResource vertex, geometry, fragment;
    m_program->setShader(vertex.compileResourceFileShader(QManagementResource::VERTEX, ":/visible_voxel_preprocessing_vert"));
    m_program->setShader(geometry.compileResourceFileShader(QManagementResource::GEOMETRY, ":/visible_voxel_preprocessing_geom"));
    m_program->setShader(fragment.compileResourceFileShader(QManagementResource::FRAGMENT, ":/visible_voxel_preprocessing_frag"));
    m_program->linking();
    m_blockBuffer = GLBuffer::make();

    const GLuint program = m_program->getProgram();
    // These locations are kept because the setters and process() use them again; the uniforms
    // looked up in place below are set this one time.
    m_originLocation = glGetAttribLocation(program, "processing_start_coord");
    m_textureLocation = glGetUniformLocation(program, "visible_voxel_tex");
    m_modelViewLocation = glGetUniformLocation(program, "model_view_matrix");
    m_projectionLocation = glGetUniformLocation(program, "projection_matrix");
    m_program->binding();
    glUniform3i(glGetUniformLocation(program, "volume_dim"), m_volumeDim[0], m_volumeDim[1], m_volumeDim[2]);
    glUniform2i(glGetUniformLocation(program, "processing_block_range"), m_blockRange[0], m_blockRange[1]);
    glUniform3f(glGetUniformLocation(program, "voxel_dim"), m_voxelSize[0], m_voxelSize[1], m_voxelSize[2]);
    glUniformMatrix4fv(glGetUniformLocation(program, "reorient_matrix"), 1, GL_FALSE, glm::value_ptr(m_reorientation));
    // Uploads the identity, or whatever the setters stored before the program existed.
    glUniformMatrix4fv(m_modelViewLocation, 1, GL_FALSE, glm::value_ptr(m_modelView));
    glUniformMatrix4fv(m_projectionLocation, 1, GL_FALSE, glm::value_ptr(m_projection));
    m_program->releasing();
    // Covers a resize() that came first: the origins are known then, but there was no buffer to
    // put them in.
    if (m_width > 0 && m_height > 0)
        recomputeProcessingBlockCoordinate();
}

void VisibleVoxelPreProcessingGeometryShader::resize(int width, int height)
{
    m_width = static_cast<unsigned short>(width < 1 ? 1 : width);
    m_height = static_cast<unsigned short>(height < 1 ? 1 : height);
    // The old target goes before the new one is built, so two full-size float targets do not exist
    // at the same time.
    m_target.reset();
    // Voxel coordinates and pixel counts are stored as plain numbers far above 1, which a
    // normalized colour format would clamp.
    m_target = std::make_unique<felnFrameBufferObject>(m_width, m_height, 1, felnFrameBufferObject::DEPTH_TEXTURE,
                                                       GL_TEXTURE_2D, GL_RGBA32F);
    recomputeProcessingBlockCoordinate();
}

void VisibleVoxelPreProcessingGeometryShader::recomputeProcessingBlockCoordinate()
{
    // No terminator here: this stage writes an image, not a list that needs an end. A 100 x 80
    // view gives 1000 points, one fewer than in the final stage.
    m_blockOrigins = visible_voxels::processingBlockOrigins(m_width, m_height, m_blockRange, false);
    m_blockCount = static_cast<unsigned int>(m_blockOrigins.size() / 2);
    // The buffer is made by initialize(); until then only the CPU copy is kept.
    if (m_blockBuffer == 0)
        return;
    glBindBuffer(GL_ARRAY_BUFFER, m_blockBuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m_blockOrigins.size() * sizeof(int)), m_blockOrigins.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void VisibleVoxelPreProcessingGeometryShader::setModelViewMatrix(const glm::mat4& matrix)
{
    // Kept even when the upload below is skipped, since initialize() sends the stored matrix.
    m_modelView = matrix;
    if (!m_program || !m_program->binding())
        return;
    glUniformMatrix4fv(m_modelViewLocation, 1, GL_FALSE, glm::value_ptr(m_modelView));
    m_program->releasing();
}

void VisibleVoxelPreProcessingGeometryShader::setProjectionMatrix(const glm::mat4& matrix)
{
    m_projection = matrix;
    if (!m_program || !m_program->binding())
        return;
    glUniformMatrix4fv(m_projectionLocation, 1, GL_FALSE, glm::value_ptr(m_projection));
    m_program->releasing();
}

void VisibleVoxelPreProcessingGeometryShader::process(GLuint rayTexture)
{
    if (!m_program || !m_target || m_blockCount == 0)
        return;
    // The caller's frame buffer (the view's, 0) is bound again at the end.
    GLint previousFramebuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousFramebuffer);
    if (!m_target->binding())
        return; // reported when it was made
    // Zero alpha means that no voxel landed on a pixel, and it is also the start value of the sum
    // that blending builds, so counts of the previous frame must be cleared.
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Points of one voxel share the same depth; a depth test could reject the later ones and lose
    // their pixel counts.
    glDisable(GL_DEPTH_TEST);
    // A voxel seen in several blocks gives several points on the same pixel. Runs of 5 and 3
    // pixels of voxel (10, 20, 30) leave (10, 20, 30, 8): the colour is rewritten with the same
    // value while alpha grows.
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // The colour of the last point replaces, the pixel counts add up.
    glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ONE);

    if (m_program->binding())
    {
        glUniform1i(m_textureLocation, 4);
        glActiveTexture(GL_TEXTURE4);
        glBindTexture(GL_TEXTURE_2D, rayTexture);
        glBindBuffer(GL_ARRAY_BUFFER, m_blockBuffer);
        glEnableVertexAttribArray(GLuint(m_originLocation));
        // Passes the origins as integers, two per point and tightly packed, as
        // recomputeProcessingBlockCoordinate() laid them out.
        glVertexAttribIPointer(GLuint(m_originLocation), 2, GL_INT, 0, nullptr);
        glDrawArrays(GL_POINTS, 0, GLsizei(m_blockCount));
        glDisableVertexAttribArray(GLuint(m_originLocation));
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindTexture(GL_TEXTURE_2D, 0);
        glActiveTexture(GL_TEXTURE0);
        m_program->releasing();
    }
    // Left on, blending would change how the caller's next passes write their colours.
    glDisable(GL_BLEND);
    m_target->releasing();
    // A previous binding of 0 is left to releasing() above; another frame buffer has to be bound
    // again explicitly.
    if (previousFramebuffer != 0)
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFramebuffer));
}

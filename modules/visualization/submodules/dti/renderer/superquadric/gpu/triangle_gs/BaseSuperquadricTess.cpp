/*
 * Generates the base glyph mesh with a program that has tessellation stages but no fragment stage,
 * capturing the resulting triangles by transform feedback. The buffer is allocated once at its
 * largest size and overwritten by each compute(), so its id stays valid for the users that hold
 * it. The level comes from a uniform buffer set from outside, which must be filled before
 * compute() runs.
 */
#include "modules/visualization/submodules/dti/renderer/superquadric/gpu/triangle_gs/BaseSuperquadricTess.h"

#include "renderer/QCheckingOpenGL.h"
#include "renderer/QManagementResource.h"
#include "renderer/felnManagementShader.h"

BaseSuperquadricTess::BaseSuperquadricTess() = default;

BaseSuperquadricTess::~BaseSuperquadricTess()
{
    m_vertexBuffer.reset();
    m_feedback.reset();
}

void BaseSuperquadricTess::initialize()
{
    if (m_program)
        return;
    m_program = std::make_unique<felnManagementShader>();
    QManagementResource vertex, control, evaluation;
    m_program->setShader(vertex.compileResourceFileShader(QManagementResource::VERTEX, ":/base_superquadric_processing_vert"));
    m_program->setShader(control.compileResourceFileShader(QManagementResource::TESS_CONTROL, ":/base_superquadric_processing_tcs"));
    m_program->setShader(evaluation.compileResourceFileShader(QManagementResource::TESS_EVALUATION, ":/base_superquadric_processing_tes"));
    const char* outputs[] = {"superquadric_coord"};
    // Captured outputs take effect at link time, so they have to be named before linking().
    glTransformFeedbackVaryings(m_program->getProgram(), 1, outputs, GL_INTERLEAVED_ATTRIBS);
    m_program->linking();
    check_gl_error();

    m_feedback = GLTransformFeedback::make();
    m_vertexBuffer = GLBuffer::make();
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    // Room for 30 * 30 * 2 triangles of 3 vertices with 2 floats each, 43200 bytes; smaller levels
    // fill only the front part.
    glBufferData(GL_ARRAY_BUFFER, kBufferBytes, nullptr, GL_DYNAMIC_COPY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, m_feedback);
    // The feedback object remembers this buffer binding, so compute() only has to bind the object.
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, m_vertexBuffer);
    glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, 0);
    check_gl_error();
}

void BaseSuperquadricTess::compute()
{
    if (!m_program || !m_program->binding())
        return;
    const GLuint block = glGetUniformBlockIndex(m_program->getProgram(), "base_superquadric_grid");
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, m_uniformBlockBuffer);
    if (block != GL_INVALID_INDEX)
        glUniformBlockBinding(m_program->getProgram(), block, 0);

    glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, m_feedback);
    glEnable(GL_RASTERIZER_DISCARD);
    glPatchParameteri(GL_PATCH_VERTICES, 1);
    glBeginTransformFeedback(GL_TRIANGLES);
    // A single patch of one vertex is enough input; the tessellation stages create the whole grid
    // from it.
    glDrawArrays(GL_PATCHES, 0, 1);
    glEndTransformFeedback();
    glDisable(GL_RASTERIZER_DISCARD);
    glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, 0);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, 0);
    m_program->releasing();
}

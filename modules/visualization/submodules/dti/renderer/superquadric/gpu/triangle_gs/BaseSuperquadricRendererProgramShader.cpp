/*
 * Draws superquadric glyphs by instancing: a tessellator writes one base mesh in angle
 * coordinates, and the vertex shader is fed that mesh per vertex and a voxel index per instance,
 * with the tensor tables bound as buffer textures. The base class compiles the program, looks up
 * its attributes and sets the uniforms that stay constant; the instanced class adds the mesh and
 * the draw itself. One command buffer steers both halves, its first word the tessellation and the
 * words after it the draw. The buffers must be handed over after initialize() and before the first
 * execute().
 */
#include "modules/visualization/submodules/dti/renderer/superquadric/gpu/triangle_gs/BaseSuperquadricRendererProgramShader.h"

#include "modules/visualization/submodules/dti/renderer/superquadric/gpu/triangle_gs/BaseSuperquadricTess.h"
#include "renderer/QManagementResource.h"
#include "renderer/felnManagementShader.h"

#include <glm/gtc/type_ptr.hpp>

#include <algorithm>

BaseSuperquadricRendererProgramShader::BaseSuperquadricRendererProgramShader(const unsigned short* dims,
                                                                             unsigned int colourTable,
                                                                             unsigned int shapeTable,
                                                                             unsigned int transformationTable)
    : m_colourTable(colourTable), m_shapeTable(shapeTable), m_transformationTable(transformationTable)
{
    // A dimension of 0 counts as 1, so the division is always defined. For 128 x 128 x 60 the
    // sizes are 1/128, 1/128 and 1/60, and the smallest, 1/128, becomes the factor, so the grid's
    // longest side sets the scale for all three axes.
    for (int i = 0; i < 3; ++i)
        m_voxelSize[i] = 1.0f / float(std::max<unsigned short>(dims[i], 1));
    m_voxelFactor = std::min({m_voxelSize[0], m_voxelSize[1], m_voxelSize[2]});
}

BaseSuperquadricRendererProgramShader::~BaseSuperquadricRendererProgramShader() = default;

void BaseSuperquadricRendererProgramShader::initialize()
{
    if (m_initialized)
        return;
    // Set before the shaders are built, so a program that cannot be bound is not compiled again by
    // a later call; the attribute locations then stay at -1.
    m_initialized = true;
    m_program = std::make_unique<felnManagementShader>();
    QManagementResource vertex, fragment;
    m_program->setShader(vertex.compileResourceFileShader(QManagementResource::VERTEX, m_vertexShaderName));
    m_program->setShader(fragment.compileResourceFileShader(QManagementResource::FRAGMENT, m_fragmentShaderName));
    m_program->linking();
    if (!m_program->binding())
        return;
    // GL reports -1 for an attribute the linked program does not use, which is why the drawing
    // code tests both locations before touching them.
    m_positionLocation = short(glGetAttribLocation(m_program->getProgram(), "position"));
    m_voxelIndexLocation = short(glGetAttribLocation(m_program->getProgram(), "voxel_index"));
    setLighting();
    setVoxelFactor();
    m_program->releasing();
}

void BaseSuperquadricRendererProgramShader::setModelViewMatrix(glm::mat4 matrix)
{
    if (!m_initialized || !m_program->binding())
        return;
    // The value is stored in the program object, so it holds for later frames until it is set
    // again; the program has to be bound for the upload.
    glUniformMatrix4fv(glGetUniformLocation(m_program->getProgram(), "modelViewMatrix"), 1, GL_FALSE,
                       glm::value_ptr(matrix));
    m_program->releasing();
}

void BaseSuperquadricRendererProgramShader::setProjectionMatrix(glm::mat4 matrix)
{
    if (!m_initialized || !m_program->binding())
        return;
    glUniformMatrix4fv(glGetUniformLocation(m_program->getProgram(), "projectionMatrix"), 1, GL_FALSE,
                       glm::value_ptr(matrix));
    m_program->releasing();
}

void BaseSuperquadricRendererProgramShader::setLighting()
{
    const GLuint program = m_program->getProgram();
    glUniform3f(glGetUniformLocation(program, "Ambient"), 0.05f, 0.05f, 0.05f);
    glUniform3f(glGetUniformLocation(program, "LightColor"), 0.7f, 0.7f, 0.7f);
    // Light direction and half vector are both +z, which puts the viewer on the same axis as the
    // light. Both are constants, so the highlight needs no update when the view turns.
    glUniform3f(glGetUniformLocation(program, "LightDirection"), 0.0f, 0.0f, 1.0f);
    glUniform3f(glGetUniformLocation(program, "HalfVector"), 0.0f, 0.0f, 1.0f);
    glUniform1f(glGetUniformLocation(program, "Shininess"), 10.0f);
    glUniform1f(glGetUniformLocation(program, "Strength"), 0.3f);
}

void BaseSuperquadricRendererProgramShader::setVoxelFactor()
{
    glUniform1f(glGetUniformLocation(m_program->getProgram(), "voxel_factor"), m_voxelFactor);
}

void BaseSuperquadricRendererProgramShader::setInstancedVertexAttribBuffer()
{
    if (m_voxelIndexLocation < 0)
        return;
    glBindBuffer(GL_ARRAY_BUFFER, m_visibleVoxelBuffer);
    glEnableVertexAttribArray(GLuint(m_voxelIndexLocation));
    // The integer form of the call keeps the index an int in the shader instead of converting it
    // to float. List entries are pairs of ints, so the stride is 8 bytes and only the first int of
    // each pair is read.
    glVertexAttribIPointer(GLuint(m_voxelIndexLocation), 1, GL_INT, 2 * sizeof(GLint), nullptr);
    // Moves on by one list entry per glyph instead of per vertex, so all vertices of one glyph see
    // the same voxel index.
    glVertexAttribDivisor(GLuint(m_voxelIndexLocation), 1);
}

InstancedSuperquadricRendererProgramShader::InstancedSuperquadricRendererProgramShader(const unsigned short* dims,
                                                                                       unsigned int colourTable,
                                                                                       unsigned int shapeTable,
                                                                                       unsigned int transformationTable)
    : BaseSuperquadricRendererProgramShader(dims, colourTable, shapeTable, transformationTable)
{
    m_vertexShaderName = ":/superquadric_parallel_vert";
    m_fragmentShaderName = ":/superquadric_parallel_frag";
}

InstancedSuperquadricRendererProgramShader::~InstancedSuperquadricRendererProgramShader() = default;

void InstancedSuperquadricRendererProgramShader::initialize()
{
    if (m_initialized)
        return;
    // Has to come first: it creates the program and sets the flag that enableBlending() below
    // tests before it writes its uniform.
    BaseSuperquadricRendererProgramShader::initialize();
    m_tessellator = std::make_unique<BaseSuperquadricTess>();
    m_tessellator->initialize();
    // The id can be kept, since the tessellator refills this same buffer on each compute() and
    // does not create a new one.
    m_baseMeshBuffer = m_tessellator->getBaseSuperquadricBufferId();
    enableBlending(false);
}

void InstancedSuperquadricRendererProgramShader::setRenderingCommandBufferID(unsigned int buffer)
{
    BaseSuperquadricRendererProgramShader::setRenderingCommandBufferID(buffer);
    // The same buffer has two readers: the tessellator takes its level from word 0, and execute()
    // takes the draw command from the words after it. That keeps the mesh and the command in step.
    if (m_tessellator)
        m_tessellator->setBaseSuperquadricInfoUniformBlockBufferId(buffer);
}

void InstancedSuperquadricRendererProgramShader::enableBlending(bool on)
{
    if (!m_initialized || !m_program->binding())
        return;
    glUniform1i(glGetUniformLocation(m_program->getProgram(), "enable_glyph_blending"), on ? 1 : 0);
    m_program->releasing();
}

void InstancedSuperquadricRendererProgramShader::execute()
{
    if (!m_initialized || !m_tessellator)
        return;
    // Done before this program is bound, because compute() binds and releases a program of its
    // own. It also refills the mesh buffer that the draw below reads.
    m_tessellator->compute();
    if (!m_program->binding())
        return;
    const GLuint program = m_program->getProgram();
    // With the depth cleared, glyphs are tested only against each other and cover what was drawn
    // earlier in the frame.
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    setInstancedVertexAttribBuffer();

    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_BUFFER, m_colourTable);
    glUniform1i(glGetUniformLocation(program, "glyph_color_tbo"), 0);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_BUFFER, m_shapeTable);
    glUniform1i(glGetUniformLocation(program, "tensor_attr_tbo"), 1);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_BUFFER, m_transformationTable);
    glUniform1i(glGetUniformLocation(program, "tensor_transformation"), 2);

    if (m_positionLocation >= 0)
    {
        glBindBuffer(GL_ARRAY_BUFFER, m_baseMeshBuffer);
        glEnableVertexAttribArray(GLuint(m_positionLocation));
        // Two floats per vertex, tightly packed: the angle pair captured by the tessellator. No
        // divisor is set here, so it advances per vertex while the voxel index advances per
        // instance.
        glVertexAttribPointer(GLuint(m_positionLocation), 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    }

    glBindBuffer(GL_DRAW_INDIRECT_BUFFER, m_commandBuffer);
    // The offset of 4 bytes skips the tessellation level. GL then reads four words: vertex count,
    // instance count, first vertex and base instance. At level 10 the mesh holds 2 * 10 * 10 * 3 =
    // 600 vertices.
    glDrawArraysIndirect(GL_TRIANGLES, reinterpret_cast<const void*>(sizeof(GLuint)));
    glBindBuffer(GL_DRAW_INDIRECT_BUFFER, 0);

    if (m_voxelIndexLocation >= 0)
    {
        // The divisor belongs to the attribute slot, not to the program, so it is put back to 0
        // for later draws that use the same slot per vertex.
        glVertexAttribDivisor(GLuint(m_voxelIndexLocation), 0);
        glDisableVertexAttribArray(GLuint(m_voxelIndexLocation));
    }
    if (m_positionLocation >= 0)
        glDisableVertexAttribArray(GLuint(m_positionLocation));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Counting down leaves texture unit 0 active at the end.
    for (int unit = 2; unit >= 0; --unit)
    {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_BUFFER, 0);
    }
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    m_program->releasing();
}

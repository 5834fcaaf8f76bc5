/*
 * Turns the first stage's target into a compact list on the GPU by drawing one point per screen
 * block and capturing what the geometry shader emits, with rasterization off. The program, the
 * block origins and the list buffer are set up by initialize() and resize(), which may come in
 * either order because sizes and the threshold are kept in members and uploaded once the program
 * exists. process() then needs just the target texture and the anisotropy table. The derived class
 * swaps the shaders and copies the front of the list into CPU memory.
 */
#include "modules/visualization/submodules/dti/renderer/visible_voxels/VisibleVoxelFinalProcessingGeometryShader.h"

#include "modules/visualization/submodules/dti/renderer/visible_voxels/ProcessingBlocks.h"
#include "renderer/QManagementResource.h"
#include "renderer/felnManagementShader.h"

#include <algorithm>

namespace
{
// The reduce pass reads the list in ten strided lanes, so ten consecutive closing entries leave
// one in each lane.
constexpr unsigned int kTerminators = 10;
// One entry is the two interleaved feedback outputs, which is also one RG32I texel; the three
// layouts must change together.
constexpr GLsizeiptr kEntryBytes = 2 * sizeof(GLint);
} // namespace

VisibleVoxelFinalProcessingGeometryShader::VisibleVoxelFinalProcessingGeometryShader(const unsigned short* dims)
    : VisibleVoxelFinalProcessingGeometryShader(dims, ":/visible_voxel_final_processing_vert",
                                                ":/visible_voxel_final_processing_geom")
{
}

VisibleVoxelFinalProcessingGeometryShader::VisibleVoxelFinalProcessingGeometryShader(const unsigned short* dims,
                                                                                     std::string vertexShader,
                                                                                     std::string geometryShader)
    : m_vertexShader(std::move(vertexShader)), m_geometryShader(std::move(geometryShader))
{
    for (int i = 0; i < 3; ++i)
        m_volumeDim[i] = dims[i];
}

VisibleVoxelFinalProcessingGeometryShader::~VisibleVoxelFinalProcessingGeometryShader()
{
    m_blockBuffer.reset();
    m_listTexture.reset();
    m_listBuffer.reset();
    m_feedback.reset();
}

void VisibleVoxelFinalProcessingGeometryShader::initialize()
{
    if (m_program)
        return;
    m_program = std::make_unique<felnManagementShader>();
    QManagementResource vertex, geometry;
    m_program->setShader(vertex.compileResourceFileShader(QManagementResource::VERTEX, m_vertexShader));
    m_program->setShader(geometry.compileResourceFileShader(QManagementResource::GEOMETRY, m_geometryShader));
    const char* outputs[] = {"voxel_index", "pixel_count"};
    // Feedback outputs take effect at link time, so they must be named before linking(). Their
    // order fixes the entry layout: the voxel index first, then the pixel count.
    glTransformFeedbackVaryings(m_program->getProgram(), 2, outputs, GL_INTERLEAVED_ATTRIBS);
    m_program->linking();

    m_blockBuffer = GLBuffer::make();
    m_feedback = GLTransformFeedback::make();
    m_listBuffer = GLBuffer::make();
    glBindBuffer(GL_TEXTURE_BUFFER, m_listBuffer);
    // Until a view size is known there is room for the terminators alone. The texture view made
    // below is attached to the buffer object, so it stays valid when
    // resizeTransformFeedbackBuffer() gives the same buffer a larger store.
    glBufferData(GL_TEXTURE_BUFFER, kEntryBytes * kTerminators, nullptr, GL_DYNAMIC_COPY);
    m_listTexture = GLTexture::make();
    glBindTexture(GL_TEXTURE_BUFFER, m_listTexture);
    glTexBuffer(GL_TEXTURE_BUFFER, GL_RG32I, m_listBuffer);
    glBindTexture(GL_TEXTURE_BUFFER, 0);
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
    m_listCapacity = kTerminators;

    const GLuint program = m_program->getProgram();
    m_originLocation = glGetAttribLocation(program, "processing_start_coord");
    m_program->binding();
    glUniform3i(glGetUniformLocation(program, "volume_dim"), m_volumeDim[0], m_volumeDim[1], m_volumeDim[2]);
    glUniform1f(glGetUniformLocation(program, "fa_threshold"), m_faThreshold);
    glUniform2i(glGetUniformLocation(program, "processing_block_range"), m_blockRange[0], m_blockRange[1]);
    // Holds until recomputeProcessingBlockCoordinate() uploads the real view size.
    glUniform2i(glGetUniformLocation(program, "last_processing_block_coord"), 0, 0);
    m_program->releasing();
    // A resize() made before this point could store the size but upload nothing, so its GPU half
    // is done now.
    if (m_width > 0 && m_height > 0)
    {
        recomputeProcessingBlockCoordinate();
        resizeTransformFeedbackBuffer();
    }
}

void VisibleVoxelFinalProcessingGeometryShader::resize(int width, int height)
{
    // With both sides at least 1 the block list always has a real block besides the terminator.
    m_width = static_cast<unsigned short>(width < 1 ? 1 : width);
    m_height = static_cast<unsigned short>(height < 1 ? 1 : height);
    recomputeProcessingBlockCoordinate();
    resizeTransformFeedbackBuffer();
}

void VisibleVoxelFinalProcessingGeometryShader::recomputeProcessingBlockCoordinate()
{
    // The list is computed even without a program, so the block getters work before initialize().
    // With 1 x 8 blocks a 100 x 80 view gives 100 x 10 blocks plus the terminator, 1001 points.
    m_blockOrigins = visible_voxels::processingBlockOrigins(m_width, m_height, m_blockRange, true);
    m_blockCount = static_cast<unsigned int>(m_blockOrigins.size() / 2);
    if (!m_program)
        return;
    if (m_program->binding())
    {
        // Same value as the origin of the appended terminator block, which lets the shader tell
        // that block from the ones that cover pixels.
        glUniform2i(glGetUniformLocation(m_program->getProgram(), "last_processing_block_coord"), m_width, m_height);
        m_program->releasing();
    }
    glBindBuffer(GL_ARRAY_BUFFER, m_blockBuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m_blockOrigins.size() * sizeof(int)), m_blockOrigins.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void VisibleVoxelFinalProcessingGeometryShader::resizeTransformFeedbackBuffer()
{
    if (!m_program)
        return;
    // Every pixel of the first stage's target can give one entry; the ten
    // terminators always fit after them.
    m_listCapacity = unsigned(m_width) * unsigned(m_height) + kTerminators;
    // For an 800 x 600 view this is 480010 entries of 8 bytes, 3840080 bytes. The old contents are
    // dropped, so the list is undefined until the next process().
    glBindBuffer(GL_TEXTURE_BUFFER, m_listBuffer);
    glBufferData(GL_TEXTURE_BUFFER, kEntryBytes * GLsizeiptr(m_listCapacity), nullptr, GL_DYNAMIC_COPY);
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
    glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, m_feedback);
    // Indexed feedback bindings belong to the bound feedback object, so process() has only to bind
    // m_feedback to write into the list buffer.
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, m_listBuffer);
    glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, 0);
}

void VisibleVoxelFinalProcessingGeometryShader::setFaThreshold(float threshold)
{
    // Stored first, so that a threshold set too early is still uploaded by initialize().
    m_faThreshold = threshold;
    if (!m_program || !m_program->binding())
        return;
    glUniform1f(glGetUniformLocation(m_program->getProgram(), "fa_threshold"), m_faThreshold);
    m_program->releasing();
}

void VisibleVoxelFinalProcessingGeometryShader::process(GLuint targetTexture)
{
    // The block count is zero until the first resize(), which makes an early call harmless.
    if (!m_program || m_blockCount == 0 || !m_program->binding())
        return;
    const GLuint program = m_program->getProgram();
    glUniform1i(glGetUniformLocation(program, "visible_voxel_tex"), 4);
    glUniform1i(glGetUniformLocation(program, "fa_buffer"), 5);
    glActiveTexture(GL_TEXTURE4);
    glBindTexture(GL_TEXTURE_2D, targetTexture);
    glActiveTexture(GL_TEXTURE5);
    glBindTexture(GL_TEXTURE_BUFFER, m_faTexture);
    glBindBuffer(GL_ARRAY_BUFFER, m_blockBuffer);
    glEnableVertexAttribArray(GLuint(m_originLocation));
    // The integer form of the call hands the origins over as ints; the plain form would convert
    // them to floats. It records the buffer bound at this moment in the caller's vertex array.
    glVertexAttribIPointer(GLuint(m_originLocation), 2, GL_INT, 0, nullptr);

    // The captured entries are the whole result, so nothing is rasterized and the caller's frame
    // buffer stays untouched.
    glEnable(GL_RASTERIZER_DISCARD);
    glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, m_feedback);
    glBeginTransformFeedback(GL_POINTS);
    // Feedback keeps the order of the input points. The terminator block is the last point, so its
    // entries close the list behind those of the real blocks.
    glDrawArrays(GL_POINTS, 0, GLsizei(m_blockCount));
    glEndTransformFeedback();
    glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, 0);
    glDisable(GL_RASTERIZER_DISCARD);

    glDisableVertexAttribArray(GLuint(m_originLocation));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Unit 5 is still active here, so the buffer texture must be unbound before switching back to
    // unit 4. Unit 0 is made active last for the code that follows.
    glBindTexture(GL_TEXTURE_BUFFER, 0);
    glActiveTexture(GL_TEXTURE4);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    m_program->releasing();
}

VisibleVoxelFinalProcessingGeometryShaderToCPU::VisibleVoxelFinalProcessingGeometryShaderToCPU(
    const unsigned short* dims)
    : VisibleVoxelFinalProcessingGeometryShader(dims, ":/visible_voxel_final_processing_idx_pixels_vert",
                                                ":/visible_voxel_final_processing_idx_pixels_geom")
{
}

std::vector<int> VisibleVoxelFinalProcessingGeometryShaderToCPU::getVisibleVoxelsIndicesFromGPU(unsigned int count) const
{
    // The clamp keeps the read inside the buffer when the count is larger than the list can be; a
    // count of zero returns without touching GL.
    count = std::min(count, getListCapacity());
    std::vector<int> entries(2 * std::size_t(count));
    if (count == 0)
        return entries;
    glBindBuffer(GL_ARRAY_BUFFER, getFinalVisibleVoxelAsBuffer());
    // This read waits until the GPU has finished writing the list, so it stalls the calling thread
    // if process() has just run.
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, kEntryBytes * GLsizeiptr(count), entries.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return entries;
}

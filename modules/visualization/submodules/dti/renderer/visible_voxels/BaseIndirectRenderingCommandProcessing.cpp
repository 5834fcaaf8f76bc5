/*
 * Condenses the visible-voxel list into one five-word record without leaving the GPU, using two
 * transform feedback passes. The reduce pass turns the list into up to ten partial results of a
 * voxel count and a pixel maximum, and the scan pass reads these through a buffer texture and
 * writes the record. The geometry shader of the scan pass is chosen by path, so one class serves
 * both the indirect draw and the variant that reads the record back to the CPU. The path must be
 * set before initialize(), and process() must run before the record is used.
 */
#include "modules/visualization/submodules/dti/renderer/visible_voxels/BaseIndirectRenderingCommandProcessing.h"

#include "renderer/QManagementResource.h"
#include "renderer/felnManagementShader.h"

namespace
{
// Ten records of two ints, 80 bytes, one for each point drawn by the reduce pass.
constexpr GLsizeiptr kReduceBytes = 10 * 2 * sizeof(GLint);
// Five words, 20 bytes: one leading word, then the four words of an indirect array draw.
constexpr GLsizeiptr kCommandBytes = 5 * sizeof(GLuint);
} // namespace

BaseIndirectRenderingCommandProcessing::BaseIndirectRenderingCommandProcessing() = default;

BaseIndirectRenderingCommandProcessing::~BaseIndirectRenderingCommandProcessing()
{
    // The texture goes before the buffer whose storage it reads.
    m_reduceTexture.reset();
    m_reduceBuffer.reset();
    m_commandBuffer.reset();
    m_reduceFeedback.reset();
    m_scanFeedback.reset();
}

void BaseIndirectRenderingCommandProcessing::initialize()
{
    // The reduce program doubles as the mark that both passes are set up; process() tests it too.
    if (m_reduceProgram)
        return;
    initializeReduceProcessing();
    initializeScanProcessing();
}

void BaseIndirectRenderingCommandProcessing::initializeReduceProcessing()
{
    m_reduceProgram = std::make_unique<felnManagementShader>();
    QManagementResource vertex, geometry;
    m_reduceProgram->setShader(vertex.compileResourceFileShader(QManagementResource::VERTEX, ":/rendering_data_pre_processing_vert"));
    m_reduceProgram->setShader(geometry.compileResourceFileShader(QManagementResource::GEOMETRY, ":/rendering_data_pre_processing_geom"));
    const char* outputs[] = {"num_visible_voxels", "max_voxel_pixel"};
    // Interleaved capture puts count and maximum side by side, so each pair can later be read as
    // one two-channel texel. The outputs have to be named before linking.
    glTransformFeedbackVaryings(m_reduceProgram->getProgram(), 2, outputs, GL_INTERLEAVED_ATTRIBS);
    m_reduceProgram->linking();

    m_reduceFeedback = GLTransformFeedback::make();
    m_reduceBuffer = GLBuffer::make();
    glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, m_reduceBuffer);
    glBufferData(GL_TRANSFORM_FEEDBACK_BUFFER, kReduceBytes, nullptr, GL_DYNAMIC_COPY);
    glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, 0);
    glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, m_reduceFeedback);
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, m_reduceBuffer);
    glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, 0);
}

void BaseIndirectRenderingCommandProcessing::initializeScanProcessing()
{
    m_scanProgram = std::make_unique<felnManagementShader>();
    QManagementResource vertex, geometry;
    m_scanProgram->setShader(vertex.compileResourceFileShader(QManagementResource::VERTEX, ":/rendering_data_final_processing_vert"));
    // The path is read here once, so changing it after initialize() has no effect on the compiled
    // program.
    m_scanProgram->setShader(geometry.compileResourceFileShader(QManagementResource::GEOMETRY, m_scanGeometryShaderPath));
    const char* outputs[] = {"rendering_data"};
    glTransformFeedbackVaryings(m_scanProgram->getProgram(), 1, outputs, GL_INTERLEAVED_ATTRIBS);
    m_scanProgram->linking();

    m_scanFeedback = GLTransformFeedback::make();
    m_commandBuffer = GLBuffer::make();
    glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, m_commandBuffer);
    // Starting from zeros, an indirect draw issued before the first process() has no vertices and
    // no instances and draws nothing.
    const GLuint empty[5] = {0, 0, 0, 0, 0};
    glBufferData(GL_TRANSFORM_FEEDBACK_BUFFER, kCommandBytes, empty, GL_DYNAMIC_COPY);
    glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, 0);
    glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, m_scanFeedback);
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, m_commandBuffer);
    glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, 0);

    m_reduceTexture = GLTexture::make();
    glBindTexture(GL_TEXTURE_BUFFER, m_reduceTexture);
    // The texture is a view of the reduce buffer, not a copy, so the scan pass sees each new
    // reduce result without an upload.
    glTexBuffer(GL_TEXTURE_BUFFER, GL_RG32I, m_reduceBuffer);
    glBindTexture(GL_TEXTURE_BUFFER, 0);
}

void BaseIndirectRenderingCommandProcessing::process(unsigned int listTexture)
{
    if (!m_reduceProgram)
        return;
    // The order matters: the scan pass reads what the reduce pass has just written, and swapped
    // calls would give a command from the previous frame.
    doReduceStepProcessing(listTexture);
    doScanStepProcessing();
}

void BaseIndirectRenderingCommandProcessing::doReduceStepProcessing(unsigned int listTexture)
{
    if (!m_reduceProgram->binding())
        return;
    glUniform1i(glGetUniformLocation(m_reduceProgram->getProgram(), "visible_voxel_buffer"), 4);
    glActiveTexture(GL_TEXTURE4);
    glBindTexture(GL_TEXTURE_BUFFER, listTexture);
    // Only the captured vertices are wanted, so rasterization is off during the pass and is
    // switched on again for the draws that follow.
    glEnable(GL_RASTERIZER_DISCARD);
    glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, m_reduceFeedback);
    glBeginTransformFeedback(GL_POINTS);
    // One point per partial result, ten in all, matching the size of the reduce buffer.
    glDrawArrays(GL_POINTS, 0, 10);
    glEndTransformFeedback();
    glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, 0);
    glDisable(GL_RASTERIZER_DISCARD);
    glBindTexture(GL_TEXTURE_BUFFER, 0);
    glActiveTexture(GL_TEXTURE0);
    m_reduceProgram->releasing();
}

void BaseIndirectRenderingCommandProcessing::doScanStepProcessing()
{
    if (!m_scanProgram->binding())
        return;
    glUniform1i(glGetUniformLocation(m_scanProgram->getProgram(), "rendering_data_buffer"), 4);
    glActiveTexture(GL_TEXTURE4);
    glBindTexture(GL_TEXTURE_BUFFER, m_reduceTexture);
    glEnable(GL_RASTERIZER_DISCARD);
    glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, m_scanFeedback);
    glBeginTransformFeedback(GL_POINTS);
    // A single point suffices, since the pass folds all partial results into one record.
    glDrawArrays(GL_POINTS, 0, 1);
    glEndTransformFeedback();
    glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, 0);
    glDisable(GL_RASTERIZER_DISCARD);
    glBindTexture(GL_TEXTURE_BUFFER, 0);
    glActiveTexture(GL_TEXTURE0);
    m_scanProgram->releasing();
}

IndirectRenderingCommandProcessing::IndirectRenderingCommandProcessing()
{
    // Set in the constructor so that the path is in place before initialize() compiles it.
    setScanProcessingGeometryShaderPath(":/rendering_data_final_processing_geom");
}

VisibleVoxelsGPUProcessingToCPU::VisibleVoxelsGPUProcessingToCPU()
{
    m_processing.setScanProcessingGeometryShaderPath(":/rendering_data_final_processing_to_CPU_geom");
}

void VisibleVoxelsGPUProcessingToCPU::getVisibleVoxelsAmountPixelOccupancy(unsigned int* count,
                                                                          unsigned int* maxPixels) const
{
    // Zeros are what the caller gets if the read below delivers nothing.
    GLuint record[5] = {0, 0, 0, 0, 0};
    glBindBuffer(GL_ARRAY_BUFFER, m_processing.getRenderingCommandBuffer());
    // Reading back makes the CPU wait until the GPU has finished writing the record, a cost the
    // indirect draw path does not have.
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, kCommandBytes, record);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Word 2 sits where an indirect draw keeps its instance count, and word 0 holds the pixel
    // maximum. A record of 40, 0, 350, 0, 0 gives a count of 350 and a maximum of 40. Either
    // pointer may be null if the caller does not need that value.
    if (count != nullptr)
        *count = record[2];
    if (maxPixels != nullptr)
        *maxPixels = record[0];
}

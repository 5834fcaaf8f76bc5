/*
 * Turns the model's ODF set into a texture buffer that shaders can read by voxel index. The volume
 * passes through one slice-sized staging array, filled by fillTexels() and copied into place, so
 * no second full copy is held in main memory. The ODF set must be computed first; a call made too
 * early changes nothing and may be repeated.
 */
#include "modules/visualization/submodules/hardi/ODFOpenGLResource.h"

#include "modules/visualization/submodules/hardi/GeneralizedQSamplingImaging.h"
#include "modules/visualization/submodules/hardi/ModelHARDI.h"

#include <GL/glew.h>

#include <cmath>
#include <iostream>

ODFOpenGLResource::ODFOpenGLResource(ModelHARDI* model) : m_modelHARDI(model) {}

void ODFOpenGLResource::fillTexels(const GQI& odfSet, std::size_t first, std::size_t count, float* out)
{
    for (std::size_t i = 0; i < count; ++i)
    {
        const int voxel = int(first + i);
        const std::vector<glm::vec3>& peaks = odfSet.getPeakList(voxel);
        float* texel = out + 4 * i;
        if (peaks.empty())
        {
            texel[0] = texel[1] = texel[2] = texel[3] = 0.0f;
            continue;
        }
        // An axis has no sign, so p and -p must give the same colour: (-0.6, 0, 0.8) is stored as
        // (0.6, 0, 0.8).
        texel[0] = std::fabs(peaks.front().x);
        texel[1] = std::fabs(peaks.front().y);
        texel[2] = std::fabs(peaks.front().z);
        texel[3] = odfSet.getVoxelGFA(voxel);
    }
}

void ODFOpenGLResource::createColorCodedGFATextureBuffer()
{
    if (m_created)
        return;
    GQI* odfSet = m_modelHARDI != nullptr ? m_modelHARDI->getODFSet() : nullptr;
    if (odfSet == nullptr)
    {
        std::cerr << "ODFOpenGLResource::createColorCodedGFATextureBuffer -> no ODF set" << std::endl;
        return;
    }
    odfSet->computeAllSamplesPeaks();
    const unsigned int* dims = odfSet->getVolumeDims();
    const std::size_t slice = std::size_t(dims[0]) * dims[1];
    // Four floats make 16 bytes per texel, so a slice of 128 x 128 voxels takes 262144 bytes.
    const std::size_t bytesPerSlice = slice * 4 * sizeof(float);

    m_textureId = GLTexture::make();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_BUFFER, m_textureId);
    m_bufferId = GLBuffer::make();
    glBindBuffer(GL_TEXTURE_BUFFER, m_bufferId);
    // The null pointer only reserves storage; the loop below fills every slice.
    glBufferData(GL_TEXTURE_BUFFER, GLsizeiptr(bytesPerSlice * dims[2]), nullptr, GL_STATIC_DRAW);
    std::vector<float> staging(slice * 4);
    for (unsigned int z = 0; z < dims[2]; ++z)
    {
        fillTexels(*odfSet, z * slice, slice, staging.data());
        glBufferSubData(GL_TEXTURE_BUFFER, GLintptr(z * bytesPerSlice), GLsizeiptr(bytesPerSlice), staging.data());
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_BUFFER, m_textureId);
    glBindBuffer(GL_TEXTURE_BUFFER, m_bufferId);
    // GL_RGBA32F has to match the four floats per voxel written by fillTexels().
    glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, m_bufferId);
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
    glBindTexture(GL_TEXTURE_BUFFER, 0);
    m_created = true;
}

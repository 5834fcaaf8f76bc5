/*
 * Turns a fitted tensor field into three buffer textures that a shader can index by voxel: colour,
 * superquadric shape and a placement matrix. Each create method asks fieldToBuild() whether its
 * table needs filling, then hands build() a lambda that writes the texels of one voxel. build()
 * runs the lambda in parallel over one slice at a time and uploads that slice from the calling
 * thread. A table remembers the field pointer and the fit it came from, and these two decide
 * whether a later call does any work.
 */
#include "modules/visualization/submodules/dti/renderer/DTIOpenGLResource.h"

#include "modules/visualization/submodules/dti/models/ModelDTI.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/DTI.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/DirectionalColorMaps.h"
#include "modules/visualization/submodules/dti/renderer/visible_voxels/ProcessingBlocks.h"

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <cstddef>
#include <iostream>
#include <vector>

void DTIOpenGLResource::colorTexel(const DTI& field, uint32_t voxel, float out[4])
{
    static VEC2RGBAbsoluteColorMap colourMap; // no state: shared by every thread
    float x = 0.0f, y = 0.0f, z = 0.0f;
    field.getEigenVector01(voxel, x, y, z);
    colourMap.map(x, y, z, out[0], out[1], out[2]);
    out[3] = field.getFractionalAnisotropy(voxel);
}

void DTIOpenGLResource::superquadricAttribTexel(float l1, float l2, float l3, float out[4])
{
    const double sum = double(l1) + double(l2) + double(l3);
    const double cl = (double(l1) - double(l2)) / sum;
    const double cp = 2.0 * (double(l2) - double(l3)) / sum;
    // The larger measure picks the glyph axis, and a tie goes to mode 2. For (4, 1, 1), cl = 3/6 =
    // 0.5 and cp = 0, so alpha = 1, beta = 0.125 and mode = 2; equal eigenvalues give 0 for both,
    // so both exponents are 1.
    if (cl >= cp)
    {
        out[0] = float(std::pow(1.0 - cp, 3.0));
        out[1] = float(std::pow(1.0 - cl, 3.0));
        out[2] = 2.0f;
    }
    else
    {
        out[0] = float(std::pow(1.0 - cl, 3.0));
        out[1] = float(std::pow(1.0 - cp, 3.0));
        out[2] = 1.0f;
    }
    out[3] = 0.0f;
}

void DTIOpenGLResource::transformationTexels(const DTI& field, uint32_t voxel, const float scaleFactors[3],
                                             float out[16])
{
    const uint32_t dimX = field.getDimensions(0), dimY = field.getDimensions(1), dimZ = field.getDimensions(2);
    // Inverts x + y dimX + z dimX dimY: in a 4 x 3 x 2 field voxel 17 gives x = 17 % 4 = 1, y = 4
    // % 3 = 1 and z = 17 / 12 = 1.
    const uint32_t x = voxel % dimX, y = (voxel / dimX) % dimY, z = voxel / (dimX * dimY);
    const glm::vec3 size(1.0f / float(dimX), 1.0f / float(dimY), 1.0f / float(dimZ));
    // The voxel centre as a fraction of the volume: index 1 of 4 lies at 0.25 + 0.125 = 0.375.
    const glm::vec4 t(float(x) * size.x + 0.5f * size.x, float(y) * size.y + 0.5f * size.y,
                      float(z) * size.z + 0.5f * size.z, 1.0f);
    const glm::vec3 centre(visible_voxels::centroidReorientationMatrix(scaleFactors) * t);

    const float l1 = field.getEigenValue01(voxel), l2 = field.getEigenValue02(voxel), l3 = field.getEigenValue03(voxel);
    const glm::mat4 stretch = glm::scale(glm::mat4(1.0f), glm::vec3(l1 / l1, l2 / l1, l3 / l1));
    glm::mat4 rotation(1.0f);
    field.getEigenVector01(voxel, rotation[0][0], rotation[0][1], rotation[0][2]);
    field.getEigenVector02(voxel, rotation[1][0], rotation[1][1], rotation[1][2]);
    field.getEigenVector03(voxel, rotation[2][0], rotation[2][1], rotation[2][2]);
    // Applied from the right: the stretch must act while the glyph still lies along x, y and z,
    // and the shift comes last so that it is neither scaled nor turned.
    const glm::mat4 matrix = glm::translate(glm::mat4(1.0f), centre) * rotation * stretch;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            out[4 * c + r] = matrix[c][r];
}

// Null means either no usable field, which is logged, or a table that is already current, which is
// silent; the callers leave the table alone in both cases.
const DTI* DTIOpenGLResource::fieldToBuild(const Table& table, const char* builder) const
{
    const DTI* field = m_model != nullptr && m_model->isDTIComputed() ? m_model->getDTI() : nullptr;
    if (field == nullptr || field->getVoxelCount() == 0)
    {
        std::cerr << "DTIOpenGLResource::" << builder << " -->> No tensor field computed!" << std::endl;
        return nullptr;
    }
    // A field refitted in place with another algorithm keeps its address, so the algorithm is
    // compared as well.
    if (table.built && table.field == field && table.fit == int(field->getCurrentTensorEstimationAlgorithm()))
        return nullptr;
    return field;
}

template <typename Fill>
void DTIOpenGLResource::build(Table& table, const DTI& field, unsigned int unit, unsigned int texelsPerVoxel, Fill fill)
{
    const std::size_t dimX = field.getDimensions(0), dimY = field.getDimensions(1), dimZ = field.getDimensions(2);
    const std::size_t slice = dimX * dimY;
    const std::size_t floatsPerVoxel = 4 * std::size_t(texelsPerVoxel);
    const std::size_t bytesPerSlice = slice * floatsPerVoxel * sizeof(float);
    // Room for one slice only, which bounds the extra memory: 128 x 128 voxels of 4 texels take
    // 16384 x 64 bytes = 1 MiB, however many slices there are.
    std::vector<float> staging(slice * floatsPerVoxel);

    if (table.texture == 0)
        table.texture = GLTexture::make();
    if (table.buffer == 0)
        table.buffer = GLBuffer::make();
    glBindBuffer(GL_TEXTURE_BUFFER, table.buffer);
    glBufferData(GL_TEXTURE_BUFFER, GLsizeiptr(bytesPerSlice * dimZ), nullptr, GL_STATIC_DRAW);
    for (std::size_t z = 0; z < dimZ; ++z)
    {
        // The workers only run fill, each on its own voxel's floats. GL calls stay outside the
        // parallel loop because the context is current on the calling thread alone.
        const long long count = static_cast<long long>(slice);
        float* out = staging.data();
#pragma omp parallel for schedule(static)
        for (long long i = 0; i < count; ++i)
            fill(uint32_t(z * slice + std::size_t(i)), out + std::size_t(i) * floatsPerVoxel);
        glBufferSubData(GL_TEXTURE_BUFFER, GLintptr(z * bytesPerSlice), GLsizeiptr(bytesPerSlice), staging.data());
    }
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_BUFFER, table.texture);
    // The link to the buffer is stored in the texture object, so it outlasts the unbinding that
    // follows.
    glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, table.buffer);
    glBindTexture(GL_TEXTURE_BUFFER, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
    table.built = true;
    table.field = &field;
    table.fit = int(field.getCurrentTensorEstimationAlgorithm());
    ++m_buildCount;
}

void DTIOpenGLResource::createTensorColorTextureBuffer()
{
    const DTI* field = fieldToBuild(m_colour, "createTensorColorTextureBuffer");
    if (field == nullptr)
        return;
    build(m_colour, *field, 0, 1, [field](uint32_t voxel, float* out) { colorTexel(*field, voxel, out); });
}

void DTIOpenGLResource::createSuperquadricAttribTextureBuffer()
{
    const DTI* field = fieldToBuild(m_shape, "createSuperquadricAttribTextureBuffer");
    if (field == nullptr)
        return;
    build(m_shape, *field, 1, 1, [field](uint32_t voxel, float* out) {
        superquadricAttribTexel(field->getEigenValue01(voxel), field->getEigenValue02(voxel),
                                field->getEigenValue03(voxel), out);
    });
}

void DTIOpenGLResource::createSuperquadricTransformationTextureBuffer(const float* scaleFactors)
{
    const DTI* field = fieldToBuild(m_transformation, "createSuperquadricTransformationTextureBuffer");
    if (field == nullptr || scaleFactors == nullptr)
        return;
    const float scale[3] = {scaleFactors[0], scaleFactors[1], scaleFactors[2]};
    build(m_transformation, *field, 2, 4,
          [field, &scale](uint32_t voxel, float* out) { transformationTexels(*field, voxel, scale, out); });
}

// Being const, this cannot build on demand: createTensorColorTextureBuffer() has to run first.
unsigned int DTIOpenGLResource::getTensorColorTextureBuffer() const
{
    if (!m_colour.built)
        std::cerr << "DTIOpenGLResource::getTensorColorTextureBuffer -->> Tensor color texture buffer not created!"
                  << std::endl;
    return m_colour.texture;
}

unsigned int DTIOpenGLResource::getSuperquadricAttribTextureBuffer() const
{
    if (!m_shape.built)
        std::cerr << "DTIOpenGLResource::getSuperquadricAttribTextureBuffer -->> Superquadric attribute texture "
                     "buffer not created!"
                  << std::endl;
    return m_shape.texture;
}

unsigned int DTIOpenGLResource::getSuperquadricTransformationTextureBuffer() const
{
    if (!m_transformation.built)
        std::cerr << "DTIOpenGLResource::getSuperquadricTransformationTextureBuffer -->> Eigenvector texture buffer "
                     "not created!"
                  << std::endl;
    return m_transformation.texture;
}

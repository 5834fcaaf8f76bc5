/*
 * Draws one sphere mesh per visible voxel by instancing, with the shape taken from ODF values that
 * the shader reads from a texture. initialize() builds the program, the textures and a vertex
 * array for each subdivision level; execute() then picks one level, fills the ODF texture batch by
 * batch and draws. The matrix and volume setters write uniforms, which needs a program, so they
 * belong between initialize() and execute(). The 3D subclass works out voxel sizes, glyph radius
 * and reorientation in its constructor, ready for upload by initialize().
 */
#include "modules/visualization/submodules/hardi/renderer/InstancedHardiBaseRenderer.h"

#include "modules/visualization/submodules/dti/renderer/visible_voxels/ProcessingBlocks.h"
#include "modules/visualization/submodules/hardi/GeneralizedQSamplingImaging.h"
#include "renderer/QManagementResource.h"
#include "renderer/felnManagementShader.h"

#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <iostream>
#include <utility>

// Makes no GL calls; those wait for initialize(). The dimensions are ignored here because
// setVoxelDimensionalityParameters() is pure virtual and can't be called from this constructor, so
// the subclass constructor applies them itself.
InstancedHardiBaseRenderer::InstancedHardiBaseRenderer(const GQI* odfSet, const unsigned short*, unsigned int, int odfMapUnit)
    : m_odfMapUnit(static_cast<unsigned short>(odfMapUnit)), m_odfSet(odfSet)
{
}

// The GL objects are released here, so the context they were made in has to be current. The
// program follows when the members are destroyed.
InstancedHardiBaseRenderer::~InstancedHardiBaseRenderer()
{
    for (mesh_property& level : m_levels)
    {
        level.idxBuffer.reset();
        level.neighbourBuffer.reset();
        level.vertexArray.reset();
    }
    m_directionBuffer.reset();
    m_odfMap.reset();
    m_sphereTexture.reset();
}

unsigned int InstancedHardiBaseRenderer::maxPixelsOfLevel(unsigned int level)
{
    // q is 4^level - 1, so levels 0 to 4 give 0, 56, 1406, 24806 and 406406. For level 2, q = 15
    // and 15 * 93.75 = 1406.25, cut to 1406.
    const float q = float((1u << (2 * level)) - 1u);
    return static_cast<unsigned int>(q * (q * 6.25f));
}

std::vector<unsigned int> InstancedHardiBaseRenderer::computePerVertexAdjacency(const std::vector<unsigned int>& indices,
                                                                               int fill)
{
    if (indices.empty())
        return {};
    const unsigned int largest = *std::max_element(indices.begin(), indices.end());
    // One list per vertex up to the largest index. An index that no triangle uses keeps an empty
    // list and ends up as a row of six fill values, so row v still belongs to vertex v.
    std::vector<std::vector<unsigned int>> pairs(std::size_t(largest) + 1);
    // Steps by whole triangles; one or two indices left over at the end are ignored.
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3)
    {
        const unsigned int a = indices[t], b = indices[t + 1], c = indices[t + 2];
        // Each triangle gives a corner the edge opposite to it, stored as two consecutive entries.
        // The walk below joins these edges end to end.
        pairs[a].insert(pairs[a].end(), {b, c});
        pairs[b].insert(pairs[b].end(), {a, c});
        pairs[c].insert(pairs[c].end(), {a, b});
    }
    std::vector<unsigned int> rings;
    rings.reserve(pairs.size() * 6);
    for (const std::vector<unsigned int>& list : pairs)
    {
        std::vector<unsigned int> ring;
        if (list.size() >= 2)
        {
            // Pair 0 starts the ring and fixes its direction. With the pairs (1,2), (2,3), (3,1)
            // the ring starts as 1, 2; the second pair shares 2 and adds 3; the third leads from 3
            // back to 1 and closes it.
            const unsigned int first = list[0];
            ring = {list[0], list[1]};
            unsigned int last = list[1];
            const std::size_t pairCount = list.size() / 2;
            // Walk the other pairs cyclically until the ring closes; each
            // sweep that adds nothing ends the walk (an open fan).
            bool closed = false;
            while (!closed && ring.size() < 6)
            {
                bool grew = false;
                // Starts at 1 because pair 0 is already in the ring. Pairs come in triangle order,
                // not ring order, so several sweeps may be needed before each one has found its
                // place.
                for (std::size_t k = 1; k < pairCount && !closed && ring.size() < 6; ++k)
                {
                    const unsigned int e = list[2 * k], f = list[2 * k + 1];
                    // A pair may be stored in either direction, so both ends are compared with the
                    // last neighbour. A neighbour already in the ring isn't added again, which
                    // keeps the walk from circling.
                    if (last == e)
                    {
                        if (f == first)
                            closed = true;
                        else if (std::find(ring.begin(), ring.end(), f) == ring.end())
                        {
                            ring.push_back(f);
                            last = f;
                            grew = true;
                        }
                    }
                    else if (last == f)
                    {
                        if (e == first)
                            closed = true;
                        else if (std::find(ring.begin(), ring.end(), e) == ring.end())
                        {
                            ring.push_back(e);
                            last = e;
                            grew = true;
                        }
                    }
                }
                if (!grew)
                    break;
            }
        }
        // The walk stops at six entries, so this only pads and never cuts. The fixed row length
        // lets the vertex array read the rings with a constant stride.
        ring.resize(6, static_cast<unsigned int>(fill));
        rings.insert(rings.end(), ring.begin(), ring.end());
    }
    return rings;
}

void InstancedHardiBaseRenderer::initialize()
{
    // A second call does nothing, so the buffers and levels aren't built twice.
    if (m_program)
        return;
    if (m_odfSet == nullptr)
    {
        std::cerr << "ODFs not found!" << std::endl;
        return;
    }
    // Voxel 0 stands for the whole set: a null ODF there is taken to mean that none were computed.
    if (m_odfSet->getVoxelODF(0) == nullptr)
    {
        std::cerr << "The ODFs werent computed! Glyphs wont be rendered!" << std::endl;
        return;
    }
    m_program = std::make_unique<felnManagementShader>();
    QManagementResource vertex, fragment;
    m_program->setShader(vertex.compileResourceFileShader(QManagementResource::VERTEX, ":/HardiRendererParallel_vert"));
    m_program->setShader(fragment.compileResourceFileShader(QManagementResource::FRAGMENT, ":/HardiRendererParallel_frag"));
    m_program->linking();
    // On failure the program exists but m_levels stays empty, which execute() checks before it
    // draws. From here to releasing() the program must stay bound, because glUniform calls act on
    // the current program.
    if (!m_program->binding())
        return;
    const GLuint program = m_program->getProgram();

    // ODF map.
    m_odfMap = GLTexture::make();
    glActiveTexture(GL_TEXTURE0 + m_odfMapUnit);
    glBindTexture(GL_TEXTURE_2D, m_odfMap);
    // Nearest filtering keeps each texel exact. Blending would mix the values of neighbouring
    // directions and, between rows, of different glyphs.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    glUniform1i(glGetUniformLocation(program, "u_ODFMap"), m_odfMapUnit);

    // Directions: a vertex buffer and a 1D texture of d / 2 + 1 / 2.
    const std::vector<glm::vec3> directions = m_odfSet->getBaseDirections();
    m_directionBuffer = GLBuffer::make();
    glBindBuffer(GL_ARRAY_BUFFER, m_directionBuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(directions.size() * sizeof(glm::vec3)), directions.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Moves components from -1..1 to 0..1: -1 becomes 0, 0 becomes 0.5 and 1 stays 1. The vertex
    // buffer above keeps the plain directions.
    std::vector<glm::vec3> encoded(directions.size());
    for (std::size_t i = 0; i < directions.size(); ++i)
        encoded[i] = directions[i] * 0.5f + 0.5f;
    m_sphereTexture = GLTexture::make();
    glActiveTexture(GL_TEXTURE0 + m_sphereTextureUnit);
    glBindTexture(GL_TEXTURE_1D, m_sphereTexture);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage1D(GL_TEXTURE_1D, 0, GL_RGB32F, GLsizei(encoded.size()), 0, GL_RGB, GL_FLOAT, encoded.data());
    glActiveTexture(GL_TEXTURE0);
    glUniform1i(glGetUniformLocation(program, "u_sphereVertex"), m_sphereTextureUnit);

    // Levels, their neighbour rings and vertex arrays.
    m_positionLocation = short(glGetAttribLocation(program, "position"));
    m_voxelIndexLocation = short(glGetAttribLocation(program, "voxel_index"));
    m_adjacency1Location = short(glGetAttribLocation(program, "adjVertex1"));
    m_adjacency2Location = short(glGetAttribLocation(program, "adjVertex2"));
    for (unsigned int l = 0; l < m_odfSet->getIndexBufferSetSize(); ++l)
    {
        mesh_property level;
        const std::vector<unsigned int> indices = m_odfSet->getIndexBuffer(l);
        level.idxBuffer = GLBuffer::make();
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, level.idxBuffer);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(unsigned int)), indices.data(),
                     GL_STATIC_DRAW);
        // Unbound before the level's vertex array is bound, so that array doesn't record the index
        // buffer. execute() therefore binds it after binding the vertex array.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        level.idxBufferSize = static_cast<unsigned int>(indices.size());
        // Vertices with fewer than six ring neighbours get 2562 in the slots left over.
        const std::vector<unsigned int> rings = computePerVertexAdjacency(indices, 2562);
        level.neighbourBuffer = GLBuffer::make();
        glBindBuffer(GL_ARRAY_BUFFER, level.neighbourBuffer);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(rings.size() * sizeof(unsigned int)), rings.data(), GL_STATIC_DRAW);
        level.vertices = m_odfSet->getMeshSubsetVerticesAmount(l);
        level.MaxPixels = maxPixelsOfLevel(l);

        level.vertexArray = GLVertexArray::make();
        // Each attribute pointer call records the buffer bound to GL_ARRAY_BUFFER at that moment.
        // The neighbour buffer is still bound from above, so the two adjacency attributes have to
        // be set before the direction buffer replaces it.
        glBindVertexArray(level.vertexArray);
        if (m_adjacency1Location >= 0)
        {
            glEnableVertexAttribArray(GLuint(m_adjacency1Location));
            glVertexAttribIPointer(GLuint(m_adjacency1Location), 3, GL_UNSIGNED_INT, 24, nullptr);
        }
        if (m_adjacency2Location >= 0)
        {
            glEnableVertexAttribArray(GLuint(m_adjacency2Location));
            glVertexAttribIPointer(GLuint(m_adjacency2Location), 3, GL_UNSIGNED_INT, 24, reinterpret_cast<const void*>(12));
        }
        glBindBuffer(GL_ARRAY_BUFFER, m_directionBuffer);
        if (m_positionLocation >= 0)
        {
            glEnableVertexAttribArray(GLuint(m_positionLocation));
            glVertexAttribPointer(GLuint(m_positionLocation), 3, GL_FLOAT, GL_FALSE, 12, nullptr);
        }
        glBindBuffer(GL_ARRAY_BUFFER, m_listBuffer);
        if (m_voxelIndexLocation >= 0)
        {
            glEnableVertexAttribArray(GLuint(m_voxelIndexLocation));
            // The stride of 8 is one tensor_attr_, whose first field is the voxel index. The
            // divisor of 1 advances it per glyph instead of per vertex; it stays in the vertex
            // array, so execute() only has to move the pointer.
            glVertexAttribIPointer(GLuint(m_voxelIndexLocation), 1, GL_INT, 8, nullptr);
            glVertexAttribDivisor(GLuint(m_voxelIndexLocation), 1);
        }
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        m_levels.push_back(std::move(level));
    }

    // Without a radius from the subclass, half the smallest voxel side is used: sides of 0.01,
    // 0.01 and 0.02 give 0.005.
    const float radius =
        m_glyphRadius > 0.0f ? m_glyphRadius : 0.5f * std::min({m_voxelSize[0], m_voxelSize[1], m_voxelSize[2]});
    glUniform1f(glGetUniformLocation(program, "voxel_factor"), radius);
    glUniform3f(glGetUniformLocation(program, "u_voxelDim"), m_voxelSize[0], m_voxelSize[1], m_voxelSize[2]);
    GLint largest = 1;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    // Each glyph takes one row of the ODF texture, so the largest texture height limits how many
    // glyphs a single draw can hold.
    m_batchSize = std::size_t(std::max(largest, 1));
    m_program->releasing();
}

void InstancedHardiBaseRenderer::setReorientMatrix(const glm::mat4& matrix)
{
    // Stored before the program check, so a matrix set early is kept and the subclass can upload
    // it once the program exists.
    m_reorientation = matrix;
    if (!m_program || !m_program->binding())
        return;
    glUniformMatrix4fv(glGetUniformLocation(m_program->getProgram(), "u_reorientMatrix"), 1, GL_FALSE,
                       glm::value_ptr(matrix));
    m_program->releasing();
}

void InstancedHardiBaseRenderer::setVolumeRes(int x, int y, int z)
{
    m_volumeRes[0] = x, m_volumeRes[1] = y, m_volumeRes[2] = z;
    if (!m_program || !m_program->binding())
        return;
    glUniform3i(glGetUniformLocation(m_program->getProgram(), "u_volRes"), x, y, z);
    m_program->releasing();
}

// The matrix isn't stored, so a call before initialize() is lost. Once uploaded, it stays in the
// program until the next call.
void InstancedHardiBaseRenderer::setModelViewMatrix(const glm::mat4& matrix)
{
    if (!m_program || !m_program->binding())
        return;
    glUniformMatrix4fv(glGetUniformLocation(m_program->getProgram(), "modelViewMatrix"), 1, GL_FALSE,
                       glm::value_ptr(matrix));
    m_program->releasing();
}

void InstancedHardiBaseRenderer::setProjectionMatrix(const glm::mat4& matrix)
{
    if (!m_program || !m_program->binding())
        return;
    glUniformMatrix4fv(glGetUniformLocation(m_program->getProgram(), "projectionMatrix"), 1, GL_FALSE,
                       glm::value_ptr(matrix));
    m_program->releasing();
}

const InstancedHardiBaseRenderer::mesh_property& InstancedHardiBaseRenderer::getGlyphsMesh(unsigned int maxPixels) const
{
    // Needs at least one level. The first level whose limit is above maxPixels wins: with five
    // levels, 100 pixels pass 56 and stop at 1406, giving level 2. Exactly 56 also gives level 2,
    // as the test is strict. Level 0 has limit 0, which no unsigned count is below, so it is drawn
    // only when it is the sole level.
    if (m_levels.size() == 1 || m_levels.front().MaxPixels > maxPixels)
        return m_levels.front();
    for (std::size_t l = 1; l + 1 < m_levels.size(); ++l)
        if (m_levels[l].MaxPixels > maxPixels)
            return m_levels[l];
    // The finest level takes whatever is left, so its own limit isn't consulted.
    return m_levels.back();
}

std::vector<float> InstancedHardiBaseRenderer::odfMapRows(const tensor_attr_* first, const tensor_attr_* last,
                                                          const mesh_property& level) const
{
    const std::size_t n = std::size_t(last - first);
    // Counted in floats, four per RGBA texel, and must match texelsPerRow in
    // setODFTextureBuffer(). A level of 42 vertices gives 5 * 4 + 4 = 24 floats, or 6 texels, for
    // 21 values; the last 3 floats stay 0.
    const std::size_t rowWidth = std::size_t(level.vertices / 8) * 4 + 4;
    // One value for every two vertices of the level, capped by the ODF size so that the copy can't
    // read past the end of a voxel's ODF.
    const std::size_t values = std::min<std::size_t>(level.vertices / 2, m_odfSet->getODFSize());
    std::vector<float> rows(rowWidth * n, 0.0f);
    for (std::size_t i = 0; i < n; ++i)
    {
        // A voxel without an ODF keeps a row of zeros. The row can't be dropped, since row i
        // belongs to glyph i of the batch.
        const float* odf = m_odfSet->getVoxelODF(first[i].voxelIndex);
        if (odf != nullptr)
            std::copy(odf, odf + values, rows.begin() + std::ptrdiff_t(i * rowWidth));
    }
    return rows;
}

void InstancedHardiBaseRenderer::setODFTextureBuffer(const tensor_attr_* first, const tensor_attr_* last,
                                                     const mesh_property& level)
{
    const std::vector<float> rows = odfMapRows(first, last, level);
    const std::size_t n = std::size_t(last - first);
    const GLsizei texelsPerRow = GLsizei(level.vertices / 8 + 1);
    glActiveTexture(GL_TEXTURE0 + m_odfMapUnit);
    glBindTexture(GL_TEXTURE_2D, m_odfMap);
    // The texture is allocated again for each batch, because its width follows the level and its
    // height the number of glyphs. The height is kept at 1 or more for an empty range, which
    // passes no data.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, texelsPerRow, GLsizei(std::max<std::size_t>(n, 1)), 0, GL_RGBA, GL_FLOAT,
                 n > 0 ? rows.data() : nullptr);
}

void InstancedHardiBaseRenderer::execute(const tensor_attr_* voxels, unsigned long count, unsigned int maxPixels)
{
    if (!m_program || m_levels.empty())
        return;
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    const mesh_property& level = getGlyphsMesh(maxPixels);
    // Must come before the index buffer is bound: that binding is part of the vertex array's
    // state, and this array was built without one.
    glBindVertexArray(level.vertexArray);
    m_program->binding();
    glActiveTexture(GL_TEXTURE0 + m_sphereTextureUnit);
    glBindTexture(GL_TEXTURE_1D, m_sphereTexture);
    glActiveTexture(GL_TEXTURE0 + m_odfMapUnit);
    glBindTexture(GL_TEXTURE_2D, m_odfMap);
    // Drops the depth of what was drawn before, so the glyphs hide each other but are not hidden
    // by the earlier image.
    glClear(GL_DEPTH_BUFFER_BIT);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, level.idxBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, m_listBuffer);
    // The loop runs once more than the full batches to draw the remainder. With batches of 16384,
    // 40000 voxels are drawn as 16384, 16384 and 7232; for 32768 the third range is empty and
    // skipped, as is a count of 0.
    const std::size_t batches = count / m_batchSize;
    for (std::size_t k = 0; k <= batches; ++k)
    {
        const std::size_t begin = k * m_batchSize;
        const std::size_t end = k < batches ? begin + m_batchSize : std::size_t(count);
        if (end == begin)
            continue;
        // Instances start from 0 in each draw, so the pointer moves to the batch's first entry, 8
        // bytes per voxel. This keeps the voxel indices in step with the texture rows, and needs
        // the list buffer bound above.
        if (m_voxelIndexLocation >= 0)
            glVertexAttribIPointer(GLuint(m_voxelIndexLocation), 1, GL_INT, 8,
                                   reinterpret_cast<const void*>(begin * 8));
        setODFTextureBuffer(voxels + begin, voxels + end, level);
        glDrawElementsInstanced(GL_TRIANGLES, GLsizei(level.idxBufferSize), GL_UNSIGNED_INT, nullptr,
                                GLsizei(end - begin));
    }
    // The vertex array is released first, so that unbinding the index buffer doesn't change its
    // state.
    glBindVertexArray(0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glActiveTexture(GL_TEXTURE0);
    m_program->releasing();
}

InstancedHardi3DRenderer::InstancedHardi3DRenderer(const GQI* odfSet, const unsigned short* dims,
                                                   unsigned int anisotropyTexture, const float* scaleFactors,
                                                   int odfMapUnit)
    : InstancedHardiBaseRenderer(odfSet, dims, anisotropyTexture, odfMapUnit)
{
    // The order matters: setAxialPointMatrix() multiplies by the voxel sizes set here.
    setVoxelDimensionalityParameters(dims);
    setAxialPointMatrix(scaleFactors);
}

void InstancedHardi3DRenderer::setVoxelDimensionalityParameters(const unsigned short* dims)
{
    // A dimension of 0 counts as 1, which avoids a division by zero. The glyph radius isn't
    // updated here, so setAxialPointMatrix() has to run again after a change.
    for (int i = 0; i < 3; ++i)
        m_voxelSize[i] = 1.0f / float(std::max<unsigned short>(dims[i], 1));
}

void InstancedHardi3DRenderer::setAxialPointMatrix(const float* scaleFactors)
{
    // Only members change here; initialize() uploads the matrix and the radius. The radius is half
    // the smallest voxel side: factors 1, 1, 0.5 with dimensions 128, 128, 50 give 1/128, 1/128
    // and 0.01, so 1/128 is kept.
    m_reorientation = visible_voxels::centroidReorientationMatrix(scaleFactors);
    // A voxel spans 2 s / dimension view units along each axis.
    m_glyphRadius = std::min({scaleFactors[0] * m_voxelSize[0], scaleFactors[1] * m_voxelSize[1],
                              scaleFactors[2] * m_voxelSize[2]});
}

void InstancedHardi3DRenderer::initialize()
{
    // The base call comes first because the upload needs its program; if it made none, the matrix
    // is just stored.
    InstancedHardiBaseRenderer::initialize();
    setReorientMatrix(m_reorientation);
}

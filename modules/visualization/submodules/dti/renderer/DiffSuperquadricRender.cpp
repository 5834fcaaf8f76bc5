/*
 * Draws the glyph list of the base class as instanced superquadrics, one shared mesh with a record
 * per glyph for place, shape, colour and tensor. initialize() must run with a GL context current
 * before a glyph list can be built, because the base class ignores images until then. Each
 * renderTexCoord() recomputes the instance records from the list, the tensor field and the current
 * view matrices, uploads them and draws. It then picks the mesh resolution for the next draw from
 * the largest hit count. One vertex array holds the attribute set-up, so it has to be bound
 * whenever the mesh or the instance layout is made.
 */
#include "modules/visualization/submodules/dti/renderer/DiffSuperquadricRender.h"

#include "modules/visualization/submodules/dti/models/tensor_fitter/DTI.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/DirectionalColorMaps.h"
#include "modules/visualization/submodules/dti/renderer/GlyphViewMatrices.h"
#include "modules/visualization/submodules/dti/renderer/SuperquadricCoord.h"
#include "renderer/QManagementResource.h"
#include "renderer/felnManagementShader.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iostream>
#include <vector>

DiffSuperquadricRender::DiffSuperquadricRender(const DTI* dti, VIEW view, const float* scaleFactors)
    : DiffGlyphsRenderBase(dti), m_view(view), m_colorMap(std::make_unique<VEC2RGBAbsoluteColorMap>())
{
    float s[3] = {1.0f, 1.0f, 1.0f};
    if (scaleFactors != nullptr)
        std::copy(scaleFactors, scaleFactors + 3, s);
    float extents[3] = {s[0], s[1], s[2]};
    // An empty axis keeps its full scale instead of dividing by zero; a scale of 1 over 4 voxels
    // gives an extent of 0.25.
    if (dti != nullptr)
        for (int i = 0; i < 3; ++i)
            extents[i] = dti->getDimensions(static_cast<uint16_t>(i)) > 0
                             ? s[i] / static_cast<float>(dti->getDimensions(static_cast<uint16_t>(i)))
                             : s[i];
    // This must come before setViewMatrices(), which reads the stored scale factors for its
    // centring matrix.
    setScaleAndVoxelExtents(s, extents);
    setViewMatrices(false);
}

DiffSuperquadricRender::~DiffSuperquadricRender()
{
    m_mesh.reset();
    m_instanceBuffer.reset();
    m_vertexArray.reset();
}

void DiffSuperquadricRender::initialize()
{
    if (m_initialized || m_dti == nullptr)
        return;
    // Set before the shaders are built, so a failed link is not retried at every draw; the
    // renderer then counts as initialized with a null m_program, which later code has to test.
    m_initialized = true;
    m_program = std::make_unique<felnManagementShader>();
    QManagementResource vertex, fragment;
    m_program->setShader(vertex.compileResourceFileShader(QManagementResource::VERTEX, ":/superquadric_vert"));
    m_program->setShader(fragment.compileResourceFileShader(QManagementResource::FRAGMENT, ":/superquadric_frag"));
    if (!m_program->linkingForPass("DiffSuperquadricRender"))
    {
        m_program.reset();
        return;
    }
    m_program->binding();
    m_vertexArray = GLVertexArray::make();
    glBindVertexArray(m_vertexArray);
    setLighting();
    const GLuint program = m_program->getProgram();
    // An attribute that the linked program does not use yields -1. The signed short keeps that
    // value, and the layout code skips negative locations.
    m_positionLocation = static_cast<short>(glGetAttribLocation(program, "position"));
    m_colorLocation = static_cast<short>(glGetAttribLocation(program, "Color"));
    m_alphaLocation = static_cast<short>(glGetAttribLocation(program, "alpha"));
    m_betaLocation = static_cast<short>(glGetAttribLocation(program, "beta"));
    m_modeLocation = static_cast<short>(glGetAttribLocation(program, "mode"));
    m_translateLocation = static_cast<short>(glGetAttribLocation(program, "translate_glyph_matrix"));
    m_tensorLocation = static_cast<short>(glGetAttribLocation(program, "tensor"));
    // Comes after the lookups because the mesh needs m_positionLocation. 5 is also what
    // levelOfDetailFor() returns for 1 to 5 hits.
    replaceMesh(5);
    setVoxelFactor();
    // Initialization ends in the LAS orientation, so toRAS() has to be called after it to last.
    toLAS();
    m_program->releasing();
    glBindVertexArray(0);
}

void DiffSuperquadricRender::resize(int width, int height)
{
    glViewport(0, 0, width, height);
}

// Has no effect before initialize() has linked a program; after that the value stays in the
// program until it is set again.
void DiffSuperquadricRender::setModelViewMatrix(const glm::mat4& matrix)
{
    setMatrixUniform(m_program.get(), "modelViewMatrix", matrix);
}

void DiffSuperquadricRender::setProjectionMatrix(const glm::mat4& matrix)
{
    setMatrixUniform(m_program.get(), "projectionMatrix", matrix);
}

// The program must be bound, since glUniform calls write to the one in use. Light and half vector
// both point along +z, which lights the glyphs from the front.
void DiffSuperquadricRender::setLighting()
{
    const GLuint p = m_program->getProgram();
    glUniform3f(glGetUniformLocation(p, "Ambient"), 0.05f, 0.05f, 0.05f);
    glUniform3f(glGetUniformLocation(p, "LightColor"), 0.7f, 0.7f, 0.7f);
    glUniform3f(glGetUniformLocation(p, "LightDirection"), 0.0f, 0.0f, 1.0f);
    glUniform3f(glGetUniformLocation(p, "HalfVector"), 0.0f, 0.0f, 1.0f);
    glUniform1f(glGetUniformLocation(p, "Shininess"), 100.0f);
    glUniform1f(glGetUniformLocation(p, "Strength"), 0.1f);
}

void DiffSuperquadricRender::setVoxelFactor()
{
    setVoxelFactorUniform(*m_program);
}

void DiffSuperquadricRender::setViewMatrices(bool neurological)
{
    m_neurological = neurological;
    m_rotationMatrix = GlyphViewMatrices::rotation(m_view, neurological);
    m_scaleMatrix = GlyphViewMatrices::scale();
    m_centringMatrix = GlyphViewMatrices::centring(m_scaleFactors);
    // Acts from the right: centre, scale, then rotate. The rotation is also kept on its own
    // because instanceFor() turns each glyph by it. A change shows at the next draw, when the
    // records are recomputed.
    m_pointMatrix = m_rotationMatrix * m_scaleMatrix * m_centringMatrix;
}

// The plane comes from m_view, not from the setter's name; these six differ only in the flag they
// pass.
void DiffSuperquadricRender::setAxialViewRAS() { setViewMatrices(true); }
void DiffSuperquadricRender::setCoronalViewRAS() { setViewMatrices(true); }
void DiffSuperquadricRender::setSagittalViewRAS() { setViewMatrices(true); }
void DiffSuperquadricRender::setAxialViewLAS() { setViewMatrices(false); }
void DiffSuperquadricRender::setCoronalViewLAS() { setViewMatrices(false); }
void DiffSuperquadricRender::setSagittalViewLAS() { setViewMatrices(false); }

void DiffSuperquadricRender::toRAS()
{
    switch (m_view)
    {
    case SAGITTAL:
        setSagittalViewRAS();
        break;
    case CORONAL:
        setCoronalViewRAS();
        break;
    case AXIAL:
        setAxialViewRAS();
        break;
    }
}

void DiffSuperquadricRender::toLAS()
{
    switch (m_view)
    {
    case SAGITTAL:
        setSagittalViewLAS();
        break;
    case CORONAL:
        setCoronalViewLAS();
        break;
    case AXIAL:
        setAxialViewLAS();
        break;
    }
}

void DiffSuperquadricRender::replaceMesh(unsigned short resolution)
{
    const float red[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    // The mesh is made with the vertex array bound, and the array is left bound, so callers unbind
    // it when they finish.
    glBindVertexArray(m_vertexArray);
    m_mesh = std::make_unique<SuperquadricCoord>(m_positionLocation, red, resolution, resolution, true);
    m_levelOfDetail = resolution;
}

// Makes no GL calls and works only on its arguments and locals, which lets the OpenMP loop call it
// from several threads.
DiffSuperquadricRender::InstanceRecord DiffSuperquadricRender::instanceFor(const DTI& dti, int k, const float* p,
                                                                          const glm::mat4& pointMatrix,
                                                                          const glm::mat4& rotation, bool blending)
{
    InstanceRecord record{};
    const uint32_t voxel = static_cast<uint32_t>(k);
    const glm::vec4 q = pointMatrix * glm::vec4(p[0], p[1], p[2], 1.0f);
    // Only x and y of the projected centre are used; the fixed depth puts all glyph centres in one
    // plane facing the viewer.
    const glm::mat4 translate = glm::translate(glm::mat4(1.0f), glm::vec3(q.x, q.y, 0.05f)) * rotation;
    std::memcpy(record.translate, glm::value_ptr(translate), sizeof(record.translate));

    const float l1 = dti.getEigenValue01(voxel), l2 = dti.getEigenValue02(voxel), l3 = dti.getEigenValue03(voxel);
    glm::vec3 e1, e2, e3;
    dti.getEigenVector01(voxel, e1.x, e1.y, e1.z);
    dti.getEigenVector02(voxel, e2.x, e2.y, e2.z);
    dti.getEigenVector03(voxel, e3.x, e3.y, e3.z);
    const float sum = l1 + l2 + l3;
    // A voxel without diffusion (not met above any FA threshold in a fitted
    // field) becomes a sphere of no size instead of dividing by zero.
    const float cl = sum > 0.0f ? (l1 - l2) / sum : 0.0f;
    const float cp = sum > 0.0f ? 2.0f * (l2 - l3) / sum : 0.0f;

    VEC2RGBAbsoluteColorMap map;
    map.map(e1.x, e1.y, e1.z, record.colour[0], record.colour[1], record.colour[2]);
    // With blending on, FA serves as opacity, so weakly anisotropic voxels fade out.
    record.colour[3] = blending ? dti.getFractionalAnisotropy(voxel) : 1.0f;

    auto pow4 = [](float v) { return v * v * v * v; };
    // Same choice of axis as in the texture table, but with fourth powers. For (2, 1, 1), cl =
    // 0.25 and cp = 0 give alpha = 1, beta = 0.75^4 = 0.316 and mode 2; for (2, 2, 1), cl = 0 and
    // cp = 0.4 give alpha = 1, beta = 0.6^4 = 0.130 and mode 1.
    if (cl >= cp)
    {
        record.alpha = pow4(1.0f - cp);
        record.beta = pow4(1.0f - cl);
        record.mode = 2;
    }
    else
    {
        record.alpha = pow4(1.0f - cl);
        record.beta = pow4(1.0f - cp);
        record.mode = 1;
    }
    const float r2 = l1 > 0.0f ? l2 / l1 : 0.0f;
    const float r3 = l1 > 0.0f ? l3 / l1 : 0.0f;
    const float s1 = l1 > 0.0f ? 1.0f : 0.0f;
    // The columns are the eigenvectors scaled relative to l1: (4, 2, 1) gives e1, 0.5 e2 and 0.25
    // e3, so glyph size shows ratios and not absolute diffusion.
    const glm::mat4 tensor(glm::vec4(e1 * s1, 0.0f), glm::vec4(e2 * r2, 0.0f), glm::vec4(e3 * r3, 0.0f),
                           glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    std::memcpy(record.tensor, glm::value_ptr(tensor), sizeof(record.tensor));
    return record;
}

void DiffSuperquadricRender::setInstancedVertexAttribBuffer()
{
    if (m_instanceBuffer == 0)
        m_instanceBuffer = GLBuffer::make();
    glBindBuffer(GL_ARRAY_BUFFER, m_instanceBuffer);
    // Done once: the vertex array remembers the buffer name and offsets, and later uploads replace
    // the storage under the same name. The caller must have the vertex array bound.
    if (!m_instanceLayoutSet)
    {
        m_instanceLayoutSet = true;
        const GLsizei stride = sizeof(InstanceRecord);
        auto matrix = [stride](short location, size_t offset) {
            if (location < 0)
                return;
            // A mat4 attribute takes four consecutive locations, one per column of 16 bytes. The
            // divisor of 1 advances it per glyph instead of per vertex.
            for (GLuint c = 0; c < 4; ++c)
            {
                const GLuint l = static_cast<GLuint>(location) + c;
                glEnableVertexAttribArray(l);
                glVertexAttribPointer(l, 4, GL_FLOAT, GL_FALSE, stride,
                                      reinterpret_cast<const void*>(offset + 16 * c));
                glVertexAttribDivisor(l, 1);
            }
        };
        auto floats = [stride](short location, GLint size, size_t offset) {
            if (location < 0)
                return;
            const GLuint l = static_cast<GLuint>(location);
            glEnableVertexAttribArray(l);
            glVertexAttribPointer(l, size, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offset));
            glVertexAttribDivisor(l, 1);
        };
        matrix(m_translateLocation, offsetof(InstanceRecord, translate));
        matrix(m_tensorLocation, offsetof(InstanceRecord, tensor));
        floats(m_colorLocation, 4, offsetof(InstanceRecord, colour));
        floats(m_alphaLocation, 1, offsetof(InstanceRecord, alpha));
        floats(m_betaLocation, 1, offsetof(InstanceRecord, beta));
        if (m_modeLocation >= 0)
        {
            const GLuint l = static_cast<GLuint>(m_modeLocation);
            glEnableVertexAttribArray(l);
            glVertexAttribIPointer(l, 1, GL_INT, stride, reinterpret_cast<const void*>(offsetof(InstanceRecord, mode)));
            glVertexAttribDivisor(l, 1);
        }
    }
    const int count = static_cast<int>(m_glyphCount);
    std::vector<InstanceRecord> records(static_cast<size_t>(count));
    const float* positions = m_positions.get();
    const int* indices = m_indices.get();
    const DTI& dti = *m_dti;
    const glm::mat4 point = m_pointMatrix, rotation = m_rotationMatrix;
    const bool blending = m_blending;
#pragma omp parallel for schedule(static)
    for (int g = 0; g < count; ++g)
        records[static_cast<size_t>(g)] = instanceFor(dti, indices[g], positions + 3 * g, point, rotation, blending);
    // Copies the records into a fresh store, so the local vector may go out of scope before the
    // draw.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(records.size() * sizeof(InstanceRecord)), records.data(),
                 GL_STREAM_DRAW);
}

void DiffSuperquadricRender::renderTexCoord()
{
    // No positions can exist before initialization, so a first call that arrives here sets
    // everything up but draws nothing.
    if (!m_initialized)
    {
        std::cerr << "DiffSuperquadricRender::renderTexCoord ->> It was not initialized!" << std::endl;
        initialize();
        if (!m_initialized)
            return;
    }
    if (!m_program || m_glyphCount == 0 || !m_positions)
        return;
    glBindVertexArray(m_vertexArray);
    m_program->binding();
    glClear(GL_DEPTH_BUFFER_BIT);
    if (m_blending)
    {
        glEnable(GL_BLEND);
        // Colours mix by the glyph's opacity, while the alpha channel simply adds up in the
        // target.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
    }
    // Each glyph is convex and keeps to its voxel: culling alone orders it.
    glEnable(GL_CULL_FACE);
    setInstancedVertexAttribBuffer();
    m_mesh->render(m_glyphCount);
    glDisable(GL_CULL_FACE);

    // Chosen after the draw, so a new resolution shows from the next one on. 256 hits ask for 11;
    // from 38416 hits the level reaches 31 and the current mesh stays, which caps the vertex
    // count.
    const int g = levelOfDetailFor(m_largestHitCount);
    if (g != m_levelOfDetail && g < 31)
        replaceMesh(static_cast<unsigned short>(g));

    if (m_blending)
        glDisable(GL_BLEND);
    // Unbinding keeps later passes from changing this vertex array or drawing with this program by
    // accident.
    m_program->releasing();
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

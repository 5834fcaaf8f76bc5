/*
 * Draws the diffusion peaks of the visible voxels as coloured line segments, for 2D slices and for
 * the 3D view. The base class owns the shader program, the vertex array and one buffer that is
 * refilled at each draw. The derived classes supply only the geometry: the voxel extents, the
 * matrix that places a glyph and, in 2D, the rotation of its lines. initialize() comes first, then
 * the matrices and glyph positions, then renderTexCoord(), which builds the vertices on the CPU
 * and draws them.
 */
#include "modules/visualization/submodules/dti/renderer/line/DiffLinesBaseRender.h"

#include "acquisitions/model/felnDiffAcquisition.h"
#include "modules/visualization/submodules/dti/models/tensor_fitter/peaksDWI.h"
#include "modules/visualization/submodules/dti/renderer/GlyphViewMatrices.h"
#include "modules/visualization/submodules/dti/renderer/line/DiffLines2DRender.h"
#include "modules/visualization/submodules/dti/renderer/line/DiffLines3DRender.h"
#include "renderer/QManagementResource.h"
#include "renderer/felnManagementShader.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iostream>

// Reads three scale factors, or uses 1 for each when given null. The extents are set to the same
// values only as a start; the derived constructors replace them through setVoxelDim().
DiffLinesBaseRender::DiffLinesBaseRender(const DTI* dti, felnDiffAcquisition* acquisition, const float* scaleFactors)
    : DiffGlyphsRenderBase(acquisition, dti)
{
    float s[3] = {1.0f, 1.0f, 1.0f};
    if (scaleFactors != nullptr)
        std::copy(scaleFactors, scaleFactors + 3, s);
    setScaleAndVoxelExtents(s, s);
}

DiffLinesBaseRender::~DiffLinesBaseRender()
{
    m_vertexBuffer.reset();
    m_vertexArray.reset();
}

void DiffLinesBaseRender::setExtents(const float* scaleFactors, const float* voxelExtents)
{
    setScaleAndVoxelExtents(scaleFactors, voxelExtents);
}

void DiffLinesBaseRender::initialize()
{
    // Leaves m_initialized false when the data is incomplete, so a later call can try again once
    // the peaks and the tensor field are there.
    if (m_initialized || m_acquisition == nullptr || m_acquisition->getPeaksList() == nullptr || m_dti == nullptr)
        return;
    // Set before the shaders are built, so a program that fails to link isn't built again in every
    // frame. m_program is then null and renderTexCoord() returns early.
    m_initialized = true;
    m_program = std::make_unique<felnManagementShader>();
    QManagementResource vertex, fragment;
    m_program->setShader(vertex.compileResourceFileShader(QManagementResource::VERTEX, ":/PerVoxelDrawer_vert"));
    m_program->setShader(fragment.compileResourceFileShader(QManagementResource::FRAGMENT, ":/PerVoxelDrawer_frag"));
    if (!m_program->linkingForPass("DiffLinesBaseRender"))
    {
        m_program.reset();
        return;
    }
    // Uniforms are written to the program in use, so it stays bound until setVoxelFactor() is
    // done.
    m_program->binding();
    m_vertexBuffer = GLBuffer::make();
    setVAOLayout();
    setVoxelFactor();
    m_program->releasing();
    glBindVertexArray(0);
}

void DiffLinesBaseRender::resize(int width, int height)
{
    glViewport(0, 0, width, height);
}

void DiffLinesBaseRender::setVAOLayout()
{
    const GLuint program = m_program->getProgram();
    // OpenGL returns -1 for a name that isn't an active attribute; the lambda below then skips it.
    m_positionLocation = static_cast<short>(glGetAttribLocation(program, "position"));
    m_colorLocation = static_cast<short>(glGetAttribLocation(program, "Color"));
    m_translateLocation = static_cast<short>(glGetAttribLocation(program, "translate_glyph_matrix"));
    m_vertexArray = GLVertexArray::make();
    glBindVertexArray(m_vertexArray);
    // glVertexAttribPointer records the buffer bound at the time of the call in the vertex array.
    // That is why the buffer is bound before the attributes are set and can be unbound afterwards.
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    const GLsizei stride = sizeof(peak_line);
    auto attribute = [stride](short location, size_t offset) {
        if (location < 0)
            return;
        glEnableVertexAttribArray(static_cast<GLuint>(location));
        glVertexAttribPointer(static_cast<GLuint>(location), 4, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(offset));
    };
    attribute(m_positionLocation, offsetof(peak_line, position));
    attribute(m_colorLocation, offsetof(peak_line, colour));
    // A mat4 attribute takes four consecutive locations, one per column of 16 bytes: column 2 goes
    // to location + 2 at offset + 32. The check on the base location matters, because -1 + 1 would
    // give 0, which may belong to another attribute.
    for (int c = 0; c < 4 && m_translateLocation >= 0; ++c)
        attribute(static_cast<short>(m_translateLocation + c), offsetof(peak_line, translate) + 16 * c);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void DiffLinesBaseRender::setVoxelFactor()
{
    setVoxelFactorUniform(*m_program);
}

void DiffLinesBaseRender::setModelViewMatrix(const glm::mat4& matrix)
{
    setMatrixUniform(m_program.get(), "modelViewMatrix", matrix);
}

void DiffLinesBaseRender::setProjectionMatrix(const glm::mat4& matrix)
{
    setMatrixUniform(m_program.get(), "projectionMatrix", matrix);
}

// Builds one vertex per peak triple, each carrying the full placement matrix of its glyph. The
// result is empty without peaks or positions. GL_LINES later joins the vertices in pairs, so each
// voxel's list has to hold an even number of triples, or the pairs would run across voxels.
std::vector<DiffLinesBaseRender::peak_line> DiffLinesBaseRender::lineVertices() const
{
    std::vector<peak_line> out;
    const peaksDWI* peaks = m_acquisition != nullptr ? m_acquisition->getPeaksList() : nullptr;
    if (peaks == nullptr || !m_positions)
        return out;
    for (unsigned g = 0; g < m_glyphCount; ++g)
    {
        const float* p = m_positions.get() + 3 * g;
        // Only the glyph's centre goes through the point matrix. The line itself is just rotated
        // about its own origin and then moved there, so the scaling of the view doesn't change its
        // length.
        const glm::vec4 q = m_pointMatrix * glm::vec4(p[0], p[1], p[2], 1.0f);
        const glm::mat4 placed = glm::translate(glm::mat4(1.0f), glm::vec3(q)) * m_lineRotation;
        const std::vector<float> list = peaks->getPeakList(m_indices[g]);
        // Stops before an incomplete triple: a list of 7 values gives two vertices and the last
        // value is dropped.
        for (size_t i = 0; i + 2 < list.size(); i += 3)
        {
            peak_line vertex{};
            std::memcpy(vertex.translate, glm::value_ptr(placed), sizeof(vertex.translate));
            const float x = list[i], y = list[i + 1], z = list[i + 2];
            vertex.position[0] = x, vertex.position[1] = y, vertex.position[2] = z, vertex.position[3] = 1.0f;
            // Absolute components give a direction and its opposite the same colour: (-0.6, 0,
            // 0.8) and (0.6, 0, -0.8) both become (0.6, 0, 0.8).
            vertex.colour[0] = std::fabs(x), vertex.colour[1] = std::fabs(y), vertex.colour[2] = std::fabs(z);
            vertex.colour[3] = 1.0f;
            out.push_back(vertex);
        }
    }
    return out;
}

void DiffLinesBaseRender::setInstancedVertexAttribBuffer()
{
    // Rebuilt at every draw, since the glyph positions and the matrices may have changed. The
    // count is stored with the upload, so the draw call never reads past the buffer; an empty list
    // draws nothing.
    const std::vector<peak_line> vertices = lineVertices();
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(peak_line)), vertices.data(),
                 GL_STREAM_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    m_vertexCount = static_cast<int>(vertices.size());
}

void DiffLinesBaseRender::renderTexCoord()
{
    // Fallback for a caller that skipped initialize(), or called it before the peaks were there.
    if (!m_initialized)
    {
        std::cerr << "DiffLinesBaseRender::renderTexCoord ->> It was not initialized!" << std::endl;
        initialize();
        if (!m_initialized)
            return;
    }
    if (!m_program || m_glyphCount == 0)
        return;
    glBindVertexArray(m_vertexArray);
    m_program->binding();
    // Discards the depth left by whatever was drawn before, so earlier geometry can't hide the
    // lines.
    glClear(GL_DEPTH_BUFFER_BIT);
    if (m_blending)
    {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    setInstancedVertexAttribBuffer();
    glDrawArrays(GL_LINES, 0, m_vertexCount);
    if (m_blending)
        glDisable(GL_BLEND);
    glBindVertexArray(0);
    m_program->releasing();
}

DiffLines2DRender::DiffLines2DRender(const DTI* dti, felnDiffAcquisition* acquisition, VIEW view,
                                     const float* scaleFactors)
    : DiffLinesBaseRender(dti, acquisition, scaleFactors), m_view(view)
{
    // Virtual calls inside a constructor reach this class's own versions, and the base constructor
    // couldn't have reached them. The view starts in the LAS orientation.
    setVoxelDim(acquisition);
    setViewMatrices(false);
}

void DiffLines2DRender::initialize()
{
    DiffLinesBaseRender::initialize();
    setReorientMatrixPoint();
}

void DiffLines2DRender::setVoxelDim(felnDiffAcquisition* acquisition)
{
    float extents[3] = {m_scaleFactors[0], m_scaleFactors[1], m_scaleFactors[2]};
    // A scale factor of 1 over 128 voxels gives an extent of 0.0078125. An axis with dimension 0
    // keeps its plain scale factor, which avoids a division by zero.
    for (int i = 0; i < 3 && acquisition != nullptr; ++i)
        if (acquisition->getDimensions(static_cast<uint16_t>(i)) > 0)
            extents[i] = m_scaleFactors[i] / static_cast<float>(acquisition->getDimensions(static_cast<uint16_t>(i)));
    const float scale[3] = {m_scaleFactors[0], m_scaleFactors[1], m_scaleFactors[2]};
    setExtents(scale, extents);
}

// Shared by all the orientation setters below. The centring matrix is computed from the scale
// factors, so these must be in place before the call.
void DiffLines2DRender::setViewMatrices(bool neurological)
{
    m_order = neurological ? 1 : 0;
    m_rotation = GlyphViewMatrices::rotation(m_view, neurological);
    m_scale = GlyphViewMatrices::scale();
    m_centring = GlyphViewMatrices::centring(m_scaleFactors);
    setReorientMatrixPoint();
}

void DiffLines2DRender::setReorientMatrixPoint()
{
    // Applied from right to left: the point is centred, scaled and then rotated into the view.
    // Lines take the rotation alone, because they are directions and not positions.
    m_pointMatrix = m_rotation * m_scale * m_centring;
    m_lineRotation = m_rotation;
}

// The setters differ only in the orientation flag. The slice plane is fixed by the constructor's
// view argument, so a coronal renderer stays coronal even after setAxialViewRAS().
void DiffLines2DRender::toRAS() { setViewMatrices(true); }
void DiffLines2DRender::toLAS() { setViewMatrices(false); }
void DiffLines2DRender::setAxialViewRAS() { setViewMatrices(true); }
void DiffLines2DRender::setCoronalViewRAS() { setViewMatrices(true); }
void DiffLines2DRender::setSagittalViewRAS() { setViewMatrices(true); }
void DiffLines2DRender::setAxialViewLAS() { setViewMatrices(false); }
void DiffLines2DRender::setCoronalViewLAS() { setViewMatrices(false); }
void DiffLines2DRender::setSagittalViewLAS() { setViewMatrices(false); }

DiffLines3DRender::DiffLines3DRender(const DTI* dti, felnDiffAcquisition* acquisition, const float* scaleFactors)
    : DiffLinesBaseRender(dti, acquisition, scaleFactors)
{
    setVoxelDim(acquisition);
    setReorientMatrixPoint();
}

void DiffLines3DRender::initialize()
{
    const bool was = m_initialized;
    DiffLinesBaseRender::initialize();
    // Skipped on repeated calls, when the matrix is already in place.
    if (!was)
        setReorientMatrixPoint();
}

void DiffLines3DRender::setVoxelDim(felnDiffAcquisition* acquisition)
{
    // Positions here are normalized to the volume, so an extent is the plain share of one voxel,
    // 0.25 for 4 voxels. Unlike in 2D the scale factor isn't part of it.
    float extents[3] = {1.0f, 1.0f, 1.0f};
    for (int i = 0; i < 3 && acquisition != nullptr; ++i)
        if (acquisition->getDimensions(static_cast<uint16_t>(i)) > 0)
            extents[i] = 1.0f / static_cast<float>(acquisition->getDimensions(static_cast<uint16_t>(i)));
    const float scale[3] = {m_scaleFactors[0], m_scaleFactors[1], m_scaleFactors[2]};
    setExtents(scale, extents);
}

glm::mat4 DiffLines3DRender::setAxialPointMatrix() const
{
    // The shift by -0.5 acts first and centres the volume on the origin, then the scale follows.
    // With a factor of 0.8, coordinate 0.75 becomes (0.75 - 0.5) * 1.6 = 0.4, and the range 0 to 1
    // becomes -0.8 to 0.8.
    return glm::scale(glm::mat4(1.0f), glm::vec3(2.0f * m_scaleFactors[0], 2.0f * m_scaleFactors[1],
                                                 2.0f * m_scaleFactors[2])) *
           glm::translate(glm::mat4(1.0f), glm::vec3(-0.5f));
}

void DiffLines3DRender::setReorientMatrixPoint()
{
    // Sets the placement of the points only; m_lineRotation isn't touched in 3D.
    m_pointMatrix = setAxialPointMatrix();
}

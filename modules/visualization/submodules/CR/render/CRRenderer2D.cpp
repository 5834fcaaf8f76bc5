/*
 * Draws the line along which the selected CR layer cuts the slice of one 2D view. Nothing is
 * cached between frames: each render that has something to show computes the crossings again,
 * orders them, uploads them and draws them. The GL objects are created on the first such render,
 * so the matrix and the acquisition can be set before that.
 */
#include "modules/visualization/submodules/CR/render/CRRenderer2D.h"

#include "acquisitions/model/felnAcquisition.h"
#include "modules/visualization/submodules/CR/model/ModelCR.h"
#include "renderer/QManagementResource.h"
#include "renderer/felnManagementShader.h"

#include <glm/gtc/type_ptr.hpp>

#include <algorithm>

CRRenderer2D::CRRenderer2D(View view) : m_View(view) {}

CRRenderer2D::~CRRenderer2D()
{
    m_VertexBuffer.reset();
    m_VertexArray.reset();
}

void CRRenderer2D::setAcquisition(felnAcquisition* acquisition)
{
    m_Acquisition = acquisition;
    // Resetting first leaves unit dimensions and scales when the acquisition is null.
    m_Geometry = crdrawing::LineGeometry();
    if (acquisition == nullptr)
        return;
    double extents[3];
    double largest = 0.0;
    for (unsigned short axis = 0; axis < 3; ++axis)
    {
        // Extent is voxel count times spacing: 512 x 512 x 100 voxels at 0.5, 0.5 and 2.0 give
        // 256, 256 and 200, hence scales of 1, 1 and 0.78125.
        extents[axis] = double(acquisition->getDimensions(axis)) * acquisition->getPixelSpacing(axis);
        largest = std::max(largest, extents[axis]);
    }
    for (unsigned short axis = 0; axis < 3; ++axis)
    {
        m_Geometry.dimensions[axis] = static_cast<float>(acquisition->getDimensions(axis));
        // If all extents are zero, the scale stays at 1 instead of dividing by zero.
        m_Geometry.scale[axis] = largest > 0.0 ? static_cast<float>(extents[axis] / largest) : 1.0f;
    }
}

void CRRenderer2D::initialize()
{
    if (m_Initialized)
        return;
    compileShader();
    createBufferObjects();
    m_Initialized = true;
}

void CRRenderer2D::compileShader()
{
    // Shared by the pass of every 2D view: render() sets its matrix.
    m_Program = felnManagementShader::sharedForPass("CRRenderer2D", ":/cv_vert", ":/cv_frag");
    if (m_Program->binding())
    {
        glUniformMatrix4fv(glGetUniformLocation(m_Program->getProgram(), "mvp_matrix"), 1, GL_FALSE,
                           glm::value_ptr(m_MVP));
        m_Program->releasing();
    }
}

void CRRenderer2D::createBufferObjects()
{
    m_VertexArray = GLVertexArray::make();
    m_VertexBuffer = GLBuffer::make();
    glBindVertexArray(m_VertexArray);
    // The buffer must be bound before glVertexAttribPointer, since the vertex array records
    // whichever buffer is bound at that call. The stride of two floats matches the glm::vec2
    // points uploaded by render().
    glBindBuffer(GL_ARRAY_BUFFER, m_VertexBuffer);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void CRRenderer2D::setMVPMatrix(const glm::mat4& mvp)
{
    m_MVP = mvp;
    // Before the first render there is no program yet; the matrix then waits in m_MVP until
    // compileShader() uploads it.
    if (m_Program != nullptr && m_Program->binding())
    {
        glUniformMatrix4fv(glGetUniformLocation(m_Program->getProgram(), "mvp_matrix"), 1, GL_FALSE,
                           glm::value_ptr(m_MVP));
        m_Program->releasing();
    }
}

void CRRenderer2D::interesectionPlane2Mesh()
{
    // Clearing before the checks ensures that an early return leaves no line from an earlier slice
    // or layer.
    m_LinePoints.clear();
    if (m_Layers == nullptr || m_SelectedLayer < 0 || m_SelectedLayer >= ModelCR::kSlots)
        return;
    const std::vector<float>& layer = m_Layers[m_SelectedLayer];
    if (layer.empty())
        return;
    // The cast relies on both enums giving the same number to the same view.
    const auto view = static_cast<crdrawing::SliceView>(m_View);
    for (const glm::vec2& p : crdrawing::sliceCrossings(layer, view, m_Slice, m_Geometry))
        m_LinePoints.emplace_back(p.x, p.y);
}

void CRRenderer2D::render()
{
    // Set to zero first, so that every early return below reports nothing drawn.
    m_DrawnCount = 0;
    if (!m_CropComputed || !m_DrawLine)
        return;
    initialize();
    interesectionPlane2Mesh();
    if (m_LinePoints.empty() || !m_Program->binding())
        return;
    std::vector<glm::vec2> points;
    points.reserve(m_LinePoints.size());
    for (const auto& p : m_LinePoints)
        points.emplace_back(p.first, p.second);
    // The crossings come in triangle order, which jumps about the contour; drawn unsorted, the
    // strip would zigzag across the view.
    const std::vector<glm::vec2> line = crdrawing::orderAsPolyline(points);
    // Another view's pass may have left its own matrix in the shared program, so this one is set
    // again before drawing.
    glUniformMatrix4fv(glGetUniformLocation(m_Program->getProgram(), "mvp_matrix"), 1, GL_FALSE,
                       glm::value_ptr(m_MVP));
    glBindVertexArray(m_VertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, m_VertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(line.size() * sizeof(glm::vec2)), line.data(),
                 GL_DYNAMIC_DRAW);
    // The axial contour is closed by a segment from the last point back to the first, while the
    // other views leave the line open.
    glDrawArrays(m_View == AXIAL ? GL_LINE_LOOP : GL_LINE_STRIP, 0, static_cast<GLsizei>(line.size()));
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    m_Program->releasing();
    m_DrawnCount = static_cast<int>(line.size());
}

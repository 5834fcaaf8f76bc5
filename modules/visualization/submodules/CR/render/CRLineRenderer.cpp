/*
 * Draws a stroke as a single line strip whose vertices are already in device coordinates, so no
 * matrix is applied on this side. The order of calls matters: activateRendering(true) builds the
 * program and buffers, setPoints converts and uploads a stroke, and render draws the last upload.
 * Points handed in before initialisation are dropped, not kept for later.
 */
#include "modules/visualization/submodules/CR/render/CRLineRenderer.h"

#include "modules/visualization/submodules/CR/render/CRDrawingGeometry.h"
#include "renderer/QManagementResource.h"
#include "renderer/felnManagementShader.h"

#include <algorithm>
#include <array>

CRLineRenderer::~CRLineRenderer()
{
    m_VertexBuffer.reset();
    m_VertexArray.reset();
}

void CRLineRenderer::activateRendering(bool on)
{
    // The flag must be set first, because initialize() refuses to run while the pass is inactive.
    m_Active = on;
    if (on && !m_Initialized)
        initialize();
}

void CRLineRenderer::initialize()
{
    if (!m_Active || m_Initialized)
        return;
    m_Program = std::make_unique<felnManagementShader>();
    {
        // Both shader resources stay alive until the program is linked and go at the end of this
        // block.
        QManagementResource vertex;
        QManagementResource fragment;
        m_Program->setShader(vertex.compileResourceFileShader(QManagementResource::VERTEX, ":/line_cursor3D_vert"));
        m_Program->setShader(
            fragment.compileResourceFileShader(QManagementResource::FRAGMENT, ":/line_cursor3D_frag"));
        m_Program->linkingForPass("CRLineRenderer");
    }
    m_VertexArray = GLVertexArray::make();
    m_VertexBuffer = GLBuffer::make();
    m_Initialized = true;
}

void CRLineRenderer::viewportChanged(int x, int y, int width, int height)
{
    m_Viewport = glm::ivec4(x, y, width, height);
}

void CRLineRenderer::setPoints(const PointData* points, unsigned short count)
{
    if (points == nullptr)
        count = 0;
    // The clamp keeps the loop below inside scratch, which holds 3 * 9000 = 27000 floats.
    count = std::min(count, MAX_POINTS);
    if (!m_Initialized)
    {
        m_Count = 0;
        return;
    }
    GLint viewport[4];
    // The viewport is read from GL at this moment, not taken from m_Viewport. A later viewport
    // change does not convert the stored stroke again.
    glGetIntegerv(GL_VIEWPORT, viewport);
    const glm::ivec4 current(viewport[0], viewport[1], viewport[2], viewport[3]);
    // Scratch of the longest stroke, converted in place of the caller's points.
    static thread_local std::array<float, 3 * MAX_POINTS> scratch;
    for (unsigned short i = 0; i < count; ++i)
    {
        const glm::vec3 p = crdrawing::strokeToDevice(points[i].x, points[i].y, current);
        scratch[3 * i] = p.x;
        scratch[3 * i + 1] = p.y;
        scratch[3 * i + 2] = p.z;
    }
    if (m_Program->binding())
    {
        glBindVertexArray(m_VertexArray);
        glBindBuffer(GL_ARRAY_BUFFER, m_VertexBuffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count) * 3 * sizeof(float),
                     count > 0 ? scratch.data() : nullptr, GL_DYNAMIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float), nullptr);
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        m_Program->releasing();
    }
    m_Count = count;
}

void CRLineRenderer::render()
{
    // binding() stands last, so the other tests return before the program is bound and leave
    // nothing to release.
    if (!m_Active || !m_Initialized || m_Count == 0 || !m_Program->binding())
        return;
    glBindVertexArray(m_VertexArray);
    glDrawArrays(GL_LINE_STRIP, 0, m_Count);
    glBindVertexArray(0);
    m_Program->releasing();
}

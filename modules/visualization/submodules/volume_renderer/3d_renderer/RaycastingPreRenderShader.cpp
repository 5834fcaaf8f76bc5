/*
 * Rasterises a box twice so that each covered pixel gets the point where its ray enters the volume
 * and the point where it leaves. Setters store their values in members and, once the program
 * exists, upload them too, so they may be called before or after initialize(). Clipping changes
 * rebuild the vertices through initDrawCube(), and resize() replaces the frame buffers. execute()
 * then runs drawFaces() once per buffer with opposite culling, and casters fetch the results
 * through getBackFBO() and getFrontFBO().
 */
#include "modules/visualization/submodules/volume_renderer/3d_renderer/RaycastingPreRenderShader.h"

#include "renderer/QManagementResource.h"
#include "renderer/felnFrameBufferObject.h"
#include "renderer/felnManagementShader.h"

#include <glm/gtc/type_ptr.hpp>

#include <iostream>
#include <stdexcept>

namespace
{
constexpr int FACE_BUFFER_INITIAL_SIZE = 400;
} // namespace

RaycastingPreRenderShader::RaycastingPreRenderShader(const float scaleFactors[4])
{
    for (int i = 0; i < 4; ++i)
        m_ScaleFactors[i] = scaleFactors[i];
}

RaycastingPreRenderShader::~RaycastingPreRenderShader()
{
    m_BackFBO.reset();
    m_FrontFBO.reset();
    m_Program.reset();
}

void RaycastingPreRenderShader::createFrameBuffers(int width, int height)
{
    // The old pair goes before the new one is made: one pair of a view's size at a time.
    m_BackFBO.reset();
    m_FrontFBO.reset();
    // The colours are coordinates, so they are stored as 32-bit floats; 8-bit channels would allow
    // only 256 positions per axis. The back buffer has its depth in a texture, the front one in a
    // plain depth buffer.
    m_BackFBO = std::make_unique<felnFrameBufferObject>(width, height, 1, felnFrameBufferObject::DEPTH_TEXTURE,
                                                        GL_TEXTURE_2D, GL_RGBA32F);
    m_FrontFBO = std::make_unique<felnFrameBufferObject>(width, height, 1, felnFrameBufferObject::DEPTH_BUFFER,
                                                         GL_TEXTURE_2D, GL_RGBA32F);
}

void RaycastingPreRenderShader::initialize()
{
    // The flag is set only after a successful link. A call after a failed link therefore repeats
    // the whole set-up, while a call after success leaves resized frame buffers alone.
    if (m_Initialized)
        return;
    createFrameBuffers(FACE_BUFFER_INITIAL_SIZE, FACE_BUFFER_INITIAL_SIZE);
    m_Program = std::make_unique<felnManagementShader>();
    bool linked = false;
    {
        QManagementResource vertex;
        QManagementResource fragment;
        m_Program->setShader(vertex.compileResourceFileShader(QManagementResource::VERTEX, ":/position_is_color_vert"));
        m_Program->setShader(
            fragment.compileResourceFileShader(QManagementResource::FRAGMENT, ":/position_is_color_frag"));
        linked = m_Program->linkingForPass("RaycastingPreRenderShader");
    }
    // Reported; the pass stays uninitialised and draws nothing (its frame
    // buffers exist, so the casters can still bind them).
    if (!linked)
        return;
    if (m_Program->binding())
    {
        m_MVPLocation = glGetUniformLocation(m_Program->getProgram(), "mvp_matrix");
        m_ScaleFactorsLocation = glGetUniformLocation(m_Program->getProgram(), "scaleFactors");
        // Uploads the matrix and factors stored so far, including those set before there was a
        // program to receive them.
        glUniformMatrix4fv(m_MVPLocation, 1, GL_FALSE, glm::value_ptr(m_MVP));
        glUniform4fv(m_ScaleFactorsLocation, 1, m_ScaleFactors);
        m_Program->releasing();
    }
    m_VertexArray = GLVertexArray::make();
    m_VertexBuffer = GLBuffer::make();
    m_IndexBuffer = GLBuffer::make();
    m_Initialized = true;
    m_GeometryChanged = true;
    initDrawCube();
}

void RaycastingPreRenderShader::initDrawCube()
{
    const float x0 = m_XMin, x1 = m_XMax, y0 = m_YMin, y1 = m_YMax, zn = m_ZNear, zf = m_ZFar;
    // Six faces of four vertices, each wound counter-clockwise seen from
    // outside when x1 > x0, y1 > y0 and zn > zf.
    const glm::vec3 vertices[24] = {
        {x0, y0, zf}, {x0, y0, zn}, {x0, y1, zn}, {x0, y1, zf}, // x = x0
        {x0, y1, zn}, {x0, y0, zn}, {x1, y0, zn}, {x1, y1, zn}, // z = near
        {x1, y1, zf}, {x1, y1, zn}, {x1, y0, zn}, {x1, y0, zf}, // x = x1
        {x1, y1, zf}, {x1, y0, zf}, {x0, y0, zf}, {x0, y1, zf}, // z = far
        {x0, y0, zf}, {x1, y0, zf}, {x1, y0, zn}, {x0, y0, zn}, // y = y0
        {x0, y1, zf}, {x0, y1, zn}, {x1, y1, zn}, {x1, y1, zf}, // y = y1
    };
    for (int i = 0; i < 24; ++i)
        m_Vertices[i] = vertices[i];
    if (!m_GeometryChanged)
        return;
    m_GeometryChanged = false;
    if (m_BuffersCreated)
    {
        glBindBuffer(GL_ARRAY_BUFFER, m_VertexBuffer);
        // The number and order of vertices are fixed, so a new box only overwrites these
        // positions; the index buffer and vertex array stay valid.
        glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof(m_Vertices), m_Vertices);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return;
    }
    GLushort indices[24];
    // Corners are not shared between faces, so the indices simply count up and face k owns 4k to
    // 4k + 3.
    for (GLushort i = 0; i < 24; ++i)
        indices[i] = i;
    // Bound before the rest so that it records the index buffer and the attribute layout;
    // drawFaces() then has only this object to bind.
    glBindVertexArray(m_VertexArray);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_IndexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(indices), indices, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, m_VertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(m_Vertices), m_Vertices, GL_DYNAMIC_DRAW);
    const GLint position = glGetAttribLocation(m_Program->getProgram(), "position");
    if (position >= 0)
    {
        glEnableVertexAttribArray(position);
        glVertexAttribPointer(position, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    }
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    m_BuffersCreated = true;
}

// Each minimum should be below its maximum and zNear above zFar. Reversing a single pair mirrors
// the box, which flips every winding and so exchanges the faces that the two culling passes keep.
void RaycastingPreRenderShader::setClippingValues(float xMin, float xMax, float yMin, float yMax, float zNear,
                                                  float zFar)
{
    m_XMin = xMin;
    m_XMax = xMax;
    m_YMin = yMin;
    m_YMax = yMax;
    m_ZNear = zNear;
    m_ZFar = zFar;
    m_GeometryChanged = true;
    // The values are already stored at this point, so a call that comes too early still shapes the
    // cube that initialize() builds.
    if (!m_Initialized)
    {
        std::cerr << "RaycastingPreRenderShader::setClippingValues -->> Object not initialized!" << std::endl;
        return;
    }
    initDrawCube();
}

void RaycastingPreRenderShader::getClippingValues(float out[6]) const
{
    // The y pair comes out larger value first, the reverse of what setClippingValues() takes, so
    // out[2] and out[3] must be exchanged before they are passed back.
    out[0] = m_XMin;
    out[1] = m_XMax;
    out[2] = m_YMax;
    out[3] = m_YMin;
    out[4] = m_ZNear;
    out[5] = m_ZFar;
}

void RaycastingPreRenderShader::setScaleFactors(const float factors[4])
{
    for (int i = 0; i < 4; ++i)
        m_ScaleFactors[i] = factors[i];
    // A uniform upload goes to the bound program, hence the short binding. With no program yet,
    // the stored factors wait for initialize().
    if (m_Program != nullptr && m_Program->binding())
    {
        glUniform4fv(m_ScaleFactorsLocation, 1, m_ScaleFactors);
        m_Program->releasing();
    }
}

void RaycastingPreRenderShader::setMVP(const glm::mat4& mvp)
{
    m_MVP = mvp;
    if (m_Program != nullptr && m_Program->binding())
    {
        glUniformMatrix4fv(m_MVPLocation, 1, GL_FALSE, glm::value_ptr(m_MVP));
        m_Program->releasing();
    }
}

void RaycastingPreRenderShader::resize(int width, int height)
{
    // drawFaces() derives its viewport from these members, while the buffers use the scaled size;
    // with a factor of 1 the two agree.
    m_Width = width;
    m_Height = height;
    createFrameBuffers(static_cast<int>(width * m_FBOSizeFactor), static_cast<int>(height * m_FBOSizeFactor));
}

void RaycastingPreRenderShader::drawFaces(felnFrameBufferObject* target)
{
    // A frame buffer that could not be made has been reported; nothing is
    // drawn in its place.
    if (!target->binding())
        return;
    // Pixels that the box does not cover keep this same colour in both buffers, so their entry and
    // exit points are equal.
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The square has the shorter side and is centred along the longer one: a view of 800 x 600
    // gives x = 100, y = 0 and side 600. Both sizes are 0 until resize() is called, which makes
    // the viewport empty.
    if (m_Width < m_Height)
        glViewport(0, (m_Height - m_Width) / 2, m_Width, m_Width);
    else
        glViewport((m_Width - m_Height) / 2, 0, m_Height, m_Height);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (m_Program->binding())
    {
        glBindVertexArray(m_VertexArray);
        // Each face is a fan of its own, as a single fan would join them all to vertex 0. The
        // offset is in bytes: face 2 starts at 2 * 4 * 2 = 16, which is index 8, the x = x1 side.
        for (int face = 0; face < 6; ++face)
            glDrawElements(GL_TRIANGLE_FAN, 4, GL_UNSIGNED_SHORT,
                           reinterpret_cast<const void*>(face * 4 * sizeof(GLushort)));
        glBindVertexArray(0);
        m_Program->releasing();
    }
    target->releasing();
}

void RaycastingPreRenderShader::execute()
{
    if (!m_Initialized)
        return;
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    // Culling front faces leaves the far side of the box, where rays exit; the second pass culls
    // back faces and keeps the entries.
    glCullFace(GL_FRONT);
    drawFaces(m_BackFBO.get());
    glCullFace(GL_BACK);
    drawFaces(m_FrontFBO.get());
    glDisable(GL_DEPTH_TEST);
}

void RaycastingPreRenderShader::releaseFrameBuffers()
{
    m_BackFBO.reset();
    m_FrontFBO.reset();
}

// The pointer is only lent: the next resize() or releaseFrameBuffers() deletes the object, so
// fetch it anew for each use.
felnFrameBufferObject* RaycastingPreRenderShader::getBackFBO()
{
    if (m_BackFBO == nullptr)
        throw std::runtime_error("RaycastingPreRenderShader::getBackFBO -->> Object not initialized!");
    return m_BackFBO.get();
}

felnFrameBufferObject* RaycastingPreRenderShader::getFrontFBO()
{
    if (m_FrontFBO == nullptr)
        throw std::runtime_error("RaycastingPreRenderShader::getFrontFBO -->> Object not initialized!");
    return m_FrontFBO.get();
}

/*
 * Draws two line segments in a 2D view, the plane's trace and its tick, from four points in one
 * small vertex buffer. setCoordinates() and setMVPMatrix() only store values; render() makes the
 * GL objects on first use, uploads the current points and matrix and draws. The setters therefore
 * need no current context, while initialize(), an enabled render() and the destructor of an
 * initialised object do.
 */
#include "modules/visualization/submodules/MPR/MPRRenderer2D.h"

#include "renderer/QManagementResource.h"
#include "renderer/felnManagementShader.h"

namespace
{
constexpr GLsizeiptr VERTEX_BYTES = 4 * 3 * sizeof(float);
} // namespace

MPRRenderer2D::MPRRenderer2D(View view) : m_View(view)
{
    // Starting points until setCoordinates() replaces them: 0 and 1 are the ends of the trace, 2
    // its centre and 3 the tip of the tick. The sagittal view takes the default branch.
    switch (view)
    {
    case AXIAL:
        m_Color = glm::vec4(1.0f, 0.0f, 1.0f, 1.0f);
        m_Points[0] = glm::vec3(-1.0f, 0.0f, 0.0f);
        m_Points[1] = glm::vec3(1.0f, 0.0f, 0.0f);
        m_Points[3] = glm::vec3(0.0f, 0.14142136f, 0.0f);
        break;
    case CORONAL:
        m_Color = glm::vec4(0.0f, 0.0f, 1.0f, 1.0f);
        m_Points[0] = glm::vec3(-1.0f, 0.0f, 0.0f);
        m_Points[1] = glm::vec3(1.0f, 0.0f, 0.0f);
        m_Points[3] = glm::vec3(0.0f, 0.14142136f, 0.0f);
        break;
    default:
        m_Color = glm::vec4(0.0f, 1.0f, 1.0f, 1.0f);
        m_Points[0] = glm::vec3(-0.70710677f, 0.70710677f, 0.0f);
        m_Points[1] = glm::vec3(0.70710677f, -0.70710677f, 0.0f);
        m_Points[3] = glm::vec3(0.14142136f, 0.14142136f, 0.0f);
        break;
    }
    m_Points[2] = glm::vec3(0.0f);
}

MPRRenderer2D::~MPRRenderer2D()
{
    // Nothing was created on the GL side before initialize(), so no context is needed in that
    // case.
    if (!m_Initialized)
        return;
    m_IndexBuffer.reset();
    m_VertexBuffer.reset();
    m_VertexArray.reset();
}

void MPRRenderer2D::initialize()
{
    if (m_Initialized)
        return;
    m_VertexArray = GLVertexArray::make();
    m_VertexBuffer = GLBuffer::make();
    m_IndexBuffer = GLBuffer::make();

    // Shared by the pass of every 2D view: render() sets both uniforms.
    m_Program = felnManagementShader::sharedForPass("MPRRenderer2D", ":/line_vert", ":/line_frag");

    glBindVertexArray(m_VertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, m_VertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, VERTEX_BYTES, &m_Points[0].x, GL_DYNAMIC_DRAW);
    // A location of -1 means the linked program has no active "position" attribute; cast to
    // unsigned it would be an invalid index, so the set-up is skipped.
    const GLint position = glGetAttribLocation(m_Program->getProgram(), "position");
    if (position >= 0)
    {
        glEnableVertexAttribArray(static_cast<GLuint>(position));
        glVertexAttribPointer(static_cast<GLuint>(position), 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float), nullptr);
    }
    // GL_LINES reads the indices in pairs: 0-1 is the trace, 2-3 the tick.
    const GLushort indices[4] = {0, 1, 2, 3};
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_IndexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(indices), indices, GL_STATIC_DRAW);
    // The vertex array records the element buffer binding, so it is unbound while the index buffer
    // is still attached. The GL_ARRAY_BUFFER binding is not part of it and can be cleared
    // afterwards.
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    m_Initialized = true;
}

void MPRRenderer2D::render()
{
    if (!m_Enabled)
        return;
    initialize();
    if (!m_Program->binding())
        return;
    const GLuint program = m_Program->getProgram();
    // glUniform calls act on the program in use, so they have to stay between binding() and
    // releasing().
    glUniformMatrix4fv(glGetUniformLocation(program, "mvp_matrix"), 1, GL_FALSE, &m_MVP[0][0]);
    glBindBuffer(GL_ARRAY_BUFFER, m_VertexBuffer);
    // Rewrites all 48 bytes, four points of three floats, at each draw; the size must match what
    // initialize() allocated, as glBufferSubData cannot grow a buffer.
    glBufferSubData(GL_ARRAY_BUFFER, 0, VERTEX_BYTES, &m_Points[0].x);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(m_VertexArray);
    glUniform4f(glGetUniformLocation(program, "color"), m_Color.r, m_Color.g, m_Color.b, m_Color.a);
    glDrawElements(GL_LINES, 4, GL_UNSIGNED_SHORT, nullptr);
    glBindVertexArray(0);
    m_Program->releasing();
}

void MPRRenderer2D::viewportChanged(int x, int y, int width, int height)
{
    m_Viewport[0] = x;
    m_Viewport[1] = y;
    m_Viewport[2] = width;
    m_Viewport[3] = height;
}

void MPRRenderer2D::setCoordinates(const glm::vec3& p1, const glm::vec3& p2, const glm::vec3& centre,
                                   const glm::vec3& tick)
{
    m_Points[0] = p1;
    m_Points[1] = p2;
    m_Points[2] = centre;
    m_Points[3] = tick;
}

void MPRRenderer2D::getCoordinates(glm::vec3& p1, glm::vec3& p2, glm::vec3& centre, glm::vec3& tick) const
{
    p1 = m_Points[0];
    p2 = m_Points[1];
    centre = m_Points[2];
    tick = m_Points[3];
}

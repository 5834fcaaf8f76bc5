/*
 * Draws one textured quad for a 2D slice view, with setters that may run without the right GL
 * context. The setters only store values and raise flags; draw() later uploads what changed, binds
 * the program, lets the subclass bind its textures and issues the quad. Both render() and
 * renderInCurrentViewport() end in draw(), differing in the matrix they pass and the viewport they
 * use. Until initialize() has succeeded, draw() returns at once, but values stored earlier are
 * kept and go up during initialize().
 */
#include "modules/visualization/submodules/volume_renderer/BaseSliceRenderer.h"

#include "renderer/QManagementResource.h"
#include "renderer/felnManagementShader.h"

#include <glm/gtc/type_ptr.hpp>

#include <iostream>
#include <stdexcept>

namespace
{
// A vertex is three position floats followed by three texture floats: 24 bytes, so 96 for the
// quad. The attribute pointers and uploadVertices() both rely on this layout.
constexpr GLsizei VERTEX_BYTES = 6 * sizeof(float);
constexpr GLsizeiptr QUAD_BYTES = 4 * VERTEX_BYTES;
} // namespace

BaseSliceRenderer::BaseSliceRenderer() = default;

BaseSliceRenderer::~BaseSliceRenderer()
{
    // The program goes first, before the quad's objects, as the view's context is current.
    m_Program.reset();
}

void BaseSliceRenderer::uploadVertices()
{
    float data[24];
    for (int i = 0; i < 4; ++i)
    {
        for (int c = 0; c < 3; ++c)
        {
            // Corner i starts at float 6 * i: corner 2 has its position in 12 to 14 and its
            // texture coordinate in 15 to 17.
            data[6 * i + c] = m_Positions[i][c];
            data[6 * i + 3 + c] = m_TexCoords[i][c];
        }
    }
    glBindVertexArray(m_VertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, m_VertexBuffer);
    glBufferSubData(GL_ARRAY_BUFFER, 0, QUAD_BYTES, data);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
}

void BaseSliceRenderer::initialize()
{
    if (m_Initialized)
        return;
    if (m_Program == nullptr)
        m_Program = std::make_unique<felnManagementShader>();
    bool linked = false;
    {
        QManagementResource vertex;
        QManagementResource fragment;
        m_Program->setShader(vertex.compileResourceFileShader(QManagementResource::VERTEX, m_VertexShaderPath));
        m_Program->setShader(fragment.compileResourceFileShader(QManagementResource::FRAGMENT, m_FragmentShaderPath));
        linked = m_Program->linkingForPass("BaseSliceRenderer");
    }
    // A program that did not link has been reported: the pass stays
    // uninitialised and draws nothing.
    if (!linked)
    {
        // With the program dropped, a later initialize() starts again from a new one.
        m_Program.reset();
        return;
    }
    const GLuint program = m_Program->getProgram();
    if (m_Program->binding())
    {
        glUniformMatrix4fv(glGetUniformLocation(program, "mvp_matrix"), 1, GL_FALSE, glm::value_ptr(m_MVP));
        // Recording the uploaded matrix lets draw() skip the uniform while the matrix stays the
        // same.
        m_UploadedMVP = m_MVP;
        m_Program->releasing();
    }

    m_VertexArray = GLVertexArray::make();
    m_VertexBuffer = GLBuffer::make();
    m_IndexBuffer = GLBuffer::make();
    glBindVertexArray(m_VertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, m_VertexBuffer);
    // This only allocates the store; glBufferSubData in uploadVertices() needs it to exist at full
    // size.
    glBufferData(GL_ARRAY_BUFFER, QUAD_BYTES, nullptr, GL_DYNAMIC_DRAW);
    const GLint position = glGetAttribLocation(program, "position");
    const GLint texCoord = glGetAttribLocation(program, "texCoord");
    // The location is -1 when the linked program has no such active attribute, and it must not be
    // used as an index then.
    if (position >= 0)
    {
        glEnableVertexAttribArray(position);
        glVertexAttribPointer(position, 3, GL_FLOAT, GL_FALSE, VERTEX_BYTES, nullptr);
    }
    if (texCoord >= 0)
    {
        glEnableVertexAttribArray(texCoord);
        glVertexAttribPointer(texCoord, 3, GL_FLOAT, GL_FALSE, VERTEX_BYTES,
                              reinterpret_cast<const void*>(3 * sizeof(float)));
    }
    const GLushort indices[4] = {0, 1, 2, 3};
    // The vertex array records the index buffer binding, so this is bound while the array is bound
    // and unbound only after it; the other order would strip the indices from the array.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_IndexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(indices), indices, GL_STATIC_DRAW);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    uploadVertices();
    m_Initialized = true;
}

void BaseSliceRenderer::resize(int width, int height)
{
    m_ViewWidth = width;
    m_ViewHeight = height;
}

void BaseSliceRenderer::viewportChanged(int x, int y, int width, int height)
{
    m_SquareX = x;
    m_SquareY = y;
    // A side of 0 marks a viewport that is not square, which sends render() to the current
    // viewport instead.
    m_SquareSide = width == height ? width : 0;
}

void BaseSliceRenderer::render()
{
    if (m_ViewWidth <= 0 || m_ViewHeight <= 0 || m_SquareSide <= 0)
    {
        renderInCurrentViewport();
        return;
    }
    // The whole view as viewport, with the square's pixels where the square
    // viewport put them: view NDC = square NDC x side / size + the shift of
    // the square's centre from the view's centre.
    const float w = float(m_ViewWidth), h = float(m_ViewHeight), side = float(m_SquareSide);
    glm::mat4 squareToView(1.0f);
    // For a view of 800 x 600 and a square of side 600 at x = 0, the x scale is 0.75 and the x
    // shift 600 / 800 - 1 = -0.25, so the square's edges -1 and 1 land on -1 and 0.5, pixels 0 and
    // 600.
    squareToView[0][0] = side / w;
    squareToView[1][1] = side / h;
    squareToView[3][0] = (side + 2.0f * float(m_SquareX)) / w - 1.0f;
    squareToView[3][1] = (side + 2.0f * float(m_SquareY)) / h - 1.0f;
    GLint previous[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, previous);
    glViewport(0, 0, m_ViewWidth, m_ViewHeight);
    draw(squareToView * m_MVP);
    glViewport(previous[0], previous[1], previous[2], previous[3]);
}

void BaseSliceRenderer::renderInCurrentViewport()
{
    draw(m_MVP);
}

void BaseSliceRenderer::draw(const glm::mat4& mvp)
{
    if (!m_Initialized)
        return;
    if (m_VerticesChanged)
    {
        // The upload leaves no vertex array bound, so it has to come before the array is bound for
        // drawing.
        uploadVertices();
        m_VerticesChanged = false;
    }
    if (!m_Program->binding())
        return;
    // The comparison is needed besides the flag because the two render methods pass different
    // matrices for the same m_MVP. If binding failed above, the flag stays set for the next draw.
    if (m_MVPChanged || mvp != m_UploadedMVP)
    {
        glUniformMatrix4fv(glGetUniformLocation(m_Program->getProgram(), "mvp_matrix"), 1, GL_FALSE,
                           glm::value_ptr(mvp));
        m_UploadedMVP = mvp;
        m_MVPChanged = false;
    }
    // Sampler uniforms go to the bound program, so this call belongs between binding() and
    // releasing().
    configureTextureUnits();
    glBindVertexArray(m_VertexArray);
    // The fan makes triangles 0, 1, 2 and 0, 2, 3, so the corners must be given in order around
    // the quad.
    glDrawElements(GL_TRIANGLE_FAN, 4, GL_UNSIGNED_SHORT, nullptr);
    glBindVertexArray(0);
    m_Program->releasing();
}

void BaseSliceRenderer::setMVPMatrix(const glm::mat4& mvp)
{
    m_MVP = mvp;
    if (!m_Initialized)
    {
        std::cerr << "BaseSliceRenderer::setMVPMatrix -->> Object not initialized!" << std::endl;
        return;
    }
    m_MVPChanged = true;
}

void BaseSliceRenderer::setPlanePos(glm::vec3& p0, glm::vec3& p1, glm::vec3& p2, glm::vec3& p3)
{
    m_Positions[0] = p0;
    m_Positions[1] = p1;
    m_Positions[2] = p2;
    m_Positions[3] = p3;
    if (!m_Initialized)
    {
        std::cerr << "BaseSliceRenderer::setPlanePos -->> Object not initialized!" << std::endl;
        return;
    }
    // Positions and texture coordinates share one buffer and one flag, so changing either uploads
    // all four corners again, once per draw however many setters ran.
    m_VerticesChanged = true;
}

void BaseSliceRenderer::setPlaneTex(glm::vec3& t0, glm::vec3& t1, glm::vec3& t2, glm::vec3& t3)
{
    m_TexCoords[0] = t0;
    m_TexCoords[1] = t1;
    m_TexCoords[2] = t2;
    m_TexCoords[3] = t3;
    if (!m_Initialized)
    {
        std::cerr << "BaseSliceRenderer::setPlaneTex -->> Object not initialized!" << std::endl;
        return;
    }
    m_VerticesChanged = true;
}

felnManagementShader* BaseSliceRenderer::getSliceShaderProgram()
{
    if (!m_Initialized)
        throw std::runtime_error("BaseSliceRenderer::getSliceShader -->> Object not initialized!");
    // The renderer keeps ownership; the pointer is valid only as long as the renderer.
    return m_Program.get();
}

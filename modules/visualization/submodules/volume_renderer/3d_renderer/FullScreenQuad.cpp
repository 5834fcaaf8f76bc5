/*
 * Provides the quad and program set-up shared by passes that draw one texture over the viewport.
 * buildQuadProgram() compiles and links, sets the sampler, then lets uploadQuad() fill the
 * caller's buffers to suit the program's attribute locations. The caller owns all the objects and
 * hands them back to deleteQuad().
 */
#include "modules/visualization/submodules/volume_renderer/3d_renderer/FullScreenQuad.h"

#include "renderer/QManagementResource.h"
#include "renderer/felnManagementShader.h"

namespace felnVolumeQuad
{
std::unique_ptr<felnManagementShader> buildQuadProgram(const char* passName, const char* vertexResource,
                                                      const char* fragmentResource, const char* sampler,
                                                      GLVertexArray& vertexArray, GLBuffer& vertexBuffer,
                                                      GLBuffer& indexBuffer)
{
    auto program = std::make_unique<felnManagementShader>();
    bool linked = false;
    {
        QManagementResource vertex;
        QManagementResource fragment;
        program->setShader(vertex.compileResourceFileShader(QManagementResource::VERTEX, vertexResource));
        program->setShader(fragment.compileResourceFileShader(QManagementResource::FRAGMENT, fragmentResource));
        linked = program->linkingForPass(passName);
    }
    // Leaving here keeps uploadQuad() from running, so the caller's vertex array and buffers stay
    // as they were.
    if (!linked)
        return nullptr;
    const GLuint id = program->getProgram();
    if (program->binding())
    {
        glUniform1i(glGetUniformLocation(id, sampler), 0);
        program->releasing();
    }
    uploadQuad(id, "texCoord", vertexArray, vertexBuffer, indexBuffer);
    return program;
}

void uploadQuad(GLuint program, const char* texCoordAttribute, GLVertexArray& vertexArray, GLBuffer& vertexBuffer,
                GLBuffer& indexBuffer)
{
    // Each vertex is x, y, u, v: floats 8 to 11 put corner (1, 1) at texture (1, 1). The corners
    // run round the square, so a fan over four indices gives triangles 0-1-2 and 0-2-3.
    const float quad[16] = {-1, -1, 0, 0, 1, -1, 1, 0, 1, 1, 1, 1, -1, 1, 0, 1};
    const GLushort indices[4] = {0, 1, 2, 3};
    if (vertexArray == 0)
        vertexArray = GLVertexArray::make();
    if (vertexBuffer == 0)
        vertexBuffer = GLBuffer::make();
    if (indexBuffer == 0)
        indexBuffer = GLBuffer::make();
    glBindVertexArray(vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
    const GLint position = glGetAttribLocation(program, "position");
    const GLint texCoord = glGetAttribLocation(program, texCoordAttribute);
    // The location is -1 when the program has no such active input, which must not be passed on as
    // an unsigned index.
    if (position >= 0)
    {
        glEnableVertexAttribArray(position);
        glVertexAttribPointer(position, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
    }
    if (texCoord >= 0)
    {
        glEnableVertexAttribArray(texCoord);
        glVertexAttribPointer(texCoord, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float),
                              reinterpret_cast<const void*>(2 * sizeof(float)));
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(indices), indices, GL_STATIC_DRAW);
    // The vertex array is unbound first because it records the index buffer binding; clearing that
    // binding earlier would leave glDrawElements without indices.
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void deleteQuad(std::unique_ptr<felnManagementShader>& program, GLVertexArray& vertexArray, GLBuffer& vertexBuffer,
                GLBuffer& indexBuffer)
{
    program.reset();
    vertexArray.reset();
    vertexBuffer.reset();
    indexBuffer.reset();
}
} // namespace felnVolumeQuad

#pragma once

// A pass that fills its viewport with one colour, and pixel read-back helpers.

#include <GL/glew.h>
#include "renderer/felnManagementShader.h"
#include "renderer/GLObject.h"
#include "renderer/QManagementResource.h"
#include "renderer/SubRendererBase.h"

#include <glm/vec4.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace gltest
{
/// Builds a program from two resources; fails the test when it does not link.
inline std::unique_ptr<felnManagementShader> buildProgram(const std::string& vertex, const std::string& fragment)
{
    auto program = std::make_unique<felnManagementShader>();
    QManagementResource vertexStage, fragmentStage;
    program->setShader(vertexStage.compileResourceFileShader(QManagementResource::VERTEX, vertex));
    program->setShader(fragmentStage.compileResourceFileShader(QManagementResource::FRAGMENT, fragment));
    EXPECT_TRUE(program->linking()) << vertex << " + " << fragment;
    return program;
}

/// Draws one viewport-covering triangle with `program` bound.
inline void drawFullViewport()
{
    const GLVertexArray vertexArray = GLVertexArray::make();
    glBindVertexArray(vertexArray);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
}

/// Fills the current viewport with `colour`; optionally leaves the viewport
/// changed to `leaveViewport` after drawing, as a careless pass would.
class FillPass : public SubRendererBase
{
public:
    explicit FillPass(glm::vec4 colour) : m_Colour(colour) {}
    void initialize() override { m_Program = buildProgram(":/test_fill_vert", ":/test_fill_frag"); }
    void render() override
    {
        ++frames;
        glGetIntegerv(GL_VIEWPORT, &viewportAtRender.x);
        if (!m_Program->binding())
            return;
        glUniform4f(glGetUniformLocation(m_Program->getProgram(), "fill_colour"), m_Colour.r, m_Colour.g,
                    m_Colour.b, m_Colour.a);
        drawFullViewport();
        m_Program->releasing();
        if (leaveViewport.z > 0)
            glViewport(leaveViewport.x, leaveViewport.y, leaveViewport.z, leaveViewport.w);
    }
    void resize(int, int) override {}
    void viewportChanged(int x, int y, int w, int h) override { viewportGiven = glm::ivec4(x, y, w, h); }

    int frames = 0;
    glm::ivec4 viewportAtRender{-1};
    glm::ivec4 viewportGiven{-1};
    glm::ivec4 leaveViewport{0};

private:
    glm::vec4 m_Colour;
    std::unique_ptr<felnManagementShader> m_Program;
};

/// RGBA floats of pixel (x, y), rows counted from the bottom.
inline glm::vec4 pixelAt(const float* pixels, int width, int x, int y)
{
    const float* p = pixels + 4 * (std::size_t(y) * width + x);
    return glm::vec4(p[0], p[1], p[2], p[3]);
}
} // namespace gltest

#include "renderer/HeldDrawBatches.h"

#include <GL/glew.h>

#include "renderer/ShareGroupObjects.h"

#include <malloc.h>

#include <chrono>


namespace
{
/// One pixel that takes the rasterizer a while: a loop whose result is the
/// colour, so that no compiler can drop it.
const char* const kBusyVertex = "#version 330 core\n"
                                "void main() {\n"
                                "    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);\n"
                                "    gl_Position = vec4(p, 0.0, 1.0);\n"
                                "}\n";
const char* const kBusyFragment = "#version 330 core\n"
                                  "uniform int iterations;\n"
                                  "out vec4 colour;\n"
                                  "void main() {\n"
                                  "    float v = 0.25;\n"
                                  "    for (int i = 0; i < iterations; ++i)\n"
                                  "        v = fract(v * 1.618034 + 0.1);\n"
                                  "    colour = vec4(v);\n"
                                  "}\n";

GLuint compileBusyProgram()
{
    auto stage = [](GLenum type, const char* source) {
        const GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        return shader;
    };
    const GLuint vertex = stage(GL_VERTEX_SHADER, kBusyVertex);
    const GLuint fragment = stage(GL_FRAGMENT_SHADER, kBusyFragment);
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE)
    {
        glDeleteProgram(program);
        return 0;
    }
    return program;
}
} // namespace

class HeldDrawBatches::Program
{
public:
    explicit Program(GLuint name) : m_Name(name) {}
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    /// The last holder lets go with a context of the group current.
    ~Program()
    {
        if (m_Name != 0)
            glDeleteProgram(m_Name);
    }
    GLuint name() const { return m_Name; }

private:
    GLuint m_Name;
};

namespace
{
/// The busy program of the share group of the current context: linked the
/// first time one is asked for in that group, kept by weak reference only.
std::shared_ptr<HeldDrawBatches::Program> sharedBusyProgram()
{
    static std::map<std::pair<const void*, int>, std::weak_ptr<HeldDrawBatches::Program>> programs;
    return sharedInCurrentGroup(programs, 0, []() -> std::shared_ptr<HeldDrawBatches::Program> {
        const GLuint name = compileBusyProgram();
        return name != 0 ? std::make_shared<HeldDrawBatches::Program>(name) : nullptr;
    });
}
} // namespace

unsigned int HeldDrawBatches::programName() const { return m_Program ? m_Program->name() : 0u; }

std::size_t HeldDrawBatches::heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

HeldDrawBatches::NewBatchWatch::NewBatchWatch() { read(); }

void HeldDrawBatches::NewBatchWatch::read()
{
    const auto start = std::chrono::steady_clock::now();
    m_Last = heapInUse();
    m_SpentMilliseconds +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (m_SpentMilliseconds > 4.0)
        m_Watching = false;
}

bool HeldDrawBatches::NewBatchWatch::frameTookNewBatch()
{
    if (!m_Watching)
        return false;
    const std::size_t before = m_Last;
    read();
    return m_Last >= before + kNewBatchBytes;
}

void HeldDrawBatches::reuseAll(int maxBatches)
{
    m_LastFrames = 0;
    m_LastEndedOnNewBatch = false;
    if (!m_Program)
        m_Program = sharedBusyProgram();
    if (!m_Program || maxBatches < 1)
        return;
    const GLuint busyProgram = m_Program->name();
    GLint program = 0, vertexArray = 0, viewport[4] = {0, 0, 0, 0}, scissorBox[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_SCISSOR_BOX, scissorBox);
    GLboolean colourMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    glGetBooleanv(GL_COLOR_WRITEMASK, colourMask);
    const GLenum capabilities[] = {GL_DEPTH_TEST, GL_BLEND, GL_STENCIL_TEST, GL_CULL_FACE, GL_SCISSOR_TEST};
    GLboolean enabled[5];
    for (int i = 0; i < 5; ++i)
    {
        enabled[i] = glIsEnabled(capabilities[i]);
        glDisable(capabilities[i]);
    }
    // One pixel, whatever the size of the frame buffer bound.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 1, 1);
    glViewport(0, 0, 1, 1);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    GLuint triangle = 0;
    glGenVertexArrays(1, &triangle);
    glBindVertexArray(triangle);
    glUseProgram(busyProgram);
    const GLint iterationsLocation = glGetUniformLocation(busyProgram, "iterations");
    // Busy long enough when its fence is still unsignalled once the last
    // frame behind it is sent; else again with a longer loop. While it runs
    // no frame behind it can be done, so each takes a batch of its own: the
    // free ones in turn, then a new one.
    GLint iterations = 1 << 16;
    for (int attempt = 0; attempt < 4; ++attempt, iterations *= 8)
    {
        glUniform1i(iterationsLocation, iterations);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        const GLsync busy = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        glFlush();
        bool newBatch = false;
        int frame = 1;
        NewBatchWatch watch;
        for (; frame < maxBatches && !newBatch; ++frame)
        {
            glClear(GL_COLOR_BUFFER_BIT);
            glFlush();
            newBatch = watch.frameTookNewBatch();
        }
        const GLenum state = glClientWaitSync(busy, 0, 0);
        glDeleteSync(busy);
        glFinish();
        m_LastFrames = frame - 1;
        m_LastEndedOnNewBatch = newBatch;
        if (state == GL_TIMEOUT_EXPIRED)
            break;
    }
    glUseProgram(static_cast<GLuint>(program));
    glBindVertexArray(static_cast<GLuint>(vertexArray));
    glDeleteVertexArrays(1, &triangle);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glScissor(scissorBox[0], scissorBox[1], scissorBox[2], scissorBox[3]);
    glColorMask(colourMask[0], colourMask[1], colourMask[2], colourMask[3]);
    for (int i = 0; i < 5; ++i)
    {
        if (enabled[i] == GL_TRUE)
            glEnable(capabilities[i]);
        else
            glDisable(capabilities[i]);
    }
}

void HeldDrawBatches::release() { m_Program.reset(); }

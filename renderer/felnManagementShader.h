#pragma once

#include <GL/glew.h>

/// Owns one GLSL program object: attach compiled stages, link once, bind
/// around drawing. Uniform and attribute locations are looked up by the
/// passes through getProgram(). Create and destroy it with a context current.
class felnManagementShader
{
public:
    felnManagementShader();
    ~felnManagementShader();

    felnManagementShader(const felnManagementShader&) = delete;
    felnManagementShader& operator=(const felnManagementShader&) = delete;

    void setShader(GLuint shader);
    /// Links; on failure prints the program log and returns false.
    bool linking();
    /// Makes the program current when it is linked; otherwise changes nothing.
    bool binding();
    void releasing();
    GLuint getProgram() const { return m_Program; }

private:
    GLuint m_Program;
    GLint m_LinkStatus = 0;
};

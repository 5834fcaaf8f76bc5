#pragma once

#include "renderer/GLObject.h"

#include <GL/glew.h>

#include <string>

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
    /// linking() for a drawing pass: a failure is also reported once to the
    /// user (FailureReport) as a view that cannot draw, naming `passName` and
    /// the program's stage resources. The pass then stays uninitialised.
    bool linkingForPass(const std::string& passName);
    /// Makes the program current when it is linked; otherwise changes nothing.
    bool binding();
    void releasing();
    GLuint getProgram() const { return m_Program; }
    /// The resource names of the attached stages, quoted and separated by spaces.
    std::string stageResources() const;

private:
    GLProgram m_Program;
    GLint m_LinkStatus = 0;
};

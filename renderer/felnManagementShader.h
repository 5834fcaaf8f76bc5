#pragma once

#include "renderer/GLObject.h"

#include <GL/glew.h>

#include <memory>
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
    /// The program of these two stage resources for a pass drawing in any
    /// view: linked (linkingForPass(passName)) the first time one is asked for
    /// in the share group of the current context, then shared while a pass
    /// holds it. Each pass sets every uniform it uses before it draws. (Each
    /// program linked costs the GL implementation about a megabyte, and every
    /// view of every tab linked its own copy.)
    static std::shared_ptr<felnManagementShader> sharedForPass(const std::string& passName,
                                                               const std::string& vertexResource,
                                                               const std::string& fragmentResource);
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

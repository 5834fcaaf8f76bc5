#pragma once

#include "renderer/GLObject.h"

#include <GL/glew.h>

#include <string>

/// Reads one GLSL stage from a Qt resource (":/<name>_vert", "_frag", ...) and
/// compiles it. A compile error is fatal: the stage, the resource name, the
/// driver's log and the source go to standard error and the process ends
/// with status 1. One loader per stage; it deletes its shader object when
/// destroyed (an attached stage keeps working in its program).
class QManagementResource
{
public:
    enum TypeOfShader
    {
        VERTEX = GL_VERTEX_SHADER,
        FRAGMENT = GL_FRAGMENT_SHADER,
        GEOMETRY = GL_GEOMETRY_SHADER,
        TESS_CONTROL = GL_TESS_CONTROL_SHADER,
        TESS_EVALUATION = GL_TESS_EVALUATION_SHADER,
        COMPUTE = GL_COMPUTE_SHADER
    };

    QManagementResource() = default;
    ~QManagementResource();

    QManagementResource(const QManagementResource&) = delete;
    QManagementResource& operator=(const QManagementResource&) = delete;

    /// Returns the new shader object; does not return on a compile error.
    GLuint compileResourceFileShader(TypeOfShader stage, std::string resourceName);
    /// Writes the source of the last compile to standard output.
    void printSourceCode();

    /// "vertex", "fragment", "geometry", "tessControl", "tessEvaluation", "compute".
    static const char* stageName(TypeOfShader stage);
    /// The resource's UTF-8 text up to its first zero byte; empty (with a
    /// message on standard error) when the resource cannot be opened.
    static std::string readResource(const std::string& resourceName);
    /// The resource a live shader object was compiled from (empty if unknown),
    /// so that a failed link can name the sources of its stages.
    static std::string resourceNameOf(GLuint shader);

private:
    std::string m_Source;
    const char* m_StageName = "";
    GLShader m_Shader;
    std::string m_ResourceName;
};

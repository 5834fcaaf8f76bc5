#pragma once

#include <GL/glew.h>

#include <QGLFormat>

#include <string>

/// Process-wide OpenGL chores of the views: the format every view is created
/// with, the one-time loading of the entry points through GLEW and the report
/// of pending OpenGL errors. All output goes to standard output.
class QCheckingOpenGL
{
public:
    static void checkingCurrentSystemProfile();
    /// OpenGL 4.3, core profile, depth buffer and alpha channel.
    static void settingGLFormat(QGLFormat& format);
    static void checkingProfile(QGLFormat format);
    /// Needs a current context. Ends the process with status 1 when GLEW fails.
    static void initializeGlew(QGLFormat format);
    /// Drains the OpenGL error queue, one line per error naming `file`:`line`.
    static void _check_gl_error(const char* file, int line);
    /// Drains the error queue after an upload or allocation. Without an error
    /// returns true; otherwise reports once to the user (FailureReport), as
    /// "A view cannot draw: <what> failed (GL_<error>).", and returns false.
    /// Call check_gl_error() before the upload so that older errors are not
    /// taken for its own.
    static bool uploadSucceeded(const std::string& where, const std::string& what);

    /// "CoreProfile", "CompatibilityProfile", "NoProfile" or "Unknow Profile".
    static const char* profileName(QGLFormat::OpenGLContextProfile profile);
    /// "INVALID_ENUM" ... "INVALID_FRAMEBUFFER_OPERATION"; empty for other codes.
    static const char* errorName(GLenum error);
};

/// Reports pending OpenGL errors with the caller's file and line.
#define check_gl_error() QCheckingOpenGL::_check_gl_error(__FILE__, __LINE__)

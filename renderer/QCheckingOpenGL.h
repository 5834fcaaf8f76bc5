#pragma once

#include <GL/glew.h>

#include <QGLFormat>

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

    /// "CoreProfile", "CompatibilityProfile", "NoProfile" or "Unknow Profile".
    static const char* profileName(QGLFormat::OpenGLContextProfile profile);
    /// "INVALID_ENUM" ... "INVALID_FRAMEBUFFER_OPERATION"; empty for other codes.
    static const char* errorName(GLenum error);
};

/// Reports pending OpenGL errors with the caller's file and line.
#define check_gl_error() QCheckingOpenGL::_check_gl_error(__FILE__, __LINE__)

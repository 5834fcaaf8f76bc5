#include "renderer/QCheckingOpenGL.h"

#include "shell/framework/FailureReport.h"

#include <cstdlib>
#include <iostream>

void QCheckingOpenGL::checkingCurrentSystemProfile()
{
    std::cout << "\n***Checking Current System Profile***\nFormat: CoreProfile\n" << std::endl;
}

void QCheckingOpenGL::settingGLFormat(QGLFormat& format)
{
    format.setVersion(4, 3);
    format.setProfile(QGLFormat::CoreProfile);
    format.setDepth(true);
    format.setAlpha(true);
    std::cout << "\n***Setting GLFormat***\n" << std::endl;
}

const char* QCheckingOpenGL::profileName(QGLFormat::OpenGLContextProfile profile)
{
    switch (profile)
    {
    case QGLFormat::CoreProfile:
        return "CoreProfile";
    case QGLFormat::CompatibilityProfile:
        return "CompatibilityProfile";
    case QGLFormat::NoProfile:
        return "NoProfile";
    }
    return "Unknow Profile";
}

void QCheckingOpenGL::checkingProfile(QGLFormat format)
{
    std::cout << "\n***Checking New Format Profile***\n"
              << "Format Profile: " << profileName(format.profile()) << "\n"
              << "OpenGL Version Profile: " << format.majorVersion() << "." << format.minorVersion() << "\n"
              << std::endl;
}

void QCheckingOpenGL::initializeGlew(QGLFormat format)
{
    std::cout << "\n*****************Initializing Glew*****************\n";
    if (format.profile() == QGLFormat::CoreProfile)
    {
        // GLEW looks core-profile entry points up through the extension
        // string, which a core context no longer has.
        glewExperimental = GL_TRUE;
        std::cout << "Experimental Glew is enabled";
    }
    else
    {
        std::cout << "Experimental Glew is disabled";
    }
    std::cout << "\n";

    const GLenum status = glewInit();
    // With Qt's EGL integration on X11 GLEW cannot find a GLX display and says
    // so, although every GL entry point it needs has been loaded through the
    // current context: that code is not a failure.
    if (status != GLEW_OK && status != GLEW_ERROR_NO_GLX_DISPLAY)
    {
        std::cout << "Glew isn't ok" << std::endl;
        std::exit(1);
    }
    std::cout << "Initialize Glew is ok\n";
    // glewInit queries GL_EXTENSIONS, invalid on a core context: drop the error it leaves.
    glGetError();
    std::cout << std::endl;
}

const char* QCheckingOpenGL::errorName(GLenum error)
{
    switch (error)
    {
    case GL_INVALID_ENUM:
        return "INVALID_ENUM";
    case GL_INVALID_VALUE:
        return "INVALID_VALUE";
    case GL_INVALID_OPERATION:
        return "INVALID_OPERATION";
    case GL_STACK_OVERFLOW:
        return "STACK_OVERFLOW";
    case GL_STACK_UNDERFLOW:
        return "STACK_UNDERFLOW";
    case GL_OUT_OF_MEMORY:
        return "OUT_OF_MEMORY";
    case GL_INVALID_FRAMEBUFFER_OPERATION:
        return "INVALID_FRAMEBUFFER_OPERATION";
    default:
        return "";
    }
}

void QCheckingOpenGL::_check_gl_error(const char* file, int line)
{
    // A lost context can keep answering with an error; the queue of a live
    // context holds at most one entry per error kind, so this bound is never
    // reached otherwise.
    for (int reported = 0; reported < 64; ++reported)
    {
        const GLenum error = glGetError();
        if (error == GL_NO_ERROR)
            return;
        std::cout << "GL_" << errorName(error) << " - " << file << ":" << line << std::endl;
    }
}

bool QCheckingOpenGL::uploadSucceeded(const std::string& where, const std::string& what)
{
    std::string errors;
    for (int drained = 0; drained < 64; ++drained)
    {
        const GLenum error = glGetError();
        if (error == GL_NO_ERROR)
            break;
        if (!errors.empty())
            errors += ", ";
        errors += std::string("GL_") + errorName(error);
    }
    if (errors.empty())
        return true;
    FailureReport::report(where, "A view cannot draw: " + what + " failed (" + errors + ").");
    return false;
}

#pragma once

// One QApplication and one current OpenGL 4.3 core context per GL test
// binary. Tests that find no display fail with a message instead of passing.

#include <GL/glew.h>

#include "renderer/QCheckingOpenGL.h"

#include <QApplication>
#include <QGLWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace gltest
{
inline bool hasDisplay() { return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY"); }

/// The process's application object, created on first use.
inline QApplication& application(const char* name = "feln_gl_test")
{
    static int argc = 1;
    static std::string programName = name;
    static char* argv[] = {programName.data(), nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

/// The view format of the application: OpenGL 4.3 core with depth and alpha.
inline QGLFormat viewFormat()
{
    QGLFormat format;
    format.setVersion(4, 3);
    format.setProfile(QGLFormat::CoreProfile);
    format.setDepth(true);
    format.setAlpha(true);
    return format;
}

/// A small shown QGLWidget whose context the GL tests make current. Empty
/// (with the reason in `why`) when no 4.3 core context could be had.
inline QGLWidget* contextWidget(std::string& why)
{
    static QGLWidget* widget = nullptr;
    static std::string failure;
    static bool tried = false;
    if (!tried)
    {
        tried = true;
        if (!hasDisplay())
        {
            failure = "no display: run the GL tests under xvfb-run -a -s '-screen 0 1920x1080x24'";
        }
        else
        {
            application();
            widget = new QGLWidget(viewFormat());
            widget->resize(64, 64);
            widget->show();
            if (!QTest::qWaitForWindowExposed(widget) || !widget->isValid())
            {
                failure = "no valid OpenGL context on this display";
                widget = nullptr;
            }
            else
            {
                widget->makeCurrent();
                const QGLFormat format = widget->format();
                if (format.profile() != QGLFormat::CoreProfile ||
                    format.majorVersion() * 10 + format.minorVersion() < 43)
                {
                    failure = "the display gives OpenGL " + std::to_string(format.majorVersion()) + "." +
                              std::to_string(format.minorVersion()) + " without the core profile";
                    widget = nullptr;
                }
                else
                {
                    testing::internal::CaptureStdout();
                    QCheckingOpenGL::initializeGlew(format);
                    testing::internal::GetCapturedStdout();
                }
            }
        }
    }
    why = failure;
    return widget;
}

/// Fixture of tests that need a current context: fails when there is none.
/// Another view of `shareWith`'s share group, with a context of its own (as
/// the application's views have), shown; null when it cannot be.
inline std::unique_ptr<QGLWidget> viewSharingWith(QGLWidget* shareWith)
{
    auto widget = std::make_unique<QGLWidget>(viewFormat(), nullptr, shareWith);
    widget->resize(32, 32);
    widget->show();
    if (!QTest::qWaitForWindowExposed(widget.get()) || !widget->isValid())
        return nullptr;
    return widget;
}

class GlTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string why;
        m_Widget = contextWidget(why);
        ASSERT_NE(m_Widget, nullptr) << why;
        m_Widget->makeCurrent();
        while (glGetError() != GL_NO_ERROR)
        {
        }
    }
    void TearDown() override
    {
        if (m_Widget != nullptr)
        {
            m_Widget->makeCurrent();
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glUseProgram(0);
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "test left an OpenGL error";
        }
    }
    QGLWidget* m_Widget = nullptr;
};
} // namespace gltest

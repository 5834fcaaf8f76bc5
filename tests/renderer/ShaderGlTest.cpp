/*
 * Compiles GLSL stages through QManagementResource, attaches them to a felnManagementShader, then
 * links, binds and releases it on a real GL context. Success is read back from GL_CURRENT_PROGRAM
 * and from captured stdout and stderr, whose exact text is part of what is checked. Binding is
 * refused until linking has succeeded. A stage that cannot be read or compiled ends the process
 * with code 1, so those two cases run in a death test's child process, through the helper
 * functions at the top.
 */
#include "GlDrawing.h"
#include "GlTestSupport.h"

#include "renderer/QManagementResource.h"
#include "renderer/felnManagementShader.h"

#include <QTemporaryDir>

#include <fstream>

using gltest::GlTest;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace
{
GLint currentProgram()
{
    // Starts at -1, so a query that writes nothing cannot pass for 0, the value for no bound
    // program.
    GLint program = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    return program;
}

// Body of a death test's child process, so it fetches and makes current a context of its own.
void compileMissingResource()
{
    std::string why;
    QGLWidget* widget = gltest::contextWidget(why);
    // Code 3 differs from the 1 that EXPECT_EXIT waits for, so a child without a context fails the
    // test instead of passing for a compile failure.
    if (widget == nullptr)
        std::exit(3);
    widget->makeCurrent();
    QManagementResource loader;
    loader.compileResourceFileShader(QManagementResource::VERTEX, ":/x");
}

void compileBrokenResource()
{
    std::string why;
    QGLWidget* widget = gltest::contextWidget(why);
    if (widget == nullptr)
        std::exit(3);
    widget->makeCurrent();
    QManagementResource loader;
    loader.compileResourceFileShader(QManagementResource::FRAGMENT, ":/test_broken_frag");
}
} // namespace

TEST_F(GlTest, ProgramFromResourcesLinksBindsAndReleases)
{
    felnManagementShader program;
    EXPECT_NE(program.getProgram(), 0u);
    // Clears the binding first, so the 0 read after the refused binding() shows that the call left
    // the current program alone.
    glUseProgram(0);
    EXPECT_FALSE(program.binding()) << "not linked yet";
    EXPECT_EQ(currentProgram(), 0);

    QManagementResource vertex, fragment;
    CaptureStdout();
    program.setShader(vertex.compileResourceFileShader(QManagementResource::VERTEX, ":/test_fill_vert"));
    program.setShader(fragment.compileResourceFileShader(QManagementResource::FRAGMENT, ":/test_fill_frag"));
    EXPECT_EQ(GetCapturedStdout(), "\n\n") << "one empty line per compiled stage";
    CaptureStderr();
    EXPECT_TRUE(program.linking());
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_TRUE(program.binding());
    EXPECT_EQ(currentProgram(), static_cast<GLint>(program.getProgram()));
    program.releasing();
    EXPECT_EQ(currentProgram(), 0);
}

TEST_F(GlTest, StageLoaderMayBeDestroyedAfterAttaching)
{
    // Declared outside the inner block so that it outlives both loaders; linking then has to work
    // from the attached stages alone.
    felnManagementShader program;
    {
        QManagementResource vertex, fragment;
        CaptureStdout();
        program.setShader(vertex.compileResourceFileShader(QManagementResource::VERTEX, ":/test_fill_vert"));
        program.setShader(fragment.compileResourceFileShader(QManagementResource::FRAGMENT, ":/test_fill_frag"));
        GetCapturedStdout();
    }
    EXPECT_TRUE(program.linking());
    EXPECT_TRUE(program.binding());
    program.releasing();
}

TEST_F(GlTest, LinkFailureReportsLogAndStagesAndRefusesBinding)
{
    felnManagementShader program;
    QManagementResource vertex, fragment;
    CaptureStdout();
    program.setShader(vertex.compileResourceFileShader(QManagementResource::VERTEX, ":/test_fill_vert"));
    // This stage gets through compilation and fails only at link time, because a function it calls
    // has no definition. A stage that did not compile would end the process here.
    program.setShader(fragment.compileResourceFileShader(QManagementResource::FRAGMENT, ":/test_unresolved_frag"));
    GetCapturedStdout();
    CaptureStderr();
    EXPECT_FALSE(program.linking());
    const std::string err = GetCapturedStderr();
    // rfind with position 0 can match only at the start, so this requires the heading to come
    // first in the output.
    EXPECT_EQ(err.rfind("Linking Information \n", 0), 0u) << err;
    EXPECT_NE(err.find("shade"), std::string::npos) << "driver log names the missing function: " << err;
    EXPECT_NE(err.find("Failed to link shader program.\n"), std::string::npos) << err;
    EXPECT_NE(err.find("':/test_fill_vert'"), std::string::npos) << err;
    EXPECT_NE(err.find("':/test_unresolved_frag'"), std::string::npos) << err;
    glUseProgram(0);
    EXPECT_FALSE(program.binding());
    EXPECT_EQ(currentProgram(), 0);
}

TEST_F(GlTest, SourceStopsAtTheFirstZeroByte)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("zero_vert").toStdString();
    const std::string valid = "#version 430 core\nvoid main() { gl_Position = vec4(0.0); }\n";
    {
        // Binary mode keeps the bytes as written, and the enclosing block closes the file,
        // flushing it before the loader reads it.
        std::ofstream out(path, std::ios::binary);
        out << valid << '\0' << "this is not GLSL {";
    }
    QManagementResource loader;
    CaptureStdout();
    EXPECT_NE(loader.compileResourceFileShader(QManagementResource::VERTEX, path), 0u);
    loader.printSourceCode();
    // The first newline is the one printed per compiled stage; the rest comes from
    // printSourceCode. The text after the zero byte appears nowhere, so the kept source ends there
    // too.
    EXPECT_EQ(GetCapturedStdout(), "\n\n***Printing source vertex shader***\n" + valid + "\n\n");
}

TEST(QManagementResourceTest, StageNames)
{
    const std::pair<QManagementResource::TypeOfShader, const char*> stages[] = {
        {QManagementResource::VERTEX, "vertex"},           {QManagementResource::FRAGMENT, "fragment"},
        {QManagementResource::GEOMETRY, "geometry"},       {QManagementResource::TESS_CONTROL, "tessControl"},
        {QManagementResource::TESS_EVALUATION, "tessEvaluation"}, {QManagementResource::COMPUTE, "compute"},
    };
    for (auto [stage, name] : stages)
        EXPECT_STREQ(QManagementResource::stageName(stage), name);
    // Pins the numeric values, so reordering or renumbering the enum fails here even while the
    // names still match.
    EXPECT_EQ(static_cast<int>(QManagementResource::VERTEX), 35633);
    EXPECT_EQ(static_cast<int>(QManagementResource::TESS_EVALUATION), 36487);
    EXPECT_EQ(static_cast<int>(QManagementResource::COMPUTE), 37305);
}

TEST(ShaderDeathTest, MissingResourceEndsTheProcessAfterItsMessages)
{
    // The threadsafe style runs the test binary afresh for the child instead of continuing from a
    // fork of a process that may already hold GL driver threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_TRUE(gltest::hasDisplay()) << "no display: run the GL tests under xvfb-run";
    EXPECT_EXIT(compileMissingResource(), testing::ExitedWithCode(1),
                "Unable to open file: ':/x'\nFailed to compile vertex shader - Filename: :/x\n"
                "Shader compilation failed: .+\nSource: \n");
}

TEST(ShaderDeathTest, CompileErrorPrintsLogAndSourceThenEnds)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_TRUE(gltest::hasDisplay()) << "no display: run the GL tests under xvfb-run";
    // The driver's wording varies, so its log is matched loosely, while the heading and the start
    // of the echoed source are matched literally.
    EXPECT_EXIT(compileBrokenResource(), testing::ExitedWithCode(1),
                "Failed to compile fragment shader - Filename: :/test_broken_frag\n"
                "Shader compilation failed: .*error.*\nSource: \n#version 430 core\n");
}

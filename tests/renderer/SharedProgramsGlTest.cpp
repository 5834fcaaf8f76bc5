#include "GlTestSupport.h"

#include "renderer/HeldDrawBatches.h"
#include "renderer/felnManagementShader.h"

#include <QGLWidget>
#include <QtTest/QTest>

#include <memory>

using gltest::GlTest;

namespace
{
/// Two more views of the fixture's share group, each with a context of its own.
class TwoViewsTest : public GlTest
{
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        first = gltest::viewSharingWith(m_Widget);
        second = gltest::viewSharingWith(m_Widget);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        ASSERT_NE(first->context()->contextHandle(), second->context()->contextHandle());
    }
    void TearDown() override
    {
        first.reset();
        second.reset();
        GlTest::TearDown();
    }
    std::unique_ptr<QGLWidget> first;
    std::unique_ptr<QGLWidget> second;
};
} // namespace

using HeldDrawBatchesTest = TwoViewsTest;

// Each view of each tab linked a busy program of its own (about a megabyte
// of the GL implementation's memory per view); the views of a share group
// use one, deleted with its last holder.
TEST_F(HeldDrawBatchesTest, TheViewsOfAShareGroupUseOneBusyProgramThatGoesWithItsLastHolder)
{
    HeldDrawBatches inFirst, inSecond;
    first->makeCurrent();
    inFirst.reuseAll(2);
    second->makeCurrent();
    inSecond.reuseAll(2);
    const GLuint program = inFirst.programName();
    ASSERT_NE(program, 0u);
    EXPECT_EQ(inSecond.programName(), program);

    first->makeCurrent();
    inFirst.release();
    EXPECT_EQ(inFirst.programName(), 0u);
    EXPECT_EQ(glIsProgram(program), GL_TRUE) << "deleted while another view holds it";
    second->makeCurrent();
    inSecond.reuseAll(2);
    EXPECT_EQ(inSecond.programName(), program);
    inSecond.release();
    EXPECT_EQ(glIsProgram(program), GL_FALSE) << "kept after its last holder let go";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // A later holder links a new one and draws with it.
    HeldDrawBatches later;
    second->makeCurrent();
    later.reuseAll(2);
    EXPECT_NE(later.programName(), 0u);
    EXPECT_EQ(glIsProgram(later.programName()), GL_TRUE);
    later.release();
    m_Widget->makeCurrent();
}

// The busy frames draw one pixel of the bound frame buffer and leave the
// context's state as they found it.
TEST_F(HeldDrawBatchesTest, TheFramesTouchOnePixelAndLeaveTheStateAsItWas)
{
    first->makeCurrent();
    GLuint texture = 0, framebuffer = 0, vertexArray = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 6, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glViewport(0, 0, 8, 6);
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glViewport(1, 2, 5, 3);
    glEnable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);

    HeldDrawBatches batches;
    batches.reuseAll(3);

    GLint viewport[4] = {0, 0, 0, 0}, boundVertexArray = 0, boundProgram = -1;
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &boundVertexArray);
    glGetIntegerv(GL_CURRENT_PROGRAM, &boundProgram);
    GLboolean mask[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_EQ(viewport[0], 1);
    EXPECT_EQ(viewport[1], 2);
    EXPECT_EQ(viewport[2], 5);
    EXPECT_EQ(viewport[3], 3);
    EXPECT_EQ(static_cast<GLuint>(boundVertexArray), vertexArray);
    EXPECT_EQ(boundProgram, 0);
    EXPECT_EQ(glIsEnabled(GL_BLEND), GL_TRUE);
    EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), GL_TRUE);
    EXPECT_EQ(glIsEnabled(GL_SCISSOR_TEST), GL_FALSE);
    EXPECT_EQ(mask[0], GL_TRUE);
    EXPECT_EQ(mask[1], GL_FALSE);
    EXPECT_EQ(mask[2], GL_TRUE);
    EXPECT_EQ(mask[3], GL_FALSE);

    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    unsigned char pixels[8 * 6 * 4];
    glReadPixels(0, 0, 8, 6, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    int changed = 0;
    for (int i = 0; i < 8 * 6; ++i)
        if (pixels[4 * i] != 51 || pixels[4 * i + 1] != 102 || pixels[4 * i + 2] != 153)
            ++changed;
    EXPECT_LE(changed, 1) << "the busy frames drew beyond one pixel";

    batches.release();
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vertexArray);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    m_Widget->makeCurrent();
}

using SharedPassProgramTest = TwoViewsTest;

// The passes of every 2D view linked their own copy of the same program;
// now the views of a share group get one, which goes with its last holder.
TEST_F(SharedPassProgramTest, ThePassesOfAShareGroupGetOneLinkedProgramPerPairOfStages)
{
    testing::internal::CaptureStdout();
    first->makeCurrent();
    std::shared_ptr<felnManagementShader> inFirst =
        felnManagementShader::sharedForPass("FirstPass", ":/test_fill_vert", ":/test_fill_frag");
    second->makeCurrent();
    std::shared_ptr<felnManagementShader> inSecond =
        felnManagementShader::sharedForPass("SecondPass", ":/test_fill_vert", ":/test_fill_frag");
    std::shared_ptr<felnManagementShader> other =
        felnManagementShader::sharedForPass("OtherPass", ":/test_fill_vert", ":/test_five_targets_frag");
    testing::internal::GetCapturedStdout();
    ASSERT_NE(inFirst, nullptr);
    EXPECT_EQ(inSecond, inFirst);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other->getProgram(), inFirst->getProgram());
    EXPECT_TRUE(inSecond->binding()) << "linked, and usable in a second view";
    inSecond->releasing();
    first->makeCurrent();
    EXPECT_TRUE(inFirst->binding());
    inFirst->releasing();

    const GLuint name = inFirst->getProgram();
    inFirst.reset();
    EXPECT_EQ(glIsProgram(name), GL_TRUE) << "deleted while a pass holds it";
    inSecond.reset();
    EXPECT_EQ(glIsProgram(name), GL_FALSE) << "kept after its last pass let go";
    other.reset();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    m_Widget->makeCurrent();
}

// A pair that does not link is kept too: every pass gets the same program,
// which binds nothing.
TEST_F(SharedPassProgramTest, APairThatDoesNotLinkGivesEveryPassOneProgramThatBindsNothing)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::shared_ptr<felnManagementShader> a =
        felnManagementShader::sharedForPass("BrokenPass", ":/test_fill_vert", ":/test_unresolved_frag");
    std::shared_ptr<felnManagementShader> b =
        felnManagementShader::sharedForPass("BrokenPass", ":/test_fill_vert", ":/test_unresolved_frag");
    const std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(b, a);
    EXPECT_NE(err.find("Failed to link shader program."), std::string::npos) << err;
    EXPECT_EQ(err.find("Failed to link shader program."), err.rfind("Failed to link shader program."))
        << "linked once: " << err;
    glUseProgram(0);
    EXPECT_FALSE(a->binding());
}

// A context keeps every batch of draws it was given until it is destroyed,
// and each cycle ends at the first frame that took new memory for a batch:
// cycles repeated on a context do not pile batches up beyond their bound.
TEST_F(HeldDrawBatchesTest, RepeatedCyclesStopAtTheirBoundAndTakeNoMoreMemory)
{
    first->makeCurrent();
    HeldDrawBatches batches;
    const int bound = 12;
    std::size_t settled = 0;
    for (int cycle = 0; cycle < 12; ++cycle)
    {
        if (cycle == 8)
            settled = HeldDrawBatches::heapInUse();
        batches.reuseAll(bound);
        EXPECT_LE(batches.lastFrames(), bound - 1) << "cycle " << cycle;
        EXPECT_GE(batches.lastFrames(), 1) << "cycle " << cycle;
    }
    const std::size_t after = HeldDrawBatches::heapInUse();
    EXPECT_LT(after, settled + 2 * HeldDrawBatches::kNewBatchBytes)
        << "four cycles at the bound took " << (after - settled) / 1024 << " KB more";
    batches.release();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    m_Widget->makeCurrent();
}

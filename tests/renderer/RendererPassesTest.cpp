#include "RecordingDoubles.h"

#include <gtest/gtest.h>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

TEST(felnAbstractRenderTest, RefusesNullAndDuplicatePasses)
{
    Journal journal;
    RecordingPass a(journal, "a");
    felnAbstractRender renderer;
    CaptureStdout();
    renderer.addSubRenderer(nullptr);
    renderer.addSubRenderer(&a);
    renderer.addSubRenderer(&a);
    EXPECT_EQ(GetCapturedStdout(), "felnAbstractRender::addSubRenderer -> Try to add a null pointer!\n"
                                   "felnAbstractRender::addSubRenderer -> Duplicated addition of subrenderer found!\n");
    renderer.render();
    EXPECT_EQ(journal, (Journal{"a.render"}));
}

TEST(felnAbstractRenderTest, ForwardsEveryCallToPassesInInsertionOrder)
{
    Journal journal;
    RecordingPass a(journal, "a"), b(journal, "b");
    felnAbstractRender renderer;
    renderer.addSubRenderer(&b);
    renderer.addSubRenderer(&a);
    renderer.updatePixelRatio(1.5f);
    renderer.initialize();
    renderer.resize(3, 4);
    renderer.updateViewport(1, 2, 3, 4);
    renderer.render();
    EXPECT_EQ(journal, (Journal{"b.ratio(1.500000)", "a.ratio(1.500000)", "b.initialize", "a.initialize",
                                "b.resize(3,4)", "a.resize(3,4)", "b.viewport(1,2,3,4)", "a.viewport(1,2,3,4)",
                                "b.render", "a.render"}));
}

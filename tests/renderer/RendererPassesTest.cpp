/*
 * Exercises the list of passes a renderer keeps: who gets into it, in which order its entries are
 * called, and how an entry leaves when a pass or the renderer is destroyed. The renderer does not
 * own its passes; the tests hold them, and PassRegistration links the two, so that either side may
 * go first. Recording passes write to one journal per test, which shows the passes actually
 * reached and their order.
 */
#include "RecordingDoubles.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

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
    // A single entry in the journal shows that the null and the second addition left nothing in
    // the list.
    renderer.render();
    EXPECT_EQ(journal, (Journal{"a.render"}));
}

TEST(felnAbstractRenderTest, ForwardsEveryCallToPassesInInsertionOrder)
{
    Journal journal;
    RecordingPass a(journal, "a"), b(journal, "b");
    felnAbstractRender renderer;
    // b goes in before a, so insertion order cannot pass for alphabetical or declaration order.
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

// Passes and renderers are deleted in either order; the renderer never walks
// a deleted pass, and a pass never reaches into a deleted renderer.
TEST(felnAbstractRenderTest, DeletedPassLeavesEveryRendererThatListsIt)
{
    Journal journal;
    RecordingPass kept(journal, "kept");
    felnAbstractRender first, second;
    auto gone = std::make_unique<RecordingPass>(journal, "gone");
    // The doomed pass stands first in one list and last in the other, so removal is tested at both
    // ends.
    first.addSubRenderer(gone.get());
    first.addSubRenderer(&kept);
    second.addSubRenderer(&kept);
    second.addSubRenderer(gone.get());
    gone.reset();
    first.render();
    second.render();
    EXPECT_EQ(journal, (Journal{"kept.render", "kept.render"}));
    EXPECT_EQ(first.getSubRenderers(), (std::vector<SubRendererBase*>{&kept}));
    EXPECT_EQ(second.getSubRenderers(), (std::vector<SubRendererBase*>{&kept}));
}

TEST(felnAbstractRenderTest, PassOutlivingItsRendererGoesQuietly)
{
    Journal journal;
    auto pass = std::make_unique<RecordingPass>(journal, "pass");
    PassRegistration other;
    {
        felnAbstractRender renderer;
        renderer.addSubRenderer(pass.get());
        // A second registration for the same pass, held outside it, lets the test watch the end of
        // the renderer's lifetime directly.
        other = PassRegistration(renderer.getLifetime(), pass.get());
        EXPECT_EQ(other.getRenderer(), &renderer);
    }
    EXPECT_EQ(other.getRenderer(), nullptr) << "the registration knows its renderer is gone";
    // Takes nothing off a freed renderer (an address-sanitizer build would
    // report the write).
    pass.reset();
    // With its renderer gone, release has no list to touch and must do nothing.
    other.release();
    felnAbstractRender later;
    auto second = std::make_unique<RecordingPass>(journal, "second");
    later.addSubRenderer(second.get());
    second.reset();
    EXPECT_TRUE(later.getSubRenderers().empty());
}

TEST(felnAbstractRenderTest, CopyOfAListedPassIsInNoList)
{
    Journal journal;
    felnAbstractRender renderer;
    RecordingPass original(journal, "original");
    renderer.addSubRenderer(&original);
    {
        // The copy dies at the end of this block, and its destructor must not take the original's
        // entry off.
        RecordingPass copy(original);
        EXPECT_EQ(renderer.getSubRenderers().size(), 1u);
    }
    EXPECT_EQ(renderer.getSubRenderers(), (std::vector<SubRendererBase*>{&original}));
    renderer.render();
    EXPECT_EQ(journal, (Journal{"original.render"}));
}

namespace
{
// Deletes another pass of the same renderer while the renderer walks its list.
class DeletingPass : public SubRendererBase
{
public:
    // The reference is to the test's own pointer, so render destroys the pass itself; on the
    // second frame the pointer is already empty and the reset does nothing.
    DeletingPass(Journal& journal, std::unique_ptr<RecordingPass>& victim) : m_Journal(journal), m_Victim(victim) {}
    void initialize() override {}
    void render() override
    {
        m_Journal.push_back("deleting.render");
        m_Victim.reset();
    }
    void resize(int, int) override {}

private:
    Journal& m_Journal;
    std::unique_ptr<RecordingPass>& m_Victim;
};
} // namespace

TEST(felnAbstractRenderTest, PassDeletedDuringTheWalkIsNotCalled)
{
    Journal journal;
    felnAbstractRender renderer;
    auto victim = std::make_unique<RecordingPass>(journal, "victim");
    DeletingPass deleting(journal, victim);
    RecordingPass last(journal, "last");
    renderer.addSubRenderer(&deleting);
    // The victim comes right after the pass that deletes it, so the walk would step onto it next;
    // the pass behind it shows that the walk goes on without skipping anyone.
    renderer.addSubRenderer(victim.get());
    renderer.addSubRenderer(&last);
    renderer.render();
    renderer.render();
    EXPECT_EQ(journal, (Journal{"deleting.render", "last.render", "deleting.render", "last.render"}));
}

TEST(PassRegistrationTest, ReleaseAndMoveKeepOneEntry)
{
    Journal journal;
    felnAbstractRender renderer;
    RecordingPass pass(journal, "pass");
    renderer.addSubRenderer(&pass);
    PassRegistration held(renderer.getLifetime(), &pass);
    // Moving hands the link over, so just one of the two can take the entry off: held.release()
    // leaves size 1, moved.release() brings it to 0.
    PassRegistration moved(std::move(held));
    EXPECT_EQ(held.getRenderer(), nullptr);
    EXPECT_EQ(moved.getRenderer(), &renderer);
    held.release(); // moved-from: takes nothing off
    EXPECT_EQ(renderer.getSubRenderers().size(), 1u);
    moved.release();
    EXPECT_TRUE(renderer.getSubRenderers().empty());
    EXPECT_EQ(moved.getRenderer(), nullptr);
}

// The window/level ramp of the editor: the curves a window draws, one drag
// step with its clamping at both ends of the value range, editing switched
// off, and the check that recognises a ramp.
#include "tests/modules/transfer_function/EditorTestSupport.h"

#include "modules/visualization/submodules/volume_renderer/transfer_function/HoverPoints.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using feln_test::TableRecorder;

// Works on the editor alone, without controller or volume. Tables are observed through a recorder,
// and windows are given directly as numbers.
class WindowingRampTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        feln_test::widgetApplication();
        // The curves are sampled over the width of their widgets, so the editor needs a real size
        // before any table is checked.
        feln_test::showEditor(editor);
    }

    // Compares against exact fractions with a small tolerance, since the editor stores floats. The
    // size check ends the helper before a shorter vector is read past its end.
    static void expectFractions(const std::vector<float>& actual, const std::vector<double>& expected,
                                const char* what)
    {
        ASSERT_EQ(actual.size(), expected.size()) << what;
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(actual[i], expected[i], 1e-5) << what << " value " << i;
    }

    // Has to stay above `editor`: members are built in order of declaration, and the editor is a
    // widget by value that exists before SetUp runs.
    feln_test::ApplicationFirst application;
    GradientEditor editor;
};
} // namespace

TEST_F(WindowingRampTest, AWindowIsARampFromItsLowToItsHighEnd)
{
    TableRecorder recorder(editor);
    // Width 400 and centre 1000 over 0 .. 4000: 800 .. 1199.
    editor.updateStepsWindowing(400, 1000, 0, 4000);
    float low = 0, high = 0;
    editor.getWindowBounds(low, high);
    EXPECT_FLOAT_EQ(low, 800.0f);
    EXPECT_FLOAT_EQ(high, 1199.0f);
    // Each pair is x and y, with y = 1 at the bottom. The red curve stays at the bottom until 800
    // / 4000 = 0.2, climbs to the top at 1199 / 4000 and stays there. The opacity has no point at
    // the low end and climbs from the very start.
    expectFractions(editor.getRedPointsAsVector(), {0, 1, 0.2, 1, 1199.0 / 4000, 0, 1, 0}, "colour ramp");
    expectFractions(editor.getAlphaPointsAsVector(), {0, 1, 1199.0 / 4000, 0, 1, 0}, "opacity ramp");
    EXPECT_EQ(recorder.tables.size(), 4u) << "two curve sets and two explicit updates";
    EXPECT_NE(editor.getGreenPointsAsVector(), editor.getRedPointsAsVector())
        << "without the grayscale lock only red and opacity change";

    // Entries below the window are black, above it white.
    const int width = editor.getShadeWidget(ShadeWidget::SHADE_RED)->width();
    // Rounds a fraction up to a pixel column and takes that column's first table entry. The extra
    // 8 entries keep the result clear of the column's border, where rounding could pick the
    // neighbour.
    auto entryOf = [width](double fraction) {
        return static_cast<int>(std::ceil(fraction * width) * GradientEditor::TABLE_ENTRIES / width) + 8;
    };
    EXPECT_EQ(recorder.last(entryOf(0.1), 0), 0);
    EXPECT_GT(recorder.last(entryOf(0.35), 0), 240);
    EXPECT_GT(recorder.last(entryOf(0.35), 3), 240);
}

TEST_F(WindowingRampTest, AWindowAboveTheMinimumLeavesTheColumnsBelowTheMinimumAtZero)
{
    TableRecorder recorder(editor);
    editor.setStateGrayScale(true);
    // The arguments are width, centre, minimum and maximum. The window is 2000 .. 2999, and 1000 /
    // 4000 puts the range's minimum at 0.25.
    editor.updateStepsWindowing(1000, 2500, 1000, 4000); // minimum at a quarter of the width
    const int width = editor.getShadeWidget(ShadeWidget::SHADE_RED)->width();
    for (int i = 0; i < GradientEditor::TABLE_ENTRIES; ++i)
    {
        // The table has its own resolution, so each entry is mapped back to the pixel column it
        // was sampled from. The product is formed in 64 bits to rule out an overflow.
        const long long column = static_cast<long long>(i) * width / GradientEditor::TABLE_ENTRIES;
        // One column of slack for rounding at the border: at a width of 400, columns 0 to 98 have
        // to be zero.
        if (column < width / 4 - 1)
        {
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(recorder.last(i, c), 0) << "entry " << i << " channel " << c;
        }
    }
    EXPECT_EQ(editor.getGreenPointsAsVector(), editor.getRedPointsAsVector()) << "the lock copies the ramp";
}

TEST_F(WindowingRampTest, ADragStepMovesTheCentreOrTheWidthAndKeepsTheWindowInsideTheRange)
{
    struct Case
    {
        const char* what;
        int dx, dy, step, centre, width;
        int expectedCentre, expectedWidth;
    };
    // Range 0 .. 4095; a window (c, w) covers c - w / 2 .. c + w / 2 - 1.
    const Case cases[] = {
        {"up raises the centre", 0, -10, 10, 2000, 400, 2010, 400},
        {"down lowers it", 0, 10, 10, 2000, 400, 1990, 400},
        {"a tie counts as vertical", 5, 5, 10, 2000, 400, 1990, 400},
        {"right widens", 10, 0, 10, 2000, 400, 2000, 410},
        {"left narrows", -10, 3, 10, 2000, 400, 2000, 390},
        {"the low end stops at the minimum", 0, 10, 10, 205, 400, 200, 400},
        {"the high end stops at the maximum", 0, -10, 10, 3890, 400, 3896, 400},
        {"a centre below zero restarts at the window's half", 0, 10, 10, 5, 8, 4, 8},
        {"widening past the low end", 10, 0, 10, 100, 198, 100, 200},
        {"widening past the high end", 10, 0, 10, 4000, 190, 4000, 192},
        {"narrowing below zero restarts at twice the centre", -10, 0, 10, 300, 4, 300, 600},
    };
    for (const Case& c : cases)
    {
        int centre = c.centre;
        int width = c.width;
        // Centre and width are passed by reference: they go in as the current window and come out
        // corrected. Each case therefore works on its own copies.
        editor.setWindowingDelta(c.dx, c.dy, c.step, c.step, 0, 4095, centre, width);
        EXPECT_EQ(centre, c.expectedCentre) << c.what;
        EXPECT_EQ(width, c.expectedWidth) << c.what;
        float low = 0, high = 0;
        editor.getWindowBounds(low, high);
        EXPECT_GE(low, 0.0f) << c.what;
        EXPECT_LE(high, 4095.0f) << c.what;
    }
}

TEST_F(WindowingRampTest, OnlyOneEndIsCorrectedPerStep)
{
    // Wider than the range: the low end is corrected, the high end is left over.
    int centre = 2000;
    int width = 5000;
    // The centre drops to 1990, and 1990 - 2500 = -510 is below the minimum, so it is set to half
    // the width, 2500. The window then ends at 4999, beyond 4095, and stays that way.
    editor.setWindowingDelta(0, 10, 10, 10, 0, 4095, centre, width);
    EXPECT_EQ(centre, 2500);
    EXPECT_EQ(width, 5000);
}

TEST_F(WindowingRampTest, WithoutAPositiveMaximumThereIsNoRampAndNothingChanges)
{
    editor.loadFromVectors(feln_test::RAMP_UP, feln_test::RAMP_UP, feln_test::RAMP_UP, feln_test::RAMP_UP);
    // Created after the known curves are loaded, so that the tables sent by loading are not
    // counted.
    TableRecorder recorder(editor);
    int centre = 0;
    int width = 0;
    // With a maximum of 0 no fraction of the range can be formed. Both entry points have to return
    // before touching the curves or sending a table.
    editor.setWindowingDelta(0, 10, 5, 5, 0, 0, centre, width);
    editor.updateStepsWindowing(10, 5, 0, 0);
    EXPECT_TRUE(recorder.tables.empty());
    EXPECT_EQ(editor.getRedPointsAsVector(), feln_test::RAMP_UP);
    for (float value : editor.getAlphaPointsAsVector())
        EXPECT_TRUE(std::isfinite(value));
}

TEST_F(WindowingRampTest, WhileWindowingTheColourCurvesCannotBeEditedByHand)
{
    editor.setWindowingState(true);
    for (ShadeWidget::ShadeType type : {ShadeWidget::SHADE_RED, ShadeWidget::SHADE_GREEN, ShadeWidget::SHADE_BLUE})
        EXPECT_FALSE(editor.getShadeWidget(type)->hoverPoints()->isEditingAllowed()) << type;
    // Only the three colour curves are locked. The opacity remains open to editing while the
    // window drives the colours.
    EXPECT_TRUE(editor.getShadeWidget(ShadeWidget::SHADE_ALPHA)->hoverPoints()->isEditingAllowed());
    editor.setWindowingState(false);
    EXPECT_TRUE(editor.getShadeWidget(ShadeWidget::SHADE_RED)->hoverPoints()->isEditingAllowed());
}

TEST_F(WindowingRampTest, TheRampTheEditorDrewIsRecognisedAsARamp)
{
    editor.setStateGrayScale(true);
    editor.updateStepsWindowing(1000, 2500, 500, 4000);
    float start = 0, end = 0;
    // The value range as fractions of the maximum: 500 / 4000 = 0.125 and 4000 / 4000 = 1. The
    // check for a ramp expects the curve to start at the first of them.
    editor.getWindowingFractions(start, end);
    EXPECT_FLOAT_EQ(start, 0.125f);
    EXPECT_FLOAT_EQ(end, 1.0f);

    std::vector<float> r, g, b, a;
    // The check also hands back the curves through its four outputs, so a caller can go on with
    // the recognised ramp directly.
    ASSERT_TRUE(editor.validateWindowingFormat(r, g, b, a));
    expectFractions(r, {0.125, 1, 2000.0 / 4000, 1, 2999.0 / 4000, 0, 1, 0}, "ramp");
    EXPECT_EQ(g, r);
    EXPECT_EQ(b, r);
    EXPECT_EQ(a, editor.getAlphaPointsAsVector());
}

TEST_F(WindowingRampTest, CurvesThatAreNoRampAreNotTakenForOne)
{
    struct Case
    {
        const char* what;
        std::vector<float> colour;
        bool sameColours;
    };
    // Each case breaks one rule: heights are only 0 or 1, the first point lies at the range's
    // minimum, the last one is at the top, there is one rise only, and the three colours are
    // equal.
    const Case cases[] = {
        {"a point half way up", {0, 1, 0.5f, 0.5f, 1, 0}, true},
        {"starting elsewhere than the range's minimum", {0.3f, 1, 0.6f, 0, 1, 0}, true},
        {"not ending at the top", {0, 1, 0.5f, 0, 1, 1}, true},
        {"three rising steps", {0, 1, 0.1f, 0, 0.2f, 1, 0.3f, 0, 0.4f, 1, 0.5f, 0, 1, 0}, true},
        {"colour curves that differ", {0, 1, 0.5f, 0, 1, 0}, false},
    };
    for (const Case& c : cases)
    {
        // Sets the range that the check compares with. Its minimum of 0 is what makes the start at
        // 0.3 wrong.
        editor.setWindowingRange(0, 4000);
        editor.loadFromVectors(c.colour, c.sameColours ? c.colour : feln_test::RAMP_UP, c.colour, c.colour);
        // The opacity output starts with a value that no curve holds, so the comparison below
        // proves that it was replaced even though the check failed.
        std::vector<float> r, g, b, a = {42.0f};
        EXPECT_FALSE(editor.validateWindowingFormat(r, g, b, a)) << c.what;
        EXPECT_EQ(a, editor.getAlphaPointsAsVector()) << c.what << ": the opacity points come back in every case";
    }
    // A plain step from the bottom to the top is one.
    const std::vector<float> step = {0, 1, 0.5f, 1, 0.5f, 0, 1, 0};
    editor.loadFromVectors(step, step, step, step);
    std::vector<float> r, g, b, a;
    EXPECT_TRUE(editor.validateWindowingFormat(r, g, b, a));
    EXPECT_EQ(r.size(), 8u);
}

// The four channel curves and the 4096-entry table: sampling per column,
// the quantisation to the strip's rows, empty and partial curves, the
// grayscale lock, and tables withheld while the editor's signals are blocked.
#include "tests/modules/transfer_function/EditorTestSupport.h"

#include "modules/visualization/submodules/volume_renderer/transfer_function/HoverPoints.h"

#include <gtest/gtest.h>

#include <QSignalBlocker>

namespace
{
using feln_test::BOTTOM;
using feln_test::RAMP_UP;
using feln_test::TableRecorder;
using feln_test::TOP;

// The tests drive a shown GradientEditor through its loading calls and through simulated mouse
// events, then check the curves' points or the 4096-entry tables it emits. SetUp lays the editor
// out before each test, because the table is sampled from strips whose pixel size decides the
// result. A TableRecorder keeps just the tables emitted after its construction, so the place where
// a test creates it decides which emissions are counted.
class GradientEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        feln_test::widgetApplication();
        feln_test::showEditor(editor);
    }

    ShadeWidget* shade(ShadeWidget::ShadeType type) const { return editor.getShadeWidget(type); }
    int curveWidth() const { return shade(ShadeWidget::SHADE_RED)->width(); }

    // Members are built in declaration order and before SetUp runs, and a widget needs an existing
    // application. This member therefore has to stay above the editor.
    feln_test::ApplicationFirst application;
    GradientEditor editor;
};
} // namespace

TEST_F(GradientEditorTest, CurvesAreStackedStripsOfTheDialogsWidth)
{
    const ShadeWidget::ShadeType order[] = {ShadeWidget::SHADE_RED, ShadeWidget::SHADE_GREEN,
                                            ShadeWidget::SHADE_BLUE, ShadeWidget::SHADE_ALPHA};
    int previousBottom = -1;
    for (ShadeWidget::ShadeType type : order)
    {
        const ShadeWidget* curve = shade(type);
        EXPECT_EQ(curve->getShadeType(), type);
        EXPECT_EQ(curve->height(), 40) << "the strip keeps its hinted height";
        EXPECT_EQ(curve->width(), 396) << "the editor's width less its margins";
        EXPECT_GT(curve->y(), previousBottom) << "red, green, blue, opacity from top to bottom";
        // This is the last row the strip covers: a strip at y 2 with height 40 ends on row 41, so
        // the next one must start at 42 or lower. That rules out overlap as well as a wrong order.
        previousBottom = curve->y() + curve->height() - 1;
    }
}

TEST_F(GradientEditorTest, TheTableSamplesEachChannelFromItsOwnCurveQuantisedToTheStripsRows)
{
    TableRecorder recorder(editor);
    // Heights are fractions measured downwards, so 0 is full value and 1 is zero. The empty list
    // leaves blue without points. Each of the four channels emits on being set, and just the last
    // table reflects all of them.
    editor.loadFromVectors(RAMP_UP, TOP, {}, BOTTOM);
    ASSERT_EQ(recorder.tables.size(), 4u) << "one table per curve set";

    // Half a row below the top of 40 rows is 0.9875 of full, about 252 of 255, which lies inside
    // the accepted window. The measured value then serves as the reference for the other entries.
    const int top = recorder.last(0, 1);
    EXPECT_GE(top, 240) << "the top row is close to full";
    EXPECT_LT(top, 255) << "but below it: the gradient is sampled at pixel centres";
    int previousRed = -1;
    for (int i = 0; i < GradientEditor::TABLE_ENTRIES; ++i)
    {
        EXPECT_EQ(recorder.last(i, 1), top) << "green is flat at the top, entry " << i;
        EXPECT_EQ(recorder.last(i, 2), 0) << "a curve without points samples as zero, entry " << i;
        EXPECT_EQ(recorder.last(i, 3), 0) << "the bottom row is transparent, entry " << i;
        EXPECT_GE(recorder.last(i, 0), previousRed) << "the red ramp never falls, entry " << i;
        previousRed = recorder.last(i, 0);
    }
    EXPECT_EQ(recorder.last(0, 0), 0) << "the ramp starts at the bottom";
    // One row of 40 is worth about 6.4 levels, so the margin of 8 accepts a ramp that ends one row
    // below the top.
    EXPECT_GE(recorder.last(4095, 0), top - 8) << "and ends near the top";
    // With 40 rows a channel takes at most 40 levels.
    std::vector<int> levels;
    // The loop above showed that the ramp never falls, so equal values are neighbours and
    // comparing with the last level found is enough to count the distinct ones.
    for (int i = 0; i < GradientEditor::TABLE_ENTRIES; ++i)
        if (levels.empty() || levels.back() != recorder.last(i, 0))
            levels.push_back(recorder.last(i, 0));
    EXPECT_LE(levels.size(), 41u);
    EXPECT_GE(levels.size(), 30u);
}

TEST_F(GradientEditorTest, EntriesComeInRunsThatShareOneColumn)
{
    TableRecorder recorder(editor);
    editor.loadFromVectors(RAMP_UP, RAMP_UP, RAMP_UP, RAMP_UP);
    const int width = curveWidth();
    // With at least as many columns as entries, no two neighbours would share a column and the
    // loop below would pass without comparing anything.
    ASSERT_LT(width, GradientEditor::TABLE_ENTRIES);
    for (int i = 0; i + 1 < GradientEditor::TABLE_ENTRIES; ++i)
    {
        // The division rounds down: at width 396, entries 0 to 10 fall on column 0 and entry 11
        // starts column 1. The pair 10 and 11 is therefore skipped, since their values may differ.
        const long long column = static_cast<long long>(i) * width / GradientEditor::TABLE_ENTRIES;
        const long long next = static_cast<long long>(i + 1) * width / GradientEditor::TABLE_ENTRIES;
        if (column == next)
        {
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(recorder.last(i, c), recorder.last(i + 1, c)) << "entries " << i << ", " << i + 1;
        }
    }
}

TEST_F(GradientEditorTest, ColumnsOutsideACurveSampleAsZero)
{
    TableRecorder recorder(editor);
    // Red exists only on the right half, at the top.
    editor.loadFromVectors({0.5f, 0.0f, 1.0f, 0.0f}, TOP, TOP, TOP);
    const int width = curveWidth();
    for (int i = 0; i < GradientEditor::TABLE_ENTRIES; ++i)
    {
        const int column = static_cast<int>(static_cast<long long>(i) * width / GradientEditor::TABLE_ENTRIES);
        // At width 396 the curve starts at column 198. Entry 2047 maps to column 197 and must be
        // zero, while entry 2048 maps to 198 and must already be high.
        if (column < width / 2)
            ASSERT_EQ(recorder.last(i, 0), 0) << "entry " << i << ", column " << column;
        else
            ASSERT_GT(recorder.last(i, 0), 200) << "entry " << i << ", column " << column;
    }
}

TEST_F(GradientEditorTest, GrayscaleLockCopiesTheEditedColourCurveAndEmitsOneTablePerDragStep)
{
    editor.loadFromVectors(RAMP_UP, RAMP_UP, RAMP_UP, RAMP_UP);
    editor.setStateGrayScale(true);
    ShadeWidget* green = shade(ShadeWidget::SHADE_GREEN);
    // Created after the loading and after the lock is switched on, as both emit tables that would
    // upset the counts below.
    TableRecorder recorder(editor);

    // The ramp has control points at its two ends only, so a press in the middle inserts a third
    // one instead of grabbing an existing point.
    const QPoint middle(green->width() / 2, green->height() / 2);
    feln_test::press(green, middle); // a new point
    ASSERT_EQ(recorder.tables.size(), 1u);
    feln_test::move(green, middle + QPoint(10, 12));
    EXPECT_EQ(recorder.tables.size(), 2u) << "exactly one table per drag step";
    feln_test::move(green, middle + QPoint(20, 15));
    EXPECT_EQ(recorder.tables.size(), 3u);
    feln_test::release(green, middle + QPoint(20, 15));

    const QPolygonF expected = green->points();
    ASSERT_EQ(expected.size(), 3);
    EXPECT_EQ(shade(ShadeWidget::SHADE_RED)->points(), expected);
    EXPECT_EQ(shade(ShadeWidget::SHADE_BLUE)->points(), expected);
    EXPECT_NE(shade(ShadeWidget::SHADE_ALPHA)->points(), expected) << "the opacity curve is never copied";
    for (int i = 0; i < GradientEditor::TABLE_ENTRIES; ++i)
        ASSERT_TRUE(recorder.last(i, 0) == recorder.last(i, 1) && recorder.last(i, 1) == recorder.last(i, 2))
            << "grey at entry " << i;
}

TEST_F(GradientEditorTest, WithTheLockOnLoadingEndsWithEveryColourCurveEqualToTheBlueData)
{
    editor.setStateGrayScale(true);
    // Three points here against two in the red and green data, so a count of three already shows
    // which list ended up in the curves.
    const std::vector<float> blue = {0.0f, 1.0f, 0.25f, 0.5f, 1.0f, 0.0f};
    editor.loadFromVectors(RAMP_UP, TOP, blue, BOTTOM);
    const QPolygonF blueCurve = shade(ShadeWidget::SHADE_BLUE)->points();
    ASSERT_EQ(blueCurve.size(), 3);
    EXPECT_EQ(shade(ShadeWidget::SHADE_RED)->points(), blueCurve);
    EXPECT_EQ(shade(ShadeWidget::SHADE_GREEN)->points(), blueCurve);
}

TEST_F(GradientEditorTest, FractionListsComeBackAsTheyWereSet)
{
    const std::vector<float> red = {0.0f, 1.0f, 0.3f, 0.8f, 0.8f, 0.35f, 1.0f, 0.0f};
    // The opacity list holds three pairs and a lone 0.7, so six values are expected back.
    editor.loadFromVectors(red, TOP, RAMP_UP, {0.0f, 1.0f, 0.5f, 0.25f, 1.0f, 0.0f, 0.7f});
    const std::vector<float> back = editor.getRedPointsAsVector();
    ASSERT_EQ(back.size(), red.size());
    // The curves hold strip coordinates while the lists hold fractions, so a value such as 0.3 is
    // converted on the way and need not return bit for bit.
    for (std::size_t i = 0; i < red.size(); ++i)
        EXPECT_NEAR(back[i], red[i], 1e-6) << "value " << i;
    EXPECT_EQ(editor.getAlphaPointsAsVector().size(), 6u) << "a trailing unpaired value is ignored";
}

TEST_F(GradientEditorTest, BlockedSignalsChangeTheCurvesButEmitNoTable)
{
    TableRecorder recorder(editor);
    {
        // The inner scope ends the blocking before the checks, so that the grayscale switch
        // further down can emit again.
        const QSignalBlocker blocker(&editor);
        editor.loadFromVectors(TOP, TOP, TOP, TOP);
    }
    EXPECT_TRUE(recorder.tables.empty());
    EXPECT_EQ(editor.getGreenPointsAsVector(), TOP);
    editor.setStateGrayScale(true);
    ASSERT_EQ(recorder.tables.size(), 1u) << "switching the lock on emits the table of the curves";
    // Opacity was loaded while signals were blocked, so a high value here shows that the withheld
    // change is contained in the next table.
    EXPECT_GT(recorder.last(100, 3), 200);
}

TEST_F(GradientEditorTest, ADragAcrossTheEditorKeepsTheEndPointsLockedUntilTheCurvesAreSet)
{
    // A fresh curve: its two end points are locked to the left and right edges.
    GradientEditor fresh;
    feln_test::showEditor(fresh);
    ShadeWidget* red = fresh.getShadeWidget(ShadeWidget::SHADE_RED);
    const QPolygonF before = red->points();
    ASSERT_EQ(before.size(), 2);
    EXPECT_EQ(before.at(0).x(), 0.0);
    // Point coordinates run up to the width itself, not just to the last pixel column at width
    // minus one.
    EXPECT_EQ(before.at(1).x(), red->width());
    feln_test::drag(red, before.at(0).toPoint(), QPoint(100, 10));
    EXPECT_EQ(red->points().at(0).x(), 0.0) << "the left end stays on the left edge";
    EXPECT_EQ(red->points().at(0).y(), 10.0);
}

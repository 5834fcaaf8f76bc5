// The "Cursor" panel over the controllers of two tabs: the shape list, the
// shape chosen, and what a disabled cursor feature does to it.
#include "modules/visualization/submodules/cursor/Controller2DCursorToolTab.h"
#include "modules/visualization/submodules/cursor/ModelCursor.h"
#include "modules/visualization/submodules/cursor/QToolCursor.h"
#include "modules/visualization/submodules/cursor/UIFactoryCursorQt.h"
#include "shell/core/StateManager.h"
#include "tests/modules/PanelTestSupport.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>

#include <memory>
#include <vector>

namespace
{
// Checks a cursor panel against real models and controllers, without a window of views. Each tab
// is wired as state manager to cursor model to controller, and records the shape events its model
// sends out. The fixture registers two such tabs with one panel and makes the first current, so a
// test can drive the combo box and read the models, or change a model and read the combo box. The
// last test needs no fixture and asks the factory for the tool by name.
struct TabCursor
{
    feln_test::FakeTab tab;
    StateManager manager;
    ModelCursor cursor;
    Controller2DCursorToolTab controller;
    std::vector<ModelCursorEvent> shapes;

    TabCursor()
    {
        cursor.setStateManager(&manager);
        controller.setModelCursor(&cursor);
        // The callback captures this, so a TabCursor must stay at the address where it was built.
        cursor.subscribe(ModelCursorEvent::DRAW_TYPE, [this](ModelCursor*, ModelCursorEvent e) { shapes.push_back(e); });
    }
};

class CursorPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Qt needs its application object before any widget exists, hence the panel is built here
        // and not with the fixture's members.
        feln_test::widgetApplication();
        panel = std::make_unique<QToolCursor>();
        panel->setController(&first.tab, &first.controller);
        panel->setController(&second.tab, &second.controller);
        panel->currentVisualizationTabChanged(&first.tab);
        combo = panel->findChild<QComboBox*>("m_comboBoxSelectDraw");
        group = panel->findChild<QGroupBox*>("m_groupBoxCursor");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests use both
        // pointers unchecked.
        ASSERT_NE(combo, nullptr);
        ASSERT_NE(group, nullptr);
    }

    TabCursor first;
    TabCursor second;
    // Declared after the tabs, so it is destroyed before the controllers it was given.
    std::unique_ptr<QToolCursor> panel;
    QComboBox* combo = nullptr;
    QGroupBox* group = nullptr;
};

TEST_F(CursorPanel, ListsTheFourShapesAndSetsTheChosenOne)
{
    ASSERT_EQ(combo->count(), 4);
    const char* names[] = {"Cross", "Radius", "Line", "Invisible"};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(combo->itemText(i).toStdString(), names[i]);
        EXPECT_EQ(combo->itemData(i).toInt(), i);
    }
    EXPECT_EQ(group->title().toStdString(), "Cursor");
    EXPECT_TRUE(group->isEnabled());

    // Emptied so that the comparison below demands exactly one event from the single combo change.
    first.shapes.clear();
    combo->setCurrentIndex(2);
    EXPECT_EQ(first.cursor.getDrawCursorType(), LINE);
    EXPECT_EQ(second.cursor.getDrawCursorType(), CROSS);
    EXPECT_EQ(first.shapes, std::vector<ModelCursorEvent>{ModelCursorEvent::DRAW_TYPE});
}

TEST_F(CursorPanel, EachTabShowsItsOwnShape)
{
    // No notify follows, so the panel can learn of RADIUS only by reading the model on the tab
    // switch.
    second.cursor.setDrawCursorType(RADIUS);
    combo->setCurrentIndex(3);
    panel->currentVisualizationTabChanged(&second.tab);
    EXPECT_EQ(combo->currentData().toInt(), static_cast<int>(RADIUS));
    panel->currentVisualizationTabChanged(&first.tab);
    EXPECT_EQ(combo->currentData().toInt(), static_cast<int>(INVISIBLE));
    // Showing a tab's shape must not write the previous tab's choice into it.
    EXPECT_EQ(second.cursor.getDrawCursorType(), RADIUS);

    // A shape set elsewhere in the current tab shows at once.
    first.cursor.notify(first.cursor.setDrawCursorType(CROSS), -1, &first.cursor, ModelCursorEvent::DRAW_TYPE);
    EXPECT_EQ(combo->currentData().toInt(), static_cast<int>(CROSS));
}

TEST_F(CursorPanel, ADisabledCursorDisablesTheGroupButShowsTheShape)
{
    first.manager.disableFeature("MOVABLE_CURSOR", -1);
    ASSERT_FALSE(first.cursor.isEnabled());
    EXPECT_FALSE(group->isEnabled());

    // Refreshing the panel selects the shape without refilling the list.
    combo->removeItem(3);
    // Set without notify; updateComponents must fetch it. The count staying at 3 proves the list
    // was not refilled.
    first.cursor.setDrawCursorType(LINE);
    panel->updateComponents();
    EXPECT_FALSE(group->isEnabled());
    EXPECT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->currentData().toInt(), static_cast<int>(LINE));

    first.manager.enableFeature("MOVABLE_CURSOR", -1, true);
    EXPECT_TRUE(group->isEnabled());
    // Enabling the feature does refill the list, which restores the removed entry.
    EXPECT_EQ(combo->count(), 4);
}

TEST_F(CursorPanel, WithoutAControllerTheComboDoesNothing)
{
    feln_test::FakeTab empty;
    panel->currentVisualizationTabChanged(&empty);
    EXPECT_FALSE(group->isEnabled());
    EXPECT_NO_THROW(combo->setCurrentIndex(1));
    // The tab shown before must not receive the choice.
    EXPECT_EQ(first.cursor.getDrawCursorType(), CROSS);
}

TEST(CursorPanelFactory, MakesOnlyTheCursorPanel)
{
    feln_test::widgetApplication();
    UIFactoryCursorQt factory;
    EXPECT_EQ(factory.getUIFactoryClassName(), "UIFactoryCursorQt");
    std::unique_ptr<ToolBase> tool(factory.createTool("ToolCursor"));
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->getToolClassName(), "ToolCursor");
    EXPECT_NE(dynamic_cast<QToolCursor*>(tool.get()), nullptr);
    // An unknown name gives null, so there is nothing to own here.
    EXPECT_EQ(factory.createTool("ToolMPR"), nullptr);
}
} // namespace

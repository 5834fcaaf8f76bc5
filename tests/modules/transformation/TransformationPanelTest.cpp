// The "Transformation" panel over the controllers of two tabs: switches,
// mode buttons and Reset act on the current tab's models, and the panel shows
// what the models hold.
#include "modules/visualization/submodules/transformation/ControllerToolTransformation.h"
#include "modules/visualization/submodules/transformation/Model2DTransformation.h"
#include "modules/visualization/submodules/transformation/Model2DTransformationUIState.h"
#include "modules/visualization/submodules/transformation/Model3DTransformation.h"
#include "modules/visualization/submodules/transformation/QToolTransformation.h"
#include "modules/visualization/submodules/transformation/UIFactoryTransformationQt.h"
#include "shell/core/StateManager.h"
#include "shell/framework/VisualizationTab.h"
#include "tests/modules/PanelTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>

#include <glm/gtc/matrix_transform.hpp>

#include <memory>

namespace
{
using feln_test::FakeTab;

/// The transformation models and controller of one tab.
struct TabModels
{
    // Members are destroyed in reverse order, so the controller goes first and the state manager
    // outlives the models that were given its address. Keep the controller last and the manager
    // above the models.
    FakeTab tab;
    StateManager manager;
    Model2DTransformation model2D;
    Model2DTransformationUIState state;
    Model3DTransformation model3D;
    ControllerToolTransformation controller;

    TabModels()
    {
        // The on/off switch of the 2D feature lives in this state object, not in model2D, which is
        // why model2D gets no state manager. The 3D model holds both its switch and its matrices,
        // so it is connected itself.
        state.setStateManager(&manager);
        model3D.setStateManager(&manager);
        model3D.notify(nullptr);
        controller.setModel2DTransformation(&model2D);
        controller.setModel2DTransformationUIState(&state);
        controller.setModel3DTransformation(&model3D);
    }
};

// Both tabs are registered with one panel and the first is made current, so clicks in a test reach
// the first tab's models until the test changes the tab.
class TransformationPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Qt needs an application object before the first widget is built, so this comes before
        // the panel.
        feln_test::widgetApplication();
        panel = std::make_unique<QToolTransformation>();
        panel->setController(&first.tab, &first.controller);
        panel->setController(&second.tab, &second.controller);
        panel->currentVisualizationTabChanged(&first.tab);
    }

    template <class W>
    W* widget(const char* name) const
    {
        // Looks the widget up by its Qt object name, so renaming one in the form breaks these
        // tests. An ASSERT macro can't be used here because the function returns a value.
        W* w = panel->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QCheckBox* box3D() const { return widget<QCheckBox>("m_checkBoxActive3D"); }
    QCheckBox* box2D() const { return widget<QCheckBox>("m_checkBoxActive2D"); }
    QRadioButton* rotation() const { return widget<QRadioButton>("m_radioButtonMouseRotation"); }
    QRadioButton* moveButton() const { return widget<QRadioButton>("m_radioButtonMouseMove"); }
    QRadioButton* zoom() const { return widget<QRadioButton>("m_radioButtonMouseScale"); }
    QPushButton* reset() const { return widget<QPushButton>("m_pushButtonResetMouseTools"); }

    bool modeButtonsEnabled() const
    {
        return rotation()->isEnabled() && moveButton()->isEnabled() && zoom()->isEnabled() && reset()->isEnabled();
    }
    // Not the negation of modeButtonsEnabled(): with only some of the four buttons enabled both
    // return false, so a half-updated panel fails either check.
    bool modeButtonsDisabled() const
    {
        return !rotation()->isEnabled() && !moveButton()->isEnabled() && !zoom()->isEnabled() && !reset()->isEnabled();
    }

    // Declared before the panel, so the panel is destroyed while the controllers it was given
    // still exist.
    TabModels first;
    TabModels second;
    std::unique_ptr<QToolTransformation> panel;
};
} // namespace

TEST_F(TransformationPanel, ANewTabShowsBothSwitchesOnAndRotation)
{
    EXPECT_TRUE(box3D()->isChecked() && box3D()->isEnabled());
    EXPECT_TRUE(box2D()->isChecked() && box2D()->isEnabled());
    EXPECT_TRUE(modeButtonsEnabled());
    EXPECT_TRUE(rotation()->isChecked());
    // QButtonGroup numbers buttons added without an id downwards from -2, as -1 means "no button".
    // The values here follow the order rotation, zoom, move.
    EXPECT_EQ(panel->getButtonGroup()->id(rotation()), -2);
    EXPECT_EQ(panel->getButtonGroup()->id(zoom()), -3);
    EXPECT_EQ(panel->getButtonGroup()->id(moveButton()), -4);
}

TEST_F(TransformationPanel, ModeButtonsSetTheModesOfTheActiveFeaturesOnly)
{
    moveButton()->click();
    EXPECT_EQ(first.model3D.getMouseMode(), Model3DTransformation::MOVE);
    EXPECT_EQ(first.model2D.getMouseMode(), Model2DTransformation::MOVE);
    EXPECT_EQ(second.model3D.getMouseMode(), Model3DTransformation::ROTATE) << "another tab's models";

    // A click toggles the box, so this one turns 3D off and the later click on the same box turns
    // it on again.
    box3D()->click();
    EXPECT_FALSE(first.model3D.isTransformationActivated());
    EXPECT_TRUE(modeButtonsEnabled()) << "the 2D views still follow the mouse";
    zoom()->click();
    EXPECT_EQ(first.model2D.getMouseMode(), Model2DTransformation::ZOOM);
    EXPECT_EQ(first.model3D.getMouseMode(), Model3DTransformation::MOVE) << "an inactive feature keeps its mode";
    // The click left the zoom button checked. Rereading the models moves the check to the 3D mode,
    // still MOVE, although 3D is off and the 2D mode is ZOOM.
    panel->updateComponents();
    EXPECT_TRUE(moveButton()->isChecked()) << "the buttons show the 3D mode";

    // With 3D already off, this switches off the last active feature. One active feature is enough
    // to keep the buttons usable.
    box2D()->click();
    EXPECT_FALSE(first.state.isTransformationActivated());
    EXPECT_TRUE(modeButtonsDisabled());
    box3D()->click();
    EXPECT_TRUE(first.model3D.isTransformationActivated());
    EXPECT_TRUE(modeButtonsEnabled());
}

TEST_F(TransformationPanel, ResetRestoresEveryViewAndKeepsThePreTransformation)
{
    const glm::mat4 zoomed = glm::scale(glm::mat4(1.0f), glm::vec3(3.0f));
    const glm::mat4 pre = glm::translate(glm::mat4(1.0f), glm::vec3(0.1f, 0, 0));
    first.model3D.setScalingMatrix(zoomed);
    first.model3D.setPreTransformationMatrix(pre);
    first.model3D.notify(nullptr);
    // Each 2D view gets a different matrix changed, so a reset that misses a view or one of the
    // three kinds of matrix is noticed. The scaling by 3 serves merely as a value that differs
    // from the identity.
    first.model2D.getAxialData().setScalingMatrix(zoomed);
    first.model2D.getCoronalData().setRotationMatrix(zoomed);
    first.model2D.getSagittalData().setTranslationMatrix(zoomed);
    reset()->click();
    // The argument tells whether the pre-transformation is included: after the reset the user's
    // part is the identity, and the full matrix is exactly the shift by 0.1 in x.
    EXPECT_EQ(first.model3D.getModelViewMatrix(false), glm::mat4(1.0f));
    EXPECT_EQ(first.model3D.getModelViewMatrix(true), pre);
    EXPECT_EQ(first.model2D.getAxialData().getModelViewMatrix(), glm::mat4(1.0f));
    EXPECT_EQ(first.model2D.getCoronalData().getModelViewMatrix(), glm::mat4(1.0f));
    EXPECT_EQ(first.model2D.getSagittalData().getModelViewMatrix(), glm::mat4(1.0f));
}

TEST_F(TransformationPanel, ConflictsAndTabChangesShowInTheSwitches)
{
    ASSERT_TRUE(first.manager.addStateWithRestrictions("MULTIPLANAR", {"2D_TRANSFORMATION"}));
    // No panel method is called between this and the checks, so the change has to reach the check
    // box through the models' own notifications.
    first.manager.activateFeature("MULTIPLANAR", -1);
    EXPECT_FALSE(box2D()->isChecked()) << "oblique reformatting unchecks 2D";
    EXPECT_TRUE(box3D()->isChecked());

    // 3D is switched off before the mode is set, so ZOOM goes to the 2D model alone and the 3D
    // model stays at ROTATE, which the rotation button shows after the tab change.
    second.controller.set3DTransformationActivated(false);
    second.controller.setMouseMode(ControllerToolTransformation::MODE_ZOOM);
    EXPECT_TRUE(box3D()->isChecked()) << "the other tab does not reach the panel";
    panel->currentVisualizationTabChanged(&second.tab);
    EXPECT_FALSE(box3D()->isChecked());
    EXPECT_TRUE(box2D()->isChecked());
    EXPECT_TRUE(rotation()->isChecked()) << "the 3D mode of the second tab is still rotation";
    EXPECT_EQ(second.model2D.getMouseMode(), Model2DTransformation::ZOOM);

    // Without a controller nothing is usable.
    FakeTab empty;
    panel->currentVisualizationTabChanged(&empty);
    EXPECT_FALSE(box3D()->isEnabled() || box3D()->isChecked());
    EXPECT_FALSE(box2D()->isEnabled() || box2D()->isChecked());
    EXPECT_TRUE(modeButtonsDisabled());
}

TEST(TransformationFactoryTest, CreatesOnlyTheTransformationPanel)
{
    feln_test::widgetApplication();
    UIFactoryTransformationQt factory;
    EXPECT_EQ(factory.getUIFactoryClassName(), "UIFactoryTransformationQt");
    // The test owns the created panel and deletes it through the base class.
    std::unique_ptr<ToolBase> tool(factory.createTool("ToolTransformation"));
    ASSERT_NE(dynamic_cast<QToolTransformation*>(tool.get()), nullptr);
    EXPECT_EQ(tool->getToolClassName(), "ToolTransformation");
    // A tool name that belongs to another factory gives null, not a default panel.
    EXPECT_EQ(factory.createTool("ToolCursor"), nullptr);
}

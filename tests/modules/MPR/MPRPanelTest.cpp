// The "Multiplanar Reformation" panel over the controllers of two tabs:
// the group's check box, the mouse modes, the shared lock check box, tab
// switches, and the panel's factory and sub-module hooks.
#include "modules/visualization/submodules/MPR/Controller2DMPRToolTab.h"
#include "modules/visualization/submodules/MPR/ModelMPR.h"
#include "modules/visualization/submodules/MPR/QToolMPR.h"
#include "modules/visualization/submodules/MPR/UIFactoryMPRQt.h"
#include "modules/visualization/submodules/MPR/submodule/VisSubModuleMPR.h"
#include "modules/visualization/submodules/transformation/Model2DTransformation.h"
#include "shell/core/StateManager.h"
#include "tests/modules/ModelTestSupport.h"
#include "tests/modules/PanelTestSupport.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QRadioButton>

#include <glm/gtc/matrix_transform.hpp>

#include <memory>
#include <vector>

namespace
{
using Recorder = feln_test::EventRecorder<ModelMPR, ModelMPREvent>;

// One tab's state, wired without a window. Members are destroyed in reverse order, so the
// controller goes before the models it was given, and the model before the state manager it points
// to.
struct TabPlane
{
    feln_test::FakeTab tab;
    StateManager manager;
    Model2DTransformation transformation;
    ModelMPR model;
    Controller2DMPRToolTab controller;
    Recorder others;

    TabPlane()
    {
        // A default feature gives the tests something that must yield when the plane is switched
        // on and return when it is switched off.
        manager.addDefaultFeature("2D_SLICE");
        model.setStateManager(&manager);
        controller.setModelMPR(&model);
        controller.setModel2DTransformation(&transformation);
        // Only these two events are recorded, so a test can compare the whole list without other
        // events, such as PLANE_CHANGED, getting in.
        for (ModelMPREvent e : {ModelMPREvent::MOUSE_MODE_CHANGED, ModelMPREvent::STATE_CHANGED})
            model.subscribe(&others, e);
    }
};

class MPRPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Qt needs an application object before any widget is built, which is why the panel is
        // made here and not as a plain member.
        feln_test::widgetApplication();
        panel = std::make_unique<QToolMPR>();
        panel->setController(&first.tab, &first.controller);
        panel->setController(&second.tab, &second.controller);
        // Both tabs are known to the panel by now; making the first one current directs the
        // widgets at its controller.
        panel->currentVisualizationTabChanged(&first.tab);
        group = panel->findChild<QGroupBox*>("m_groupBoxMultiplanar");
        rotate = panel->findChild<QRadioButton*>("m_radioButtonMouseRotationPlane2D");
        move = panel->findChild<QRadioButton*>("m_radioButtonMouseMovePlane2D");
        lock = panel->findChild<QCheckBox*>("m_checkBoxLock3dView");
        ASSERT_TRUE(group && rotate && move && lock);
    }

    // Declared before the panel so that they outlive it: the panel holds pointers to their tabs
    // and controllers.
    TabPlane first;
    TabPlane second;
    std::unique_ptr<QToolMPR> panel;
    QGroupBox* group = nullptr;
    QRadioButton* rotate = nullptr;
    QRadioButton* move = nullptr;
    QCheckBox* lock = nullptr;
};

TEST_F(MPRPanel, StartsOffWithItsTexts)
{
    EXPECT_EQ(group->title().toStdString(), "Multiplanar Reformation");
    EXPECT_EQ(rotate->text().toStdString(), "Rotate Plane");
    EXPECT_EQ(move->text().toStdString(), "Move Plane");
    EXPECT_EQ(lock->text().toStdString(), "Lock 3D view");
    EXPECT_TRUE(group->isCheckable());
    EXPECT_FALSE(group->isChecked());
    EXPECT_TRUE(group->isEnabled());
    EXPECT_FALSE(rotate->isEnabled());
    EXPECT_FALSE(move->isEnabled());
}

TEST_F(MPRPanel, TheGroupSwitchesReformattingInTheCurrentTab)
{
    // A scaling of 2 makes the reset visible; with an identity matrix the check below could pass
    // without any reset.
    first.transformation.getAxialData().setScalingMatrix(glm::scale(glm::mat4(1.0f), glm::vec3(2.0f)));
    group->setChecked(true);
    EXPECT_TRUE(first.model.isActivated());
    EXPECT_TRUE(first.manager.isActivated("MULTIPLANAR"));
    EXPECT_FALSE(first.manager.isActivated("2D_SLICE"));
    EXPECT_EQ(first.transformation.getAxialData().getScalingMatrix(), glm::mat4(1.0f));
    EXPECT_FALSE(second.model.isActivated());
    EXPECT_TRUE(rotate->isEnabled());
    EXPECT_TRUE(move->isEnabled());
    // Comparing the whole list also proves that the event came once and that the mouse mode was
    // not touched.
    EXPECT_EQ(first.others.events, std::vector<ModelMPREvent>{ModelMPREvent::STATE_CHANGED});

    group->setChecked(false);
    EXPECT_FALSE(first.model.isActivated());
    EXPECT_TRUE(first.manager.isActivated("2D_SLICE"));
    EXPECT_FALSE(rotate->isEnabled());
}

TEST_F(MPRPanel, TheModeButtonsSetTheModelsMouseMode)
{
    // QRadioButton::click() does nothing on a disabled button, so the group has to be on first.
    group->setChecked(true);
    // Drops the STATE_CHANGED from switching on, leaving only what the click causes.
    first.others.events.clear();
    // Rotate is the starting mode, so moving away first makes the later click on rotate a real
    // change.
    move->click();
    EXPECT_EQ(first.model.getMouseMode(), ModelMPR::MOVE);
    EXPECT_EQ(first.others.events, std::vector<ModelMPREvent>{ModelMPREvent::MOUSE_MODE_CHANGED});
    rotate->click();
    EXPECT_EQ(first.model.getMouseMode(), ModelMPR::ROTATE);
}

TEST_F(MPRPanel, ATabSwitchShowsThatTabsStateButNotTheLock)
{
    // Gives the first tab a state that differs from the untouched second one in each widget: on,
    // move, locked.
    group->setChecked(true);
    move->click();
    lock->setChecked(true);
    EXPECT_TRUE(first.model.useMultiplanar3DTransormation());

    panel->currentVisualizationTabChanged(&second.tab);
    EXPECT_FALSE(group->isChecked());
    EXPECT_TRUE(rotate->isChecked());
    EXPECT_FALSE(rotate->isEnabled());
    EXPECT_TRUE(lock->isChecked()) << "the lock box is shared by all tabs";
    // Unchecking it changes nothing in this unlocked tab; checking it again locks it.
    lock->setChecked(false);
    EXPECT_FALSE(second.model.useMultiplanar3DTransormation());
    // Nothing cleared this list since construction, so it also shows that the tab switch itself
    // sent no mode or state change through the second model.
    EXPECT_TRUE(second.others.events.empty());
    // Qt signals a toggle only when the value changes, so the box had to be unchecked before
    // checking it could reach the second model.
    lock->setChecked(true);
    EXPECT_TRUE(second.model.useMultiplanar3DTransormation());

    // The widgets showed the second tab's values in between, so these must come from the first
    // model again.
    panel->currentVisualizationTabChanged(&first.tab);
    EXPECT_TRUE(group->isChecked());
    EXPECT_TRUE(move->isChecked());
    EXPECT_TRUE(move->isEnabled());
}

TEST_F(MPRPanel, FeaturesSwitchedElsewhereReachThePanel)
{
    group->setChecked(true);
    // The new feature excludes MULTIPLANAR, so activating it turns the plane off through the state
    // manager, with no click on the panel.
    first.manager.addStateWithRestrictions("3D_CLIPPING", {"MULTIPLANAR"});
    first.manager.activateFeature("3D_CLIPPING", -1);
    EXPECT_FALSE(group->isChecked());
    EXPECT_FALSE(rotate->isEnabled());
    // Disabling goes further than deactivating: the group box itself becomes unavailable, not
    // merely unchecked.
    first.manager.disableFeature("MULTIPLANAR", -1);
    EXPECT_FALSE(group->isEnabled());
}

TEST(MPRPanelFactory, MakesOnlyThePlanePanel)
{
    feln_test::widgetApplication();
    UIFactoryMPRQt factory;
    EXPECT_EQ(factory.getUIFactoryClassName(), "UIFactoryMPRQt");
    // The factory returns a raw pointer that the caller owns.
    std::unique_ptr<ToolBase> tool(factory.createTool("ToolMPR"));
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->getToolClassName(), "ToolMPR");
    // A name belonging to another tool gives a null pointer rather than an error.
    EXPECT_EQ(factory.createTool("ToolCursor"), nullptr);
}

TEST(MPRSubModule, WorkSessionsAreNotKept)
{
    // An empty type is enough as the template argument: the members used here ask nothing of their
    // module.
    struct AnyModule
    {
    };
    VisSubModuleMPR<AnyModule> subModule;
    EXPECT_EQ(subModule.getVisSubModuleName(), "VisSubModuleMPR");
    testing::internal::CaptureStdout();
    // The two paths differ so that each printed line can be matched to its own call.
    subModule.saveWorkSesseion("/tmp/session");
    subModule.loadWorkSesseion("/tmp/other");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "VisSubModuleMPR::saveWorkSesseion --> Not implemented! /tmp/session\n"
              "VisSubModuleMPR::loadWorkSesseion --> Not implemented! /tmp/other\n");
}
} // namespace

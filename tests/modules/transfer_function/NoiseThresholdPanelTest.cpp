// The "3D Noise Threshold" panel over the controllers of two modules: the
// coupled spin box and slider, the on/off group box, the range of a 16-bit
// volume, tab switches, refreshes from elsewhere, and the panels' factory.
#include "tests/modules/transfer_function/ToolTestSupport.h"
#include "tests/modules/transfer_function/WidgetTestSupport.h"

#include "modules/visualization/submodules/volume_renderer/submodule/UIFactoryVolumeRenderer.h"
#include "modules/visualization/submodules/volume_renderer/threshold/QToolNoiseThreshold3D.h"
#include "modules/visualization/submodules/volume_renderer/transfer_function/QToolTransferFunction.h"

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QSlider>
#include <QSpinBox>

#include <memory>

namespace
{
using feln_test::EventLog;
using feln_test::FakeTab;
using feln_test::Module;
using VolumeEvent = ModelVolumeEvent;

// The tests operate the panel's group box, spin box and slider and compare them with the threshold
// held by the volume models of two modules. A controller is bound to a tab first, and switching to
// that tab then makes the panel show and edit that module's volume. Event logs are created after
// the preparatory changes, so they tell edits that reach a model from mere refreshes of the panel.
class NoiseThresholdPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        feln_test::widgetApplication();
        panel = std::make_unique<QToolNoiseThreshold3D>();
        // findChild returns null when no child has both this name and this type. The assertion
        // below stops the test before such a pointer is used.
        group = panel->findChild<QGroupBox*>(QStringLiteral("m_groupBoxNoiseThreshold"));
        spin = panel->findChild<QSpinBox*>(QStringLiteral("m_spinBoxThreshold"));
        slider = panel->findChild<QSlider*>(QStringLiteral("m_horizontalSliderThreshold"));
        ASSERT_TRUE(group && spin && slider);
        panel->currentVisualizationTabChanged(nullptr);
    }

    void bind(FakeTab& tab, Module& module)
    {
        panel->setController(&tab, &module.thresholdTool);
    }

    // The two maxima differ from each other and from the panel's initial 4096, so the slider's
    // range tells which module is being shown.
    Module small{1000};
    Module wide{65535};
    FakeTab smallTab, wideTab;
    std::unique_ptr<QToolNoiseThreshold3D> panel; // goes before the modules
    QGroupBox* group = nullptr;
    QSpinBox* spin = nullptr;
    QSlider* slider = nullptr;
};
} // namespace

TEST_F(NoiseThresholdPanelTest, WithoutAControllerEverythingIsDisabled)
{
    EXPECT_FALSE(group->isEnabled());
    EXPECT_FALSE(spin->isEnabled());
    EXPECT_FALSE(slider->isEnabled());
    EXPECT_EQ(slider->maximum(), 4096);
}

TEST_F(NoiseThresholdPanelTest, TheSpinBoxMovesTheSliderAndSetsTheThresholdOnce)
{
    bind(smallTab, small);
    panel->currentVisualizationTabChanged(&smallTab);
    EXPECT_TRUE(group->isChecked()) << "the default threshold is on";
    EXPECT_EQ(spin->value(), small.volume.getThreshold());
    EventLog<ModelVolume, VolumeEvent> events(&small.volume, {VolumeEvent::THRESHOLD});

    // The spin box and the slider each pass their value to the other, so one edit could come back
    // round and set the model again. A single event shows that it does not.
    spin->setValue(300);
    EXPECT_EQ(slider->value(), 300);
    EXPECT_EQ(spin->value(), 300);
    EXPECT_EQ(small.volume.getThreshold(), 300);
    EXPECT_EQ(events.count(VolumeEvent::THRESHOLD), 1) << "exactly one threshold change";

    slider->setValue(420);
    EXPECT_EQ(spin->value(), 420);
    EXPECT_EQ(small.volume.getThreshold(), 420);
    // The log keeps counting from the first edit, so two in total means that the slider also
    // caused just one.
    EXPECT_EQ(events.count(VolumeEvent::THRESHOLD), 2);
}

TEST_F(NoiseThresholdPanelTest, UncheckingSwitchesTheThresholdOffAndKeepsItsValue)
{
    bind(smallTab, small);
    panel->currentVisualizationTabChanged(&smallTab);
    spin->setValue(250);
    // Starts after the value was set to 250, leaving the switching off as the only event to count.
    EventLog<ModelVolume, VolumeEvent> events(&small.volume, {VolumeEvent::THRESHOLD});
    group->setChecked(false);
    EXPECT_FALSE(small.volume.getThresholdState());
    EXPECT_EQ(events.count(VolumeEvent::THRESHOLD), 1);
    EXPECT_FALSE(spin->isEnabled());
    EXPECT_FALSE(slider->isEnabled());
    EXPECT_EQ(small.volume.getThreshold(), 250);
    group->setChecked(true);
    EXPECT_TRUE(small.volume.getThresholdState());
    EXPECT_TRUE(spin->isEnabled());
}

TEST_F(NoiseThresholdPanelTest, ASixteenBitVolumeSetsTheFullRangeAndEachTabShowsItsOwnState)
{
    bind(smallTab, small);
    bind(wideTab, wide);
    // Written straight to the model before its tab is shown, so the panel can learn this state
    // only by reading it on the tab switch.
    wide.volume.setThreshold(30000);
    wide.volume.setThresholdState(false);
    EventLog<ModelVolume, VolumeEvent> smallEvents(&small.volume, {VolumeEvent::THRESHOLD});
    EventLog<ModelVolume, VolumeEvent> wideEvents(&wide.volume, {VolumeEvent::THRESHOLD});

    // The value 30000 lies above the initial maximum of 4096. The range has to be widened before
    // the value is set, or Qt would clamp it.
    panel->currentVisualizationTabChanged(&wideTab);
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 65535);
    EXPECT_EQ(spin->maximum(), 65535);
    EXPECT_EQ(spin->value(), 30000);
    EXPECT_FALSE(group->isChecked());
    EXPECT_FALSE(spin->isEnabled());

    // Shrinking the range to 1000 while 30000 is displayed makes Qt change the shown value by
    // itself. The empty logs below prove that this reaches neither volume.
    panel->currentVisualizationTabChanged(&smallTab);
    EXPECT_EQ(slider->maximum(), 1000);
    EXPECT_EQ(spin->value(), small.volume.getThreshold());
    EXPECT_TRUE(group->isChecked());
    EXPECT_TRUE(smallEvents.seen.empty()) << "showing a module's state notifies nothing";
    EXPECT_TRUE(wideEvents.seen.empty());

    panel->currentVisualizationTabChanged(nullptr);
    EXPECT_FALSE(group->isEnabled());
    EXPECT_EQ(spin->value(), small.volume.getThreshold()) << "the last values stay shown";
}

TEST_F(NoiseThresholdPanelTest, AChangeFromElsewhereRefreshesThePanel)
{
    bind(smallTab, small);
    panel->currentVisualizationTabChanged(&smallTab);
    // The controls are not touched here: the event has to bring the model's value to both of them.
    // 777 is within the range of 0 to 1000, so neither control clamps it.
    small.volume.setThreshold(777);
    small.volume.notify(VolumeEvent::THRESHOLD, nullptr);
    EXPECT_EQ(spin->value(), 777);
    EXPECT_EQ(slider->value(), 777);
}

TEST(UIFactoryVolumeRenderer, MakesBothPanelsByToolClassNameOnly)
{
    feln_test::widgetApplication();
    UIFactoryVolumeRenderer factory;
    EXPECT_EQ(factory.getUIFactoryClassName(), "UIFactoryVolumeRenderer");
    // The caller owns the panel that the factory returns, hence the smart pointers.
    std::unique_ptr<ToolBase> transferFunction(factory.createTool("ToolTransferFunction"));
    std::unique_ptr<ToolBase> threshold(factory.createTool("ToolNoiseThreshold3D"));
    EXPECT_NE(dynamic_cast<QToolTransferFunction*>(transferFunction.get()), nullptr);
    EXPECT_NE(dynamic_cast<QToolNoiseThreshold3D*>(threshold.get()), nullptr);
    EXPECT_EQ(transferFunction->getToolClassName(), "ToolTransferFunction");
    EXPECT_EQ(threshold->getToolClassName(), "ToolNoiseThreshold3D");
    // The widgets' own class names, with the leading Q, are not accepted in place of the tool
    // names. An unmatched name yields null.
    for (const char* name : {"QToolTransferFunction", "QToolNoiseThreshold3D", "ToolDiffusion", ""})
        EXPECT_EQ(factory.createTool(name), nullptr) << name;
}

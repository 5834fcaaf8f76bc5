// The "Blending" panel over the controllers of two pairs, without views: the
// coupled slider and spin box, how often the controller is called, tab
// switches, and the panel's factory. Repaints are counted on recording views.
#include "tests/modules/PanelTestSupport.h"
#include "tests/renderer/RecordingDoubles.h"

#include "modules/visualization/submodules/registered_pairs/blending/ControllerVolumeBlendingTool.h"
#include "modules/visualization/submodules/registered_pairs/blending/QToolVolumeBlending.h"
#include "modules/visualization/submodules/registered_pairs/blending/UIFactoryRegisteredVolumeQt.h"
#include "renderer/RenderingSurfaceSet.h"

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QSlider>
#include <QSpinBox>

#include <algorithm>
#include <memory>

namespace
{
using feln_test::FakeTab;

// A pair's controller with four recording views: every call of
// setBlendingFactor repaints the 3D view once.
struct Pair
{
    // The views go into the set before the controller gets it. None of this may repaint, since the
    // tests expect a count of 0 once the panel is up.
    Pair()
    {
        views.setRenderingSurface3D(&view3D);
        views.setRenderingSurfaceAxial(&axial);
        views.setRenderingSurfaceCoronal(&coronal);
        views.setRenderingSurfaceSagittal(&sagittal);
        controller.setRenderingSurfaceSet(&views);
    }
    // Counts over the pair's whole life and is not reset, so the tests compare running totals,
    // such as 1 after the slider and 2 after the spin box.
    long calls() const { return std::count(journal.begin(), journal.end(), "3d.update"); }
    long sliceRepaints() const { return std::count(journal.begin(), journal.end(), "axial.update"); }

    // Declared before the surfaces that write to it. Members are destroyed in reverse order, so
    // the controller goes first, then the set and the surfaces, and the journal last.
    Journal journal;
    RecordingSurface view3D{journal, "3d", nullptr};
    RecordingSurface axial{journal, "axial", nullptr};
    RecordingSurface coronal{journal, "coronal", nullptr};
    RecordingSurface sagittal{journal, "sagittal", nullptr};
    RenderingSurfaceSet views;
    ControllerVolumeBlendingTool controller;
};

class BlendingPanelTest : public ::testing::Test
{
protected:
    // The application object must exist before the first widget is made. Both controllers are
    // registered before the tab change, so each test starts with the first pair shown.
    void SetUp() override
    {
        feln_test::widgetApplication();
        panel = std::make_unique<QToolVolumeBlending>();
        spin = panel->findChild<QSpinBox*>(QStringLiteral("m_spinBoxBlender"));
        slider = panel->findChild<QSlider*>(QStringLiteral("m_horizontalSliderBlender"));
        // A fatal failure here skips the test body, which would otherwise dereference a null
        // widget pointer.
        ASSERT_TRUE(spin && slider);
        panel->setController(&firstTab, &first.controller);
        panel->setController(&secondTab, &second.controller);
        panel->currentVisualizationTabChanged(&firstTab);
    }

    Pair first, second;
    // plainTab is not given a controller, so entering it is the case of a tab without a pair.
    FakeTab firstTab, secondTab, plainTab;
    std::unique_ptr<QToolVolumeBlending> panel; // goes before the controllers
    // Both widgets belong to the panel and are found by object name; the pointers are valid only
    // while the panel lives.
    QSpinBox* spin = nullptr;
    QSlider* slider = nullptr;
};
} // namespace

TEST_F(BlendingPanelTest, TheFormIsAsDesigned)
{
    auto* group = panel->findChild<QGroupBox*>(QStringLiteral("groupBox"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->title().toStdString(), "Blending");
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 100);
    EXPECT_EQ(spin->maximum(), 100);
    EXPECT_EQ(slider->orientation(), Qt::Horizontal);
    EXPECT_EQ(panel->getToolClassName(), "ToolVolumeBlending");
}

TEST_F(BlendingPanelTest, TheSliderCallsTheControllerOnceAndTheSpinBoxFollows)
{
    EXPECT_TRUE(slider->isEnabled());
    EXPECT_TRUE(spin->isEnabled());
    EXPECT_EQ(slider->value(), 50) << "the controller starts at 50";
    EXPECT_EQ(spin->value(), 50);
    EXPECT_EQ(first.calls(), 0) << "showing the controller does not call it";

    slider->setValue(30);
    EXPECT_EQ(first.controller.getBlendingFactor(), 30);
    EXPECT_EQ(spin->value(), 30);
    // The spin box follows to 30, but its own change must not reach the controller again, or the
    // count would be 2.
    EXPECT_EQ(first.calls(), 1);
    EXPECT_EQ(first.sliceRepaints(), 1) << "the 2D views are repainted too";
    EXPECT_EQ(second.calls(), 0);

    // Typing in the spin box moves the slider, which sets the factor once.
    spin->setValue(80);
    EXPECT_EQ(slider->value(), 80);
    EXPECT_EQ(first.controller.getBlendingFactor(), 80);
    // One more than after the slider step: the path is spin box, slider, controller. A second call
    // on the way would make it 3.
    EXPECT_EQ(first.calls(), 2);
}

TEST_F(BlendingPanelTest, EachTabShowsItsOwnPairAndATabWithoutOneDisablesThePanel)
{
    slider->setValue(20);
    panel->currentVisualizationTabChanged(&secondTab);
    // The second pair is still at its starting 50; the 20 set just before belongs to the first
    // pair.
    EXPECT_EQ(slider->value(), 50);
    EXPECT_EQ(spin->value(), 50);
    slider->setValue(90);
    EXPECT_EQ(second.controller.getBlendingFactor(), 90);
    EXPECT_EQ(first.controller.getBlendingFactor(), 20);

    panel->currentVisualizationTabChanged(&plainTab);
    EXPECT_FALSE(slider->isEnabled());
    EXPECT_FALSE(spin->isEnabled());
    EXPECT_EQ(panel->getController(), nullptr);

    panel->currentVisualizationTabChanged(&firstTab);
    EXPECT_TRUE(slider->isEnabled());
    EXPECT_EQ(slider->value(), 20) << "the pair's stored percentage";
    EXPECT_EQ(spin->value(), 20);
    // The one call is the setValue(20) at the top. Coming back moves the slider from disabled to
    // 20 without passing the value on to the controller.
    EXPECT_EQ(first.calls(), 1) << "showing a tab again calls nothing";
}

TEST(BlendingPanelFactory, MakesOnlyTheBlendingPanel)
{
    feln_test::widgetApplication();
    UIFactoryRegisteredVolumeQt factory;
    EXPECT_EQ(factory.getUIFactoryClassName(), "UIFactoryRegisteredVolumeQt");
    // The caller owns what createTool returns, hence the unique_ptr.
    std::unique_ptr<ToolBase> tool(factory.createTool("ToolVolumeBlending"));
    EXPECT_NE(dynamic_cast<QToolVolumeBlending*>(tool.get()), nullptr);
    // Names of other tools and the empty name must all give null instead of a default panel.
    for (const char* other : {"ToolNoiseThreshold3D", "ToolDiffusion", ""})
    {
        std::unique_ptr<ToolBase> none(factory.createTool(other));
        EXPECT_EQ(none, nullptr) << other;
    }
}

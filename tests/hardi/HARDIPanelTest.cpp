// The "HARDI - estimation" panel over the controllers of two diffusion
// modules: what a new panel shows, "Compute", the scalar maps replacing and
// restoring the diffusion volume, check boxes that follow the current tab,
// and the panel's factory.

#include "modules/visualization/submodules/hardi/ControllerHARDITool.h"
#include "modules/visualization/submodules/hardi/EventHandlerHARDI.h"
#include "modules/visualization/submodules/hardi/GeneralizedQSamplingImaging.h"
#include "modules/visualization/submodules/hardi/QToolHARDI.h"
#include "modules/visualization/submodules/hardi/UIFactoryHARDIQt.h"
#include "tests/hardi/GQITestSeries.h"
#include "tests/modules/transfer_function/ToolTestSupport.h"
#include "tests/modules/transfer_function/WidgetTestSupport.h"
#include "utilities/GrayscaleImage3DFloat.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include <memory>
#include <utility>

namespace
{

/// The HARDI side of one diffusion module over a 3 x 3 x 2 series.
struct Module
{
    // Members are destroyed from the bottom up: the controller and the handler go before the
    // models they were given as plain pointers, and the acquisition, whose buffer fills the
    // volume, goes last. Keep this order.
    std::unique_ptr<felnDiffAcquisition> acquisition;
    std::unique_ptr<ModelVolume> volume;
    ModelHARDI hardi;
    ModelUIStateHARDI state;
    EventHandlerHARDI handler;
    ControllerHARDITool controller;

    // Without the acquisition only the HARDI model goes short; the volume is filled either way.
    // That gives a module whose computation is refused.
    explicit Module(bool withAcquisition)
    {
        const auto s = tensortest::makeScheme(1, 30, 1000.0f);
        std::vector<std::vector<uint16_t>> voxels;
        // 3 * 3 * 2 = 18 voxels, each with its own fibre direction and brightness, so that a
        // mix-up of voxels would show in the maps.
        for (int i = 0; i < 18; ++i)
            voxels.push_back(gqitest::mixtureSignal(s, {gqitest::fibre({1.0, 0.3 * i, 0.2})}, {1.0}, 700.0 + 10 * i));
        acquisition = gqitest::makeAcquisition(s, voxels, 3, 3, 2);
        const uint16_t dims[3] = {3, 3, 2};
        const double spacing[3] = {2.0, 2.0, 2.0};
        volume = std::make_unique<ModelVolume>(dims, spacing);
        // Volume 0, the b0 image, serves as the diffusion volume that scalar maps replace and
        // later give back.
        volume->setGrayscaleVolumeData(reinterpret_cast<const uint16_t*>(acquisition->getImageBuffer(0)), 16, 1000);
        // Scalar maps switch to NEAREST, so starting from LINEAR makes both the change and its
        // return visible.
        volume->setSampleInterpolation(ModelVolume::LINEAR);
        if (withAcquisition)
            hardi.setAcquisition(acquisition.get());
        // The handler carries changes of the two models to the volume, while the controller is the
        // way in from the panel. Both must be given the same models.
        handler.setModelHARDI(&hardi);
        handler.setModelUIStateHARDI(&state);
        handler.setModelVolume(volume.get());
        controller.setModelHARDI(&hardi);
        controller.setModelUIStateHARDI(&state);
    }
};

class HARDIPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Qt needs its application object before the first widget exists, which is why the panel
        // is a pointer filled here and not a plain member.
        feln_test::widgetApplication();
        panel = std::make_unique<QToolHARDI>();
        // The widgets are found by object name, so renaming one in the panel breaks every test of
        // this fixture.
        resolution = panel->findChild<QComboBox*>(QStringLiteral("m_comboBoxODFResolution"));
        kinds = panel->findChild<QComboBox*>(QStringLiteral("m_comboBoxScalarIndices"));
        compute = panel->findChild<QPushButton*>(QStringLiteral("m_pushButtonComputeODFs"));
        glyphs = panel->findChild<QCheckBox*>(QStringLiteral("m_checkBoxODFGlyphs"));
        scalarMap = panel->findChild<QCheckBox*>(QStringLiteral("m_checkBoxODFScalarMap"));
        // A fatal failure in SetUp keeps the test body from running, so the tests can use these
        // pointers without checking them.
        ASSERT_TRUE(resolution && kinds && compute && glyphs && scalarMap);
        // Each tab is paired with the controller of its module; the panel then acts on the pair of
        // whichever tab is made current.
        panel->setController(&firstTab, &first.controller);
        panel->setController(&secondTab, &second.controller);
    }

    void show(feln_test::FakeTab& tab) { panel->currentVisualizationTabChanged(&tab); }

    // Clicks "Compute" with the output of the computation captured. The click runs the handler at
    // once, so results can be checked right after it.
    void press()
    {
        testing::internal::CaptureStdout();
        compute->click();
        testing::internal::GetCapturedStdout();
    }

    Module first{true};
    Module second{true};
    feln_test::FakeTab firstTab, secondTab;
    std::unique_ptr<QToolHARDI> panel; // goes before the modules
    QComboBox* resolution = nullptr;
    QComboBox* kinds = nullptr;
    QPushButton* compute = nullptr;
    QCheckBox* glyphs = nullptr;
    QCheckBox* scalarMap = nullptr;
};

QStringList entries(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

} // namespace

TEST_F(HARDIPanelTest, ANewPanelAndACurrentTab)
{
    // No tab is current yet, so there is no module for these controls to act on.
    EXPECT_FALSE(glyphs->isEnabled());
    EXPECT_FALSE(scalarMap->isEnabled());
    EXPECT_FALSE(kinds->isEnabled());
    EXPECT_EQ(panel->windowTitle(), "Form");
    EXPECT_EQ(panel->size(), QSize(564, 96));

    show(firstTab);
    // The entry's index doubles as the mesh level: "----" is 0 and "Very High" is 4. Reordering
    // the entries would change what gets computed.
    EXPECT_EQ(entries(resolution), (QStringList{"----", "Low", "Medium", "High (recommended)", "Very High"}));
    EXPECT_EQ(resolution->currentIndex(), 0);
    EXPECT_EQ(entries(kinds), (QStringList{"----", "GFA", "Color-coded GFA"}));
    EXPECT_TRUE(resolution->isEnabled());
    EXPECT_TRUE(compute->isEnabled());
    EXPECT_FALSE(glyphs->isEnabled());
    EXPECT_FALSE(scalarMap->isEnabled());

    // Losing the current tab must switch "Compute" off again, as no controller is left to receive
    // it.
    panel->currentVisualizationTabChanged(nullptr);
    EXPECT_FALSE(compute->isEnabled());
}

TEST_F(HARDIPanelTest, ComputeAtTheChosenResolutionEnablesTheCheckBoxes)
{
    show(firstTab);
    press(); // "----": the bare icosahedron
    ASSERT_TRUE(first.hardi.isODFSetComputed());
    EXPECT_EQ(first.hardi.getODFSet()->getSamplingDirections().size(), 6u);
    EXPECT_TRUE(glyphs->isEnabled());
    EXPECT_TRUE(scalarMap->isEnabled());
    EXPECT_FALSE(second.hardi.isODFSetComputed());

    show(secondTab);
    resolution->setCurrentIndex(2);
    press();
    // Entry 2 stands for level 2, with 162 / 2 = 81 directions.
    EXPECT_EQ(second.hardi.getODFSet()->getSamplingDirections().size(), 81u);
    // A second press changes nothing.
    resolution->setCurrentIndex(3);
    press();
    // A second computation at entry 3 would have given 321 directions. The set, once computed,
    // stays as it is.
    EXPECT_EQ(second.hardi.getODFSet()->getSamplingDirections().size(), 81u);
    EXPECT_TRUE(glyphs->isEnabled());
}

TEST_F(HARDIPanelTest, ScalarMapsReplaceTheVolumeAndSwitchingThemOffRestoresIt)
{
    // Kept to check later that the very same data comes back, not just equal values.
    const uint16_t* diffusion = first.volume->getGrayscaleVolumeDataUshort();
    ASSERT_NE(diffusion, nullptr);
    show(firstTab);
    press();

    scalarMap->setChecked(true); // no kind yet: nothing replaced
    EXPECT_TRUE(kinds->isEnabled());
    EXPECT_EQ(first.volume->getVolumeType(), ModelVolume::GRAYSCALE_USHORT);

    kinds->setCurrentIndex(1);
    EXPECT_EQ(first.volume->getVolumeType(), ModelVolume::GRAYSCALE_FLOAT);
    // The volume shows the GFA image held by the ODF set itself; pointer equality rules out a
    // copy.
    EXPECT_EQ(first.volume->getGrayscaleVolumeDataFloat(), first.hardi.getODFSet()->getVolumeGFA());
    EXPECT_EQ(first.volume->getSampleInterpolation(), ModelVolume::NEAREST);

    kinds->setCurrentIndex(2);
    EXPECT_EQ(first.volume->getVolumeType(), ModelVolume::RGB_FLOAT);
    // A weak pointer watches the colour array without keeping it alive.
    std::weak_ptr<const float[]> shown = first.volume->getRGBVolumeData();
    // A plain pointer on purpose: a shared one held here would keep the array alive and make the
    // expiry check below fail. It may be read only until the map is switched off.
    const float* colours = first.volume->getRGBVolumeData().get();
    ASSERT_NE(colours, nullptr);
    // Each call makes a new array owned by the caller, so values are compared here and not
    // addresses.
    std::unique_ptr<float[]> expected(first.hardi.getODFSet()->getColorCodedGFA());
    for (int i = 0; i < 3 * 18; ++i)
        EXPECT_EQ(colours[i], expected[i]) << i;

    scalarMap->setChecked(false);
    EXPECT_FALSE(kinds->isEnabled());
    EXPECT_EQ(first.volume->getVolumeType(), ModelVolume::GRAYSCALE_USHORT);
    // Switching off brings back both the original data and the interpolation that was set before
    // the first map.
    EXPECT_EQ(first.volume->getGrayscaleVolumeDataUshort(), diffusion);
    EXPECT_EQ(first.volume->getSampleInterpolation(), ModelVolume::LINEAR);
    EXPECT_TRUE(shown.expired()) << "without a GL resource, the model held the only share of the array";

    // Ticked again with the colour-coded kind chosen: a new array is shown.
    scalarMap->setChecked(true);
    EXPECT_EQ(first.volume->getVolumeType(), ModelVolume::RGB_FLOAT);
    EXPECT_NE(first.volume->getRGBVolumeData(), nullptr);
    scalarMap->setChecked(false);
    EXPECT_EQ(first.volume->getGrayscaleVolumeDataUshort(), diffusion);
    // The other module's volume never moved.
    EXPECT_EQ(second.volume->getVolumeType(), ModelVolume::GRAYSCALE_USHORT);
}

TEST_F(HARDIPanelTest, CheckBoxesFollowTheCurrentTabsModels)
{
    show(firstTab);
    press();
    glyphs->setChecked(true);
    scalarMap->setChecked(true);
    kinds->setCurrentIndex(1);
    EXPECT_TRUE(first.state.isODFGlyphRenderingActivated());

    // The boxes must show the second module's state, where nothing is computed or ticked, without
    // carrying over the ticks of the first.
    show(secondTab); // not computed
    EXPECT_FALSE(glyphs->isEnabled());
    EXPECT_FALSE(glyphs->isChecked());
    EXPECT_FALSE(scalarMap->isEnabled());
    EXPECT_FALSE(scalarMap->isChecked());
    EXPECT_FALSE(kinds->isEnabled());
    // Refreshing a check box can fire the same signal as a user's click. The refresh must not
    // write into the model of the tab just shown.
    EXPECT_FALSE(second.state.isODFGlyphRenderingActivated());

    // Coming back restores ticks and kind from the first module's models, not from what the
    // widgets last showed.
    show(firstTab);
    EXPECT_TRUE(glyphs->isChecked());
    EXPECT_TRUE(scalarMap->isChecked());
    EXPECT_TRUE(kinds->isEnabled());
    EXPECT_EQ(kinds->currentIndex(), 1);
    EXPECT_EQ(first.volume->getVolumeType(), ModelVolume::GRAYSCALE_FLOAT) << "the refresh changed no model";
}

TEST(HARDIPanel, RefusedComputationLeavesTheCheckBoxesDisabled)
{
    feln_test::widgetApplication();
    // Declared before the panel, so the panel is destroyed first and its controller outlives it.
    Module bare(false);
    feln_test::FakeTab tab;
    QToolHARDI panel;
    panel.setController(&tab, &bare.controller);
    panel.currentVisualizationTabChanged(&tab);
    // Standard error and standard output have separate captures, so both may be open together: one
    // for the message tested, one to silence the rest.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    panel.findChild<QPushButton*>(QStringLiteral("m_pushButtonComputeODFs"))->click();
    testing::internal::GetCapturedStdout();
    // The refusal reaches the user as a message only; the click returns normally and no exception
    // leaves the handler.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Acquisition NOT SET"), std::string::npos);
    EXPECT_FALSE(panel.findChild<QCheckBox*>(QStringLiteral("m_checkBoxODFGlyphs"))->isEnabled());
    EXPECT_FALSE(panel.findChild<QCheckBox*>(QStringLiteral("m_checkBoxODFScalarMap"))->isEnabled());
    // Glyphs switched on through the controller of an uncomputed module: only the flag.
    bare.controller.setODFGlyphRenderingActivated(true);
    // The flag is stored even though there is no ODF set to draw; the controller does not check
    // for one.
    EXPECT_TRUE(bare.state.isODFGlyphRenderingActivated());
}

TEST(HARDIPanel, FactoryMakesOnlyThePanel)
{
    feln_test::widgetApplication();
    UIFactoryHARDIQt factory;
    EXPECT_EQ(factory.getUIFactoryClassName(), "UIFactoryHARDIQt");
    // createTool returns a new object that the caller owns.
    std::unique_ptr<ToolBase> tool(factory.createTool("ToolHARDI"));
    ASSERT_NE(dynamic_cast<QToolHARDI*>(tool.get()), nullptr);
    EXPECT_EQ(tool->getToolClassName(), "ToolHARDI");
    // A name the factory does not know gives a null pointer, not an exception.
    EXPECT_EQ(factory.createTool("ToolDTI"), nullptr);
}

// Registered pairs in the application's main window: two NIfTI volumes, a
// register read from a file (a translation in voxels), the pair opened as
// register creation opens it. The pair's tab "Reg", its sub-modules, the
// floating tab giving up its navigation, slices and cursor carried across the
// three tabs, and the tabs closed in every order with the program going on.
#include "../acquisitions/NiftiFixture.h"
#include "tests/register/PairWindowSupport.h"
#include "acquisitions/filemanager/ControllerFileManagerToolTab.h"
#include "modules/visualization/submodules/cursor/ModelCursor.h"
#include "modules/visualization/submodules/cursor/submodule/VisSubModuleCursor.h"
#include "modules/visualization/submodules/slicing/Model2DSlice.h"
#include "modules/visualization/submodules/transformation/Model3DTransformation.h"
#include "modules/visualization/submodules/volume_renderer/Model2DRendering.h"
#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"
#include "modules/visualization/submodules/register/ModelRigidRegister.h"
#include "modules/visualization/submodules/register/RegisterFile.h"
#include "modules/visualization/submodules/register/RegisteredPairFactory.h"
#include "modules/visualization/submodules/register/VisSubModuleAcquisitionRegister.h"
#include "modules/visualization/submodules/registered_pairs/blending/ControllerVolumeBlendingTool.h"
#include "modules/visualization/submodules/registered_pairs/blending/QToolVolumeBlending.h"
#include "modules/visualization/submodules/registered_pairs/blending/RegisterRaycastingShader.h"
#include "modules/visualization/submodules/registered_pairs/blending/RegisterRaycastingVolumeRenderer3D.h"
#include "modules/visualization/submodules/registered_pairs/blending/RegisterSliceRenderer.h"
#include "modules/visualization/submodules/registered_pairs/blending/RegisteredDiffusionRaycastingVolumeRenderer3D.h"
#include "modules/visualization/submodules/registered_pairs/blending/VisSubModuleRegisterVolumeRenderer.h"
#include "modules/visualization/submodules/registered_pairs/pairs/RegisterVisualizationModel.h"
#include "modules/visualization/submodules/registered_pairs/RegisterCoordinationData.h"
#include "modules/visualization/submodules/register/QToolRegister.h"
#include "modules/visualization/submodules/register/Ui_QToolRegister.h"
#include "../modules/transfer_function/FileDialogDriver.h"
#include "modules/visualization/submodules/slicing/submodule/VisSubModule2D3DSlicing.h"
#include "modules/visualization/submodules/transformation/submodule/VisSubModuleTransformation.h"
#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleBaseVolumeRenderer.h"
#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleSingleVolumeRenderer.h"
#include "shell/QCheckedTabWidget.h"
#include "shell/core/StateManager.h"
#include "shell/modules/acquisition/AcquisitionModule.h"
#include "shell/modules/acquisition/DiffusionAcquisitionModule.h"
#include "acquisitions/model/felnDiffAcquisition.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QSlider>
#include <QTabBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using feln_test::waitFor;

// With the 2 mm spacing set below, the volume measures 80 x 72 x 48 mm. Its longest side, 80 mm,
// is the E that scales the register's shift in the first test, so changing PAIR_NX or the spacing
// changes the numbers expected there.
constexpr int PAIR_NX = 40, PAIR_NY = 36, PAIR_NZ = 24;
// Whole voxels, so that a slice number moves by a whole number and the casts to int further down
// lose nothing. Floating voxel (10, 10, 10) lies on reference voxel (14, 7, 12); the negative TY
// makes a mistaken sign show.
constexpr float TX = 4, TY = -3, TZ = 2; // floating voxel + t = reference voxel

// Writes a volume whose voxel i holds 100 + (7 i + seed) % 900, so values run from 100 to 999, fit
// 16 bits and are never zero. Seeds 0 and 1 give 100 and 101 at voxel 0: the two files are nearly
// alike, and what sets their pictures apart is mainly the register's shift. The path is returned
// so that the call can stand as an argument.
std::string writeSeededVolume(const fs::path& path, int seed)
{
    feln_test::NiftiHeaderFields fields;
    fields.dim[1] = PAIR_NX;
    fields.dim[2] = PAIR_NY;
    fields.dim[3] = PAIR_NZ;
    // In a NIfTI header the spatial spacings sit at indices 1 to 3, as the sizes do in dim; index
    // 0 has another use and keeps its default.
    for (int a = 1; a <= 3; ++a)
        fields.pixdim[a] = 2.0f;
    // The affine's diagonal repeats the 2 mm of pixdim, so both descriptions of the geometry agree
    // whichever one a reader takes.
    fields.srow[0][0] = fields.srow[1][1] = fields.srow[2][2] = 2.0f;
    std::vector<std::int16_t> voxels(static_cast<std::size_t>(PAIR_NX) * PAIR_NY * PAIR_NZ);
    for (std::size_t i = 0; i < voxels.size(); ++i)
        voxels[i] = static_cast<std::int16_t>(100 + (i * 7 + static_cast<std::size_t>(seed)) % 900);
    feln_test::writeNifti(path.string(), fields, voxels);
    return path.string();
}

// Pixels of two frames of one view that differ by more than `tolerance` in
// any channel, and pixels of `middle` farther than `tolerance` from the mean
// of `a` and `b`.
struct FrameComparison
{
    int differing = 0;
    int offTheMean = 0;
};

// Walks the pixels of `a` and reads `b` and `middle` at the same places, so these two must be at
// least as large as `a`. A null `a` has no height and gives two zero counts, which is why the
// caller checks for null before trusting the result.
FrameComparison compareFrames(const QImage& a, const QImage& b, const QImage& middle, int tolerance)
{
    FrameComparison result;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
        {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y), m = middle.pixel(x, y);
            const int channels[3][3] = {{qRed(p), qRed(q), qRed(m)},
                                        {qGreen(p), qGreen(q), qGreen(m)},
                                        {qBlue(p), qBlue(q), qBlue(m)}};
            // The flags gather the three channels, so a pixel that is off in red and in blue still
            // counts once.
            bool differs = false, off = false;
            for (const auto& c : channels)
            {
                differs = differs || std::abs(c[0] - c[1]) > tolerance;
                // Twice the distance from the mean against twice the tolerance, which avoids
                // halving whole numbers. With channels 10 and 21, a middle of 18 and a tolerance
                // of 2: |36 - 31| = 5 is more than 4, so the pixel is off; a middle of 17 gives 3
                // and passes.
                off = off || std::abs(2 * c[2] - c[0] - c[1]) > 2 * tolerance;
            }
            result.differing += differs ? 1 : 0;
            result.offTheMean += off ? 1 : 0;
        }
    return result;
}

// Blends the pair's views at 0, 50 and 100 % through its controller and
// checks each 2D view at 50 % is the mean of the two others, which differ.
void expectBlendedSlicesMix(VisualizationModule& pair, ControllerVolumeBlendingTool& controller)
{
    // The first index is the step in `percents`, not the percentage: frames[2] holds the 50 %
    // pictures. The second is the view, 0 being the 3D one.
    QImage frames[3][4];
    // The two ends come first and the middle last, in the order compareFrames takes them. The
    // controller is therefore left at 50 when the function returns, so callers check their own
    // blending values before calling it.
    const int percents[3] = {0, 100, 50};
    for (int i = 0; i < 3; ++i)
    {
        controller.setBlendingFactor(percents[i]);
        for (int view = 0; view < 4; ++view)
            frames[i][view] = feln_test::frameOf(pair, view);
    }
    // Starts at 1 because the mean is asked of the 2D views only; the 3D view is just required to
    // change between the two ends, after the loop.
    for (int view = 1; view < 4; ++view)
    {
        // A fatal failure returns from this helper only; the calling test goes on with its next
        // statement.
        ASSERT_FALSE(frames[0][view].isNull()) << view;
        const FrameComparison c = compareFrames(frames[0][view], frames[1][view], frames[2][view], 2);
        // The bounds are shares of the whole view: at least 5 % of the pixels must differ and at
        // most 0.1 % may miss the mean. For a view of 600 x 400 that is more than 12000 pixels and
        // no more than 240. Background pixels count in the total, so a view much larger than its
        // slice can fail the first bound.
        EXPECT_GT(c.differing, frames[0][view].width() * frames[0][view].height() / 20)
            << "view " << view << ": the floating and reference colours differ";
        EXPECT_LE(c.offTheMean, frames[0][view].width() * frames[0][view].height() / 1000)
            << "view " << view << ": 50 % is the mean of 0 and 100 %";
    }
    EXPECT_GT(compareFrames(frames[0][0], frames[1][0], frames[2][0], 2).differing, 100) << "3D view";
}

// Fixture that has a structural reference, modules[0], a structural floating volume, modules[1],
// and their pair open before each test starts. Tests that close tabs must drop these members
// themselves, since a reference kept here keeps the module alive.
class RegisteredPairGL : public feln_test::StructuralPairWindowGlTest
{
protected:
    // The tests read the pair's models, its panel and its captions; one reads
    // frames (the blending panel's mix, whose bounds count pixels of the whole
    // view while the volume's square shrinks with the view's height) and
    // keeps the usual window. The others get views of half the usual height,
    // which leaves llvmpipe half the pixels to draw.
    QSize windowSize() const override
    {
        // The size is chosen by the running test's name, so renaming the blending test without
        // changing the string here would quietly give it the small window. The pointer is null
        // when no test is running, and the small size is then returned.
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        if (test != nullptr &&
            std::string(test->name()) == "TheBlendingPanelMixesTheReferenceAndFloatingColoursInThePairsViews")
            return feln_test::StructuralPairWindowGlTest::windowSize();
        return QSize(1200, 600);
    }

    // Runs the base set-up first, because the folder the volumes are written to and the window
    // come from it. The test of the closing orders also calls this by hand, so it has to work
    // again after a TearDown.
    void SetUp() override
    {
        feln_test::StructuralPairWindowGlTest::SetUp();
        // Checked before the pair is opened, so that a maker that was not installed is reported as
        // such and not as a pair that fails to open.
        ASSERT_TRUE(RegisteredPairFactory::structural()) << "the pair modules install their maker at start-up";
        RegisterMatrices matrices;
        // The matrices are stored rows first, so 3, 7 and 11 are the last entries of the first
        // three rows, the translation. The inverse is not computed from the matrix: both have to
        // be filled, here with the opposite signs, and the other entries keep their defaults.
        matrices.matrix[3] = TX, matrices.matrix[7] = TY, matrices.matrix[11] = TZ;
        matrices.inverse[3] = -TX, matrices.inverse[7] = -TY, matrices.inverse[11] = -TZ;
        // An ASSERT inside openPair leaves only openPair; the wrapper stops the set-up as well.
        // The first volume becomes the reference and the second the floating one.
        ASSERT_NO_FATAL_FAILURE(openPair(writeSeededVolume(folder / "v0.nii", 0), writeSeededVolume(folder / "v1.nii", 1), matrices));
        tabs = window->findChild<QCheckedTabWidget*>();
        ASSERT_NE(tabs, nullptr);
    }

    int tabOf(const std::shared_ptr<BaseModule>& module) { return feln_test::tabOf(*window, module); }

    // Looks a sub-module up by name and casts it, giving nullptr when it is of another type. The
    // name does not settle the type: "VisSubModuleBaseVolumeRenderer" is asked for as a
    // single-volume renderer in the two tabs and as the blended one in the pair.
    template <class Sub>
    Sub* sub(VisualizationModule& module, const char* name)
    {
        return dynamic_cast<Sub*>(module.getVisSubModule(name));
    }

    // A child of the window, not owned here; every SetUp looks it up again.
    QCheckedTabWidget* tabs = nullptr;
};
} // namespace

TEST_F(RegisteredPairGL, ThePairOpensInATabRegWithItsSubModulesAndTheFloatingTabGivesUpItsNavigation)
{
    const int index = tabOf(pair);
    ASSERT_GE(index, 0);
    EXPECT_EQ(tabs->tabText(index).toStdString(), "Reg");
    EXPECT_EQ(tabs->tabBar()->tabButton(index, QTabBar::LeftSide), nullptr) << "no check box";
    std::vector<std::string> names;
    for (VisualizationSubModule* s : pair->getVisSubModules())
        names.push_back(s->getVisSubModuleName());
    // Compared as a whole vector, so the order and the number of sub-modules count as well as
    // their names. Adding, removing or moving a sub-module of the structural pair means changing
    // this list.
    const std::vector<std::string> expected = {
        "VisSubModuleBaseVolumeRenderer",          "VisSubModuleCoordinatedRendering",
        "VisSubModuleTransformation",
        "VisSubModuleCoordinated3DTransformation", "VisSubModule2D3DSlicing",
        "VisSubModuleCoordinated3DClipping",       "VisSubModuleCoordinated2DTransformation",
        "VisSubModuleCoordinated2DSlice",          "VisSubModuleMPR",
        "VisSubModuleCoordinatedMPR",              "VisSubModuleCursor",
        "VisSubModuleCoordinatedCursor",           "VisSubModuleRegisteredCR",
        "VisSubModuleMisc",                        "VisSubModuleTextRenderer"};
    EXPECT_EQ(names, expected);
    EXPECT_NE(sub<VisSubModuleBaseVolumeRenderer>(*pair, "VisSubModuleBaseVolumeRenderer"), nullptr);
    EXPECT_EQ(pair->getAcquisition(), modules[0]->getAcquisition()) << "the reference, never the floating";
    // The features below are switched off in the floating tab while the pair holds it; the
    // reference keeps its own. The diffusion test further down sees 2D_SLICE come back once the
    // reference tab is closed.
    StateManager* floating = modules[1]->getStateManager();
    for (const char* feature : {"2D_SLICE", "SLICE_SYNCRONIZER", "2D_TRANSFORMATION", "3D_TRANSFORMATION",
                                "3D_CLIPPING", "MOVABLE_CURSOR", "LOCKED_CURSOR", "MULTIPLANAR"})
        EXPECT_FALSE(floating->isEnabled(feature)) << feature;
    EXPECT_TRUE(modules[0]->getStateManager()->isEnabled("2D_SLICE"));
    // The floating 3D view carries the register: a shift of 2 t p / E (E = 80 mm).
    auto* transformation = sub<VisSubModuleTransformation>(*modules[1], "VisSubModuleTransformation");
    // glm indexes by column first, so pre[3] is the translation. With voxels of p = 2 mm the
    // expected shift is 2 * 4 * 2 / 80 = 0.2 in x, -0.15 in y and 0.1 in z.
    const glm::mat4 pre = transformation->getModel3DTransformation()->getPreTransformationMatrix();
    EXPECT_NEAR(pre[3][0], 2 * TX * 2.0f / 80.0f, 1e-5f);
    EXPECT_NEAR(pre[3][1], 2 * TY * 2.0f / 80.0f, 1e-5f);
    EXPECT_NEAR(pre[3][2], 2 * TZ * 2.0f / 80.0f, 1e-5f);
}

TEST_F(RegisteredPairGL, SlicesAndTheCursorOfTheReferenceReachThePairAndTheFloatingTab)
{
    auto* referenceSlicing = sub<VisSubModule2D3DSlicingBase>(*modules[0], "VisSubModule2D3DSlicing");
    auto* pairSlicing = sub<VisSubModule2D3DSlicingBase>(*pair, "VisSubModule2D3DSlicing");
    auto* floatingSlicing = sub<VisSubModule2D3DSlicingBase>(*modules[1], "VisSubModule2D3DSlicing");
    Model2DSlice* reference = referenceSlicing->getModel2DSlice();
    // Noted before the change, because the floating tab's own slice number must stay put: its
    // drawn plane moves through the texture coordinates read below, not through its slice model.
    const std::uint16_t floatingAxial = floatingSlicing->getModel2DSlice()->getAxialSlice(Model2DSlice::VIEW_ORDER);
    // The setter changes the model and returns the event, which notify then hands to the
    // listeners; without notify the two other tabs would not be told.
    reference->notify(reference->setAxialSlice(7), nullptr);
    EXPECT_EQ(pairSlicing->getModel2DSlice()->getAxialSlice(Model2DSlice::VIEW_ORDER), 7);
    EXPECT_EQ(floatingSlicing->getModel2DSlice()->getAxialSlice(Model2DSlice::VIEW_ORDER), floatingAxial);
    // The floating axial plane samples the floating volume where the register
    // puts the reference's plane: texture - t / d.
    glm::vec3 r[4], f[4];
    // Both volumes have the same size, so the shift in texture units is t divided by the voxel
    // counts: 4/40 = 0.1, -3/36 = -0.083 and 2/24 = 0.083. Each of the plane's four corners must
    // sit that far below the reference's corner.
    reference->getAxialTexCoord(r[0], r[1], r[2], r[3]);
    auto* floatingRenderer = sub<VisSubModuleBaseVolumeRenderer>(*modules[1], "VisSubModuleBaseVolumeRenderer");
    floatingRenderer->getModel2DRendering()->getAxialData().getPlaneTexCoord(f[0], f[1], f[2], f[3]);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(glm::length(f[i] - (r[i] - glm::vec3(TX / PAIR_NX, TY / PAIR_NY, TZ / PAIR_NZ))), 0.0f, 1e-5f) << i;
    // And the other way: the pair's coronal slice reaches the reference.
    Model2DSlice* pairSlice = pairSlicing->getModel2DSlice();
    pairSlice->notify(pairSlice->setCoronalSlice(11), nullptr);
    EXPECT_EQ(reference->getCoronalSlice(Model2DSlice::VIEW_ORDER), 11);
    // The flag must be down again once both directions have been carried across; it is asked after
    // the last slice change for that reason.
    EXPECT_FALSE(pair->getRegisterCoordinationData()->isCoordinating());

    auto* referenceCursor = sub<VisSubModuleCursorBase>(*modules[0], "VisSubModuleCursor")->getModelCursor();
    auto* pairCursor = sub<VisSubModuleCursorBase>(*pair, "VisSubModuleCursor")->getModelCursor();
    auto* floatingCursor = sub<VisSubModuleCursorBase>(*modules[1], "VisSubModuleCursor")->getModelCursor();
    // Locked, yet it still has to follow the reference, as the last check of this test shows.
    EXPECT_TRUE(floatingCursor->isLocked());
    // The comparisons below are exact: the position must arrive unchanged in the pair and also in
    // the floating tab, without the register's shift that the slices get.
    const glm::vec3 point(0.2f, -0.1f, 0.05f);
    referenceCursor->setCursorPosition3D(point);
    referenceCursor->notifyAll(ModelCursorEvent::POSITION, referenceCursor, ModelCursorEvent::POSITION);
    EXPECT_EQ(pairCursor->getCursorPosition3D(), point);
    EXPECT_EQ(floatingCursor->getCursorPosition3D(), point);
}

TEST_F(RegisteredPairGL, TheNoiseThresholdFollowsBetweenTheReferenceAndThePairTheFloatingKeepsItsOwn)
{
    ModelVolume* reference = sub<VisSubModuleBaseVolumeRenderer>(*modules[0], "VisSubModuleBaseVolumeRenderer")->getModelVolume();
    ModelVolume* floating = sub<VisSubModuleBaseVolumeRenderer>(*modules[1], "VisSubModuleBaseVolumeRenderer")->getModelVolume();
    ModelVolume* registered = sub<VisSubModuleBaseVolumeRenderer>(*pair, "VisSubModuleBaseVolumeRenderer")->getModelVolume();
    ASSERT_NE(reference, nullptr);
    ASSERT_NE(floating, nullptr);
    ASSERT_NE(registered, nullptr);
    EXPECT_EQ(registered->getThreshold(), reference->getThreshold()) << "the pair starts from the reference's";
    EXPECT_EQ(registered->getIntensityMap(), reference->getIntensityMap()) << "one map for both";
    // The floating tab's values are recorded before any change, since the test wants them
    // untouched, not equal to some fixed number.
    const int floatingThreshold = floating->getThreshold();
    const bool floatingState = floating->getThresholdState();

    // Set without a notification of its own. The threshold's notification on the next line has to
    // carry the state too, which is why the pair is expected to read 321 and false after a single
    // event.
    reference->setThresholdState(false);
    reference->notify(reference->setThreshold(321), nullptr);
    EXPECT_EQ(registered->getThreshold(), 321);
    EXPECT_FALSE(registered->getThresholdState());
    // The other direction, this time with the state's own event: the pair switches the threshold
    // on and the reference follows.
    registered->notify(registered->setThresholdState(true), nullptr);
    EXPECT_TRUE(reference->getThresholdState());
    EXPECT_EQ(floating->getThreshold(), floatingThreshold);
    EXPECT_EQ(floating->getThresholdState(), floatingState);
    EXPECT_FALSE(pair->getRegisterCoordinationData()->isCoordinating());
}

TEST_F(RegisteredPairGL, TabsClosedInAnyOrderLeaveTheProgramRunning)
{
    // Each order lists positions in `all`: 0 for the reference, 1 for the floating tab, 2 for the
    // pair. The checks after the inner loop expect an order to name all three, as a module left
    // out would neither be freed nor leave the tab bar.
    const std::vector<feln_test::ClosingOrder>& orders = feln_test::closingOrders();
    for (std::size_t o = 0; o < orders.size(); ++o)
    {
        SCOPED_TRACE(orders[o].name);
        // The first order uses the fixture as gtest set it up, and the last one is torn down by
        // gtest. Only the rounds in between need the two calls by hand.
        if (o > 0)
        {
            // A fresh pair on two fresh tabs.
            TearDown();
            SetUp();
        }
        // Weak pointers watch the modules without keeping them alive. The strong ones in `all`
        // replace the fixture's, which are dropped next, so that resetting an entry of `all`
        // leaves the test with no hold on that module.
        std::vector<std::weak_ptr<BaseModule>> gone = {modules[0], modules[1], pair};
        std::vector<std::shared_ptr<BaseModule>> all = {modules[0], modules[1], pair};
        modules.clear();
        pair.reset();
        for (int which : orders[o].closing)
        {
            // Looked up afresh in every step, since closing a tab moves the ones after it, and
            // before the reset below, since the lookup needs the module.
            const int index = tabOf(all[static_cast<std::size_t>(which)]);
            ASSERT_GE(index, 0);
            // Released before the tab closes, so that the test does not keep the module beyond its
            // views. The entry stays in `all` as a null pointer, which the dynamic_cast in the
            // loop below turns into a skipped step.
            all[static_cast<std::size_t>(which)].reset();
            window->visualuzationTabClosed(index);
            QApplication::processEvents();
            // What is left keeps working: the remaining tabs' slices move.
            for (const std::shared_ptr<BaseModule>& left : all)
                if (auto* module = dynamic_cast<VisualizationModule*>(left.get()))
                    if (auto* slicing = sub<VisSubModule2D3DSlicingBase>(*module, "VisSubModule2D3DSlicing"))
                        slicing->getModel2DSlice()->notify(slicing->getModel2DSlice()->setAxialSlice(5), nullptr);
            QApplication::processEvents();
        }
        // Checked only after all the tabs are closed: a module still alive here is being held by
        // something other than the test, for example by a cycle of shared pointers between a pair
        // and its modules.
        for (std::size_t i = 0; i < gone.size(); ++i)
            EXPECT_TRUE(gone[i].expired()) << "module " << i << " was freed";
        EXPECT_EQ(tabs->count(), 0);
    }
}

TEST_F(RegisteredPairGL, TheBlendingPanelMixesTheReferenceAndFloatingColoursInThePairsViews)
{
    auto* volume = sub<VisSubModuleRegisterVolumeRendererBase>(*pair, "VisSubModuleBaseVolumeRenderer");
    ASSERT_NE(volume, nullptr) << "the pair's volume sub-module is the blended one";
    ControllerVolumeBlendingTool* controller = volume->getControllerVolumeBlendingTool();
    ASSERT_NE(controller, nullptr);
    // Pointers are compared, not contents: the pair must draw from the resource the reference
    // module already holds, and from the floating module's in the next check, without loading
    // copies.
    EXPECT_EQ(volume->getReferenceOpenGLVolumeRenderingResource(),
              sub<VisSubModuleSingleVolumeRendererBase>(*modules[0], "VisSubModuleBaseVolumeRenderer")
                  ->getOpenGLVolumeRenderingResource())
        << "the reference module's very textures";
    EXPECT_EQ(volume->getFloatingOpenGLVolumeRenderingResource(),
              sub<VisSubModuleSingleVolumeRendererBase>(*modules[1], "VisSubModuleBaseVolumeRenderer")
                  ->getOpenGLVolumeRenderingResource());
    // The register reached the passes as stored.
    const glm::mat4 inverse = pair->getInverseRegistrationMatrix();
    // Exact equality, as the matrix is handed on and never recomputed on its way to the ray caster
    // and the slice renderer.
    EXPECT_EQ(volume->getRegisterRenderer3D()->getRegisterRaycastingShader()->getRegistrationMatrixInv(), inverse);
    EXPECT_EQ(volume->getRegisterSliceRenderer(0)->getRegistrationMatrixInv(), inverse);
    // The rows-first inverse sits in a glm matrix as it is, so entry 3 of the first row, -4, is
    // read as column 0, row 3. Code that expects glm's usual layout would look for it at
    // inverse[3][0].
    EXPECT_FLOAT_EQ(inverse[0][3], -TX) << "column k holds row k of the register";

    // The panel on "Exploration" shows the pair's controller; its slider drives the passes.
    auto* panel = window->findChild<QToolVolumeBlending*>();
    ASSERT_NE(panel, nullptr);
    // The panel takes its controller from the current tab, so the pair's tab has to be in front,
    // and the events handled, before the panel is questioned.
    tabs->setCurrentIndex(tabOf(pair));
    QApplication::processEvents();
    EXPECT_EQ(panel->getController(), controller);
    auto* slider = panel->findChild<QSlider*>(QStringLiteral("m_horizontalSliderBlender"));
    ASSERT_NE(slider, nullptr);
    EXPECT_TRUE(slider->isEnabled());
    slider->setValue(30);
    EXPECT_EQ(controller->getBlendingFactor(), 30);
    // Two scales for one setting: the ray caster takes the percentage, 30, and the slice renderers
    // the fraction, 0.3.
    EXPECT_FLOAT_EQ(volume->getRegisterRenderer3D()->getRegisterRaycastingShader()->getBlendingFactor(), 30.0f);
    // The slice renderers are numbered from 0 to 2, unlike the window's views, where the 2D ones
    // are 1 to 3.
    for (int view = 0; view < 3; ++view)
        EXPECT_FLOAT_EQ(volume->getRegisterSliceRenderer(view)->getBlendingFactor(), 0.3f) << view;
    // A tab that is not a pair disables the panel.
    tabs->setCurrentIndex(tabOf(modules[0]));
    QApplication::processEvents();
    EXPECT_FALSE(slider->isEnabled());
    tabs->setCurrentIndex(tabOf(pair));
    QApplication::processEvents();
    // The value outlives the visit to another tab: coming back to the pair shows 30 again.
    EXPECT_EQ(slider->value(), 30);

    // Kept for the end because it moves the blending away from 30 and leaves it at 50.
    expectBlendedSlicesMix(*pair, *controller);
}

TEST_F(RegisteredPairGL, ABlendingChangeBeforeTheViewsExistIsAppliedWhenTheyComeUp)
{
    // A second pair over the same two modules and the same register, made straight from the maker
    // so that the test has it in hand before any of its views is initialized.
    std::shared_ptr<BaseModule> made =
        RegisteredPairFactory::structural()(modules[0], modules[1], registers, pair->getRegisterId());
    auto second = std::dynamic_pointer_cast<RegisterVisualizationModel>(made);
    ASSERT_TRUE(second);
    window->getModuleManager()->addModule(made);
    auto* volume = sub<VisSubModuleRegisterVolumeRendererBase>(*second, "VisSubModuleBaseVolumeRenderer");
    ASSERT_NE(volume, nullptr);
    // A condition of the test rather than a result: with the 3D view already up, the next call
    // would no longer try the case the test is about.
    ASSERT_FALSE(volume->getRegisterRenderer3D()->isInitialized()) << "the 3D view does not exist yet";
    EXPECT_NO_THROW(volume->getControllerVolumeBlendingTool()->setBlendingFactor(20));
    // The views come up while events are handled, so the test waits for all four surfaces, for up
    // to 30 seconds, before it reads what the passes received: 20 in the ray caster and 0.2 in the
    // slices.
    ASSERT_TRUE(waitFor([&] { return second->getNumInitializedRenderingSurfaces() == 4; }, 30000));
    EXPECT_FLOAT_EQ(volume->getRegisterRenderer3D()->getRegisterRaycastingShader()->getBlendingFactor(), 20.0f);
    for (int view = 0; view < 3; ++view)
        EXPECT_FLOAT_EQ(volume->getRegisterSliceRenderer(view)->getBlendingFactor(), 0.2f) << view;
    // Closed as the window closes a tab: the module goes with its views.
    const int index = tabOf(made);
    // `second` and `made` share one module, so both have to let go before the tab is closed. The
    // index was taken above while the pointer could still be used to find the tab.
    second.reset();
    made.reset();
    window->visualuzationTabClosed(index);
    QApplication::processEvents();
}

TEST_F(RegisteredPairGL, APairThatLetGoOfItsModulesShowsTheReferenceAlone)
{
    auto* volume = sub<VisSubModuleRegisterVolumeRendererBase>(*pair, "VisSubModuleBaseVolumeRenderer");
    ASSERT_NE(volume, nullptr);
    // Starts from the end opposite to the one expected later: 100 stands for the reference alone,
    // so the value has to travel the whole range when the pair lets go, and a factor that was
    // simply left as it was cannot pass.
    volume->getControllerVolumeBlendingTool()->setBlendingFactor(0);
    std::shared_ptr<BaseModule> floating = modules[1];
    // The fixture's reference to the floating module goes first; the local one lasts just long
    // enough to find the tab. With both gone, closing the tab is what releases the module.
    modules.pop_back();
    const int index = tabOf(floating);
    floating.reset();
    window->visualuzationTabClosed(index);
    QApplication::processEvents();
    EXPECT_TRUE(pair->isDetached());
    EXPECT_TRUE(volume->showsReferenceAlone());
    // Again both scales: 100 in the ray caster and 1 in the slice renderer mean the same thing,
    // the reference alone.
    EXPECT_FLOAT_EQ(volume->getRegisterRenderer3D()->getRegisterRaycastingShader()->getBlendingFactor(), 100.0f);
    EXPECT_FLOAT_EQ(volume->getRegisterSliceRenderer(0)->getBlendingFactor(), 1.0f);
    // The panel keeps its value but no longer reaches the passes.
    volume->getControllerVolumeBlendingTool()->setBlendingFactor(40);
    EXPECT_FLOAT_EQ(volume->getRegisterRenderer3D()->getRegisterRaycastingShader()->getBlendingFactor(), 100.0f);
    EXPECT_FALSE(feln_test::frameOf(*pair, 0).isNull()) << "the pair still draws";
}

namespace
{
// Fixture with a diffusion reference and a structural floating volume. Unlike RegisteredPairGL it
// opens no pair: each test loads its own register and opens the pair itself, and releases both at
// its end.
class DiffusionPairGL : public feln_test::DiffusionPairWindowGlTest
{
protected:
    std::string structuralVolume(const fs::path& path) override { return writeSeededVolume(path, 3); }
    // The captions test reads no frame and gets views of half the usual
    // height; the other test reads the blending mix (see RegisteredPairGL).
    QSize windowSize() const override
    {
        // Here the named test is the one that gets the small window, the reverse of
        // RegisteredPairGL: a new or renamed test in this fixture falls back to the usual size.
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        if (test != nullptr && std::string(test->name()) == "TheFloatingTabsCaptionsNameTheFloatingSliceItsViewsDraw")
            return QSize(1200, 600);
        return feln_test::DiffusionPairWindowGlTest::windowSize();
    }
};
} // namespace

TEST_F(DiffusionPairGL, ADiffusionReferenceAndAStructuralFloatingOpenAPairThatClosesCleanly)
{
    // Default matrices, written to a file and read back. The two volumes differ in size, so even
    // with this register the pair has to deal with two different grids.
    feln_test::LoadedRegister loaded =
        feln_test::loadRegister(*reference, *floating, RegisterMatrices(), (folder / "identity.reg").string());
    ASSERT_TRUE(loaded.result.added) << loaded.result.message;
    ASSERT_TRUE(RegisteredPairFactory::diffusion());
    auto pair = feln_test::openDiffusionPair(*window, reference, floating, loaded);
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->getAcquisition(), reference->getAcquisition()) << "the diffusion reference";
    EXPECT_NE(pair->getVisSubModule("VisSubModuleDTI"), nullptr);
    EXPECT_NE(pair->getVisSubModule("VisSubModuleCoordinated2DSlice"), nullptr);
    EXPECT_FALSE(floating->getStateManager()->isEnabled("2D_SLICE"));
    auto* volume = dynamic_cast<VisSubModuleRegisterVolumeRendererBase*>(
        pair->getVisSubModule("VisSubModuleBaseVolumeRenderer"));
    ASSERT_NE(volume, nullptr) << "the pair's volume sub-module is the blended one";
    EXPECT_NE(dynamic_cast<RegisteredDiffusionRaycastingVolumeRenderer3D*>(volume->getRegisterRenderer3D()), nullptr);
    EXPECT_NE(volume->getModelDiffusionUI(), nullptr) << "the pair's own DWI display";
    // Different pointers are wanted here, in contrast to the textures, which a structural pair
    // shares with its tabs: a change to the pair's diffusion display must not alter the
    // reference's.
    EXPECT_NE(volume->getModelDiffusionUI(),
              dynamic_cast<VisSubModuleBaseVolumeRenderer*>(reference->getVisSubModule("VisSubModuleBaseVolumeRenderer"))
                  ->getModelDiffusionUI());
    expectBlendedSlicesMix(*pair, *volume->getControllerVolumeBlendingTool());

    auto* referenceSlicing = dynamic_cast<VisSubModule2D3DSlicingBase*>(reference->getVisSubModule("VisSubModule2D3DSlicing"));
    auto* pairSlicing = dynamic_cast<VisSubModule2D3DSlicingBase*>(pair->getVisSubModule("VisSubModule2D3DSlicing"));
    ASSERT_NE(referenceSlicing, nullptr);
    ASSERT_NE(pairSlicing, nullptr);
    Model2DSlice* slice = referenceSlicing->getModel2DSlice();
    slice->notify(slice->setAxialSlice(2), nullptr);
    EXPECT_EQ(pairSlicing->getModel2DSlice()->getAxialSlice(Model2DSlice::VIEW_ORDER), 2);

    // The reference tab goes first: the pair lets go and the floating tab has its navigation back.
    std::weak_ptr<BaseModule> goneReference = reference;
    const int index = feln_test::tabOf(*window, reference);
    ASSERT_GE(index, 0);
    reference.reset();
    window->visualuzationTabClosed(index);
    QApplication::processEvents();
    EXPECT_TRUE(goneReference.expired());
    EXPECT_TRUE(pair->isDetached());
    EXPECT_TRUE(volume->showsReferenceAlone());
    EXPECT_TRUE(floating->getStateManager()->isEnabled("2D_SLICE"));
    // The pair has outlived its reference; moving its slice now shows that nothing still reaches
    // for the module that is gone.
    pairSlicing->getModel2DSlice()->notify(pairSlicing->getModel2DSlice()->setAxialSlice(3), nullptr);
    QApplication::processEvents();
    // Not earlier, since `volume` and `pairSlicing` are plain pointers into the pair. This drops
    // the test's hold only; the pair's tab and the floating tab are still in the window.
    pair.reset();
    floating.reset();
    loaded.registers.reset();
}

namespace
{
/// Accepts every message box that shows up, recording its text.
class MessageCloser
{
public:
    MessageCloser()
    {
        // Looks for a box every 20 ms. A modal box runs an event loop of its own while its caller
        // waits, and the timer fires inside that loop, so the box can be accepted and the blocked
        // call returns.
        m_Timer.setInterval(20);
        QObject::connect(&m_Timer, &QTimer::timeout, [this] {
            // The cast lets other modal windows through untouched, such as a file dialog, which is
            // driven by other means.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            {
                messages.push_back(box->text().toStdString());
                box->accept();
            }
        });
        m_Timer.start();
    }
    // Texts in the order the boxes appeared; an empty list means that no box was seen.
    std::vector<std::string> messages;

private:
    // Declared after `messages` and so destroyed before it: the timer's callback, which writes to
    // the list through `this`, has stopped by the time the list goes.
    QTimer m_Timer;
};

// This helper and the two after it give nullptr when the sub-module is not of the expected type,
// so the tests assert on the result before using it. The returned models belong to the module.
Model3DTransformation* transformationOf(VisualizationModule& module)
{
    auto* sub = dynamic_cast<VisSubModuleTransformation*>(module.getVisSubModule("VisSubModuleTransformation"));
    return sub != nullptr ? sub->getModel3DTransformation() : nullptr;
}

Model2DSlice* sliceOf(VisualizationModule& module)
{
    auto* sub = dynamic_cast<VisSubModule2D3DSlicingBase*>(module.getVisSubModule("VisSubModule2D3DSlicing"));
    return sub != nullptr ? sub->getModel2DSlice() : nullptr;
}

ModelCursor* cursorOf(VisualizationModule& module)
{
    auto* sub = dynamic_cast<VisSubModuleCursorBase*>(module.getVisSubModule("VisSubModuleCursor"));
    return sub != nullptr ? sub->getModelCursor() : nullptr;
}
} // namespace

// The same two tabs paired again the other way round, then a third time the
// first way, all through the register panel's ticks and Load: each pair's
// coordination writes into the other pair's reference tab, and none of it may
// run back into the tab a change came from.
TEST_F(RegisteredPairGL, TheSameTabsPairedBothWaysRoundAndThriceKeepTheProgramRunningAndInStep)
{
    // Created before the panel is used, because a message box raised by Load would otherwise block
    // the test for good.
    MessageCloser messages;
    auto* panel = dynamic_cast<QToolRegister*>(window->getTool("ToolRegisterCreation", "Exploration"));
    ASSERT_NE(panel, nullptr);
    Ui_QToolRegister* ui = panel->form();
    // The same file serves every pair, whichever tab is the reference. In the second pair it is
    // therefore tab 1's voxel + t that gives tab 2's.
    const QString file = QString::fromStdString((folder / "shift.reg").string());
    // Clicks the box instead of setting its state, so that the tab bar reacts as it does to a
    // user. A box already ticked is left alone, since a click would untick it.
    auto tick = [&](const std::shared_ptr<AcquisitionModule>& module) {
        auto* box = qobject_cast<QCheckBox*>(tabs->tabBar()->tabButton(tabOf(module), QTabBar::LeftSide));
        ASSERT_NE(box, nullptr);
        if (!box->isChecked())
            box->click();
    };
    std::vector<std::shared_ptr<RegisterVisualizationModel>> pairs = {pair};
    // Ticks reference then floating, loads the file and waits for the new pair.
    auto loadPair = [&](const std::shared_ptr<AcquisitionModule>& reference,
                        const std::shared_ptr<AcquisitionModule>& floating) {
        window->setCurrentVisualizationTab(static_cast<unsigned short>(tabOf(reference)));
        ASSERT_NO_FATAL_FAILURE(tick(reference));
        ASSERT_NO_FATAL_FAILURE(tick(floating));
        // The count before loading is also the index at which the new module will be found, as
        // modules are added at the end.
        const int before = window->getModuleManager()->getSize();
        {
            // The driver has to be in place before the click, which asks for a file and does not
            // return until one is given; the block ends its life right after.
            feln_test::FileDialogDriver files({file});
            ui->m_pushButtonLoadRegister->click();
        }
        ASSERT_EQ(window->getModuleManager()->getSize(), before + 1)
            << (messages.messages.empty() ? "no pair" : messages.messages.back());
        auto made = std::dynamic_pointer_cast<RegisterVisualizationModel>(
            window->getModuleManager()->getModule(static_cast<unsigned short>(before)));
        ASSERT_TRUE(made);
        ASSERT_TRUE(waitFor([&] { return made->getNumInitializedRenderingSurfaces() == 4; }, 30000));
        QApplication::processEvents();
        EXPECT_EQ(made->getAcquisition(), reference->getAcquisition());
        // Only a pair that passed the checks above gets here, so `exercise` never meets a null
        // entry.
        pairs.push_back(made);
    };

    // Changes in every tab, each checked to stay where it was made and to
    // reach every pair whose reference shows it; nothing runs afterwards.
    auto exercise = [&](const char* when) {
        SCOPED_TRACE(when);
        // Rebuilt in each call, so that pairs loaded since the last one take part as sources too.
        std::vector<VisualizationModule*> all = {modules[0].get(), modules[1].get()};
        for (auto& p : pairs)
            all.push_back(p.get());
        float angle = 0.1f;
        for (VisualizationModule* source : all)
        {
            Model3DTransformation* t = transformationOf(*source);
            ASSERT_NE(t, nullptr);
            // The angle grows inside the call: 0.2 for the first tab, 0.3 for the second and so
            // on. Every source thus brings a rotation of its own, and one left over from the
            // source before cannot pass for it.
            const glm::mat4 rotation = glm::rotate(glm::mat4(1.0f), angle += 0.1f, glm::normalize(glm::vec3(1, 2, 3)));
            t->setRotationMatrix(rotation);
            t->notify(nullptr);
            EXPECT_EQ(t->getRotationMatrix(), rotation) << "the change is not written back into its own tab";
            for (auto& p : pairs)
            {
                // Only the pair itself and its reference are expected to share a rotation exactly.
                // When the source is the pair's floating tab, nothing is asked of the pair.
                if (source == p.get() || source == p->getReferenceModule().get())
                {
                    EXPECT_EQ(transformationOf(*p)->getRotationMatrix(), rotation);
                }
            }

            Model2DSlice* slice = sliceOf(*source);
            ASSERT_NE(slice, nullptr);
            // With two pairs there are four modules and the slice is 3 + 4 % 7 = 7; with three
            // pairs it is 8. Both are well inside the 24 axial slices.
            const std::uint16_t axial = static_cast<std::uint16_t>(3 + all.size() % 7);
            slice->notify(slice->setAxialSlice(axial), nullptr);
            EXPECT_EQ(slice->getAxialSlice(Model2DSlice::VIEW_ORDER), axial);

            ModelCursor* cursor = cursorOf(*source);
            ASSERT_NE(cursor, nullptr);
            const glm::vec3 point(0.1f * angle, -0.05f, 0.02f);
            cursor->setCursorPosition3D(point);
            cursor->notifyAll(ModelCursorEvent::POSITION, cursor, ModelCursorEvent::POSITION);
            EXPECT_EQ(cursor->getCursorPosition3D(), point);
            QApplication::processEvents();
        }
        // Asked once all the sources are done: no pair may still be marked as coordinating, and
        // the chain that the pairs share must have ended too.
        for (auto& p : pairs)
            EXPECT_FALSE(p->getRegisterCoordinationData()->isCoordinating());
        EXPECT_FALSE(CoordinationChain::running());
    };

    ::testing::internal::CaptureStderr();
    ASSERT_NO_FATAL_FAILURE(loadPair(modules[1], modules[0])); // the other way round
    ASSERT_NO_FATAL_FAILURE(exercise("two pairs, both ways round"));
    ASSERT_NO_FATAL_FAILURE(loadPair(modules[0], modules[1])); // the first way again
    // The new pair starts tab 2's views on tab 1's own slices carried once
    // through its register (tab 2's voxel + t is tab 1's), not on the plane
    // the second pair carried into tab 1; tab 2's captions say so.
    {
        // Tab 1's slice is read from its model, and the caption of tab 2 from its view: an axial
        // slice 7 in tab 1 has to appear as 7 - 2 = 5 in tab 2.
        Model2DSlice* first = sliceOf(*modules[0]);
        TextRenderer2DView* axial = feln_test::captionOf(*modules[1], VisualizationModule::VIEW_AXIAL);
        TextRenderer2DView* sagittal = feln_test::captionOf(*modules[1], VisualizationModule::VIEW_SAGITTAL);
        ASSERT_TRUE(first && axial && sagittal);
        EXPECT_EQ(static_cast<int>(axial->getCurrentSlice()),
                  first->getAxialSlice(Model2DSlice::VIEW_ORDER) - static_cast<int>(TZ));
        EXPECT_EQ(static_cast<int>(sagittal->getCurrentSlice()),
                  first->getSagittalSlice(Model2DSlice::VIEW_ORDER) - static_cast<int>(TX));
    }
    ASSERT_NO_FATAL_FAILURE(exercise("three pairs over two tabs"));

    // Each floating tab's captions name the slice it draws. Tab 2 floats in
    // the first and third pairs (its voxel + t is tab 1's voxel), tab 1 in the
    // second (its voxel + t is tab 2's); a tab's own slices keep their numbers.
    auto shown = [](VisualizationModule& module, int view) {
        // Gives -1 when a view has no caption, a number no slice has, so the comparison fails with
        // a readable value instead of a crash.
        TextRenderer2DView* caption = feln_test::captionOf(module, view);
        return caption != nullptr ? static_cast<int>(caption->getCurrentSlice()) : -1;
    };
    Model2DSlice* first = sliceOf(*modules[0]);
    Model2DSlice* second = sliceOf(*modules[1]);
    // The slice numbers expected below are worked out for this orientation, so it is checked
    // first.
    ASSERT_TRUE(first->isRadiological());
    // Tab 2 must then caption 14 - 2 = 12 and 25 - 4 = 21, while tab 1 keeps its own 14 and 25.
    first->notify(first->setAxialSlice(14), nullptr);
    first->notify(first->setSagittalSlice(25), nullptr);
    QApplication::processEvents();
    EXPECT_EQ(shown(*modules[1], VisualizationModule::VIEW_AXIAL), 14 - static_cast<int>(TZ));
    EXPECT_EQ(shown(*modules[1], VisualizationModule::VIEW_SAGITTAL), 25 - static_cast<int>(TX));
    EXPECT_EQ(shown(*modules[0], VisualizationModule::VIEW_AXIAL), 14);
    EXPECT_EQ(shown(*modules[0], VisualizationModule::VIEW_SAGITTAL), 25);
    // Each direction is carried on its own. Tab 1's axial caption goes to 9 - 2 = 7 because it
    // floats in the second pair, but its sagittal one stays at 25, and tab 2 still shows 21 there
    // from the change before.
    second->notify(second->setAxialSlice(9), nullptr);
    QApplication::processEvents();
    EXPECT_EQ(shown(*modules[0], VisualizationModule::VIEW_AXIAL), 9 - static_cast<int>(TZ));
    EXPECT_EQ(shown(*modules[0], VisualizationModule::VIEW_SAGITTAL), 25) << "not moved: tab 1's own";
    EXPECT_EQ(shown(*modules[1], VisualizationModule::VIEW_AXIAL), 9);
    EXPECT_EQ(shown(*modules[1], VisualizationModule::VIEW_SAGITTAL), 25 - static_cast<int>(TX));
    // The model keeps 14 although the caption now says 7: what a pair draws in a floating tab does
    // not overwrite that tab's own slices, and tab 2's sagittal slice is likewise still its
    // starting 20.
    EXPECT_EQ(first->getAxialSlice(Model2DSlice::VIEW_ORDER), 14) << "no copy ran back";
    EXPECT_EQ(second->getSagittalSlice(Model2DSlice::VIEW_ORDER), PAIR_NX / 2) << "the floating slices are left alone";
    EXPECT_FALSE(CoordinationChain::running());

    // Ends the capture begun before the second pair was loaded, so the search below covers both
    // loads and every change made since.
    const std::string warnings = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(warnings.find("A notification is in progress"), std::string::npos) << warnings.substr(0, 2000);
    // gtest evaluates the message only when the check fails, that is when the list has an entry,
    // so front() is never called on an empty one.
    EXPECT_TRUE(messages.messages.empty()) << messages.messages.front();
    EXPECT_EQ(pairs[1]->getFloatingModule(), modules[0]);
}

// A diffusion reference (small_64D, 10^3 voxels of 2 mm) and a structural
// floating volume (40 x 36 x 24 voxels of 2 mm) under a register turned
// 10 degrees about an oblique axis and shifted: the floating tab's captions
// name the floating slice holding the centre of each reference slice, which
// the register carries into the floating voxel indices.
TEST_F(DiffusionPairGL, TheFloatingTabsCaptionsNameTheFloatingSliceItsViewsDraw)
{
    using dmat4 = glm::dmat4;
    using dvec3 = glm::dvec3;
    // The centre of ten voxels whose indices run from 0 to 9.
    const dvec3 middle(4.5);
    // Read from right to left: the reference's centre goes to the origin, is turned there, and is
    // then moved to its place in the floating volume. The centre (4.5, 4.5, 4.5) thus lands on
    // (19.5, 17.5, 13.5) whatever the angle, well inside the 40 x 36 x 24 voxels.
    const dmat4 toFloating = glm::translate(dmat4(1.0), dvec3(15.0, 13.0, 9.0) + middle) *
                             glm::rotate(dmat4(1.0), glm::radians(10.0), glm::normalize(dvec3(1, 2, 2))) *
                             glm::translate(dmat4(1.0), -middle);
    const dmat4 toReference = glm::inverse(toFloating);
    RegisterMatrices matrices; // rows first; the matrix takes floating indices to reference ones
    for (int row = 0; row < 4; ++row)
        for (int c = 0; c < 4; ++c)
        {
            // glm takes the column first and the file's arrays the row first, hence the swapped
            // indices: the x translation toReference[3][0] goes to entry 3. The expected values
            // below are computed from the doubles, not from these floats.
            matrices.matrix[4 * row + c] = static_cast<float>(toReference[c][row]);
            matrices.inverse[4 * row + c] = static_cast<float>(toFloating[c][row]);
        }
    feln_test::LoadedRegister loaded =
        feln_test::loadRegister(*reference, *floating, matrices, (folder / "turned.reg").string());
    ASSERT_TRUE(loaded.result.added) << loaded.result.message;
    auto pair = feln_test::openDiffusionPair(*window, reference, floating, loaded);
    ASSERT_TRUE(pair);
    Model2DSlice* slices = sliceOf(*reference);
    ASSERT_NE(slices, nullptr);
    const int referenceVoxels[3] = {10, 10, 10};
    const int floatingVoxels[3] = {PAIR_NX, PAIR_NY, PAIR_NZ};
    struct Case
    {
        bool radiological;
        // The position in this array is also the position in VIEW_AXES, so the order must stay the
        // same in both.
        int slices[3]; // axial, coronal, sagittal
    };
    // Both orientations are used, and the last case takes axial slice 10 of 10 and sagittal slice
    // 1, the ends of the range.
    const Case cases[] = {{true, {3, 7, 6}}, {false, {8, 2, 4}}, {true, {10, 5, 1}}};
    for (const Case& c : cases)
    {
        // The orientation is set before the slices, so that the numbers are given under the
        // orientation they are checked against.
        slices->notify(c.radiological ? slices->setRadiological() : slices->setNeurological(), nullptr);
        slices->notify(slices->setAxialSlice(static_cast<std::uint16_t>(c.slices[0])), nullptr);
        slices->notify(slices->setCoronalSlice(static_cast<std::uint16_t>(c.slices[1])), nullptr);
        slices->notify(slices->setSagittalSlice(static_cast<std::uint16_t>(c.slices[2])), nullptr);
        QApplication::processEvents();
        for (int v = 0; v < 3; ++v)
        {
            const feln_test::ViewAxis& view = feln_test::VIEW_AXES[v];
            SCOPED_TRACE(::testing::Message() << view.name << " slice " << c.slices[v]
                                              << (c.radiological ? ", radiological" : ", neurological"));
            dvec3 centre(middle);
            // Only the coordinate across the view is replaced; the two others stay at 4.5, which
            // makes this the centre of the slice.
            centre[view.axis] = view.indexOfSlice(referenceVoxels[view.axis], c.slices[v], c.radiological);
            // The turn is small enough for a view to keep its axis, so the same component of the
            // carried point tells the floating slice.
            const double index = (toFloating * glm::dvec4(centre, 1.0))[view.axis];
            // A voxel reaches half an index to each side, so the nearest one changes at .5. An
            // index of 12.48 is refused, being 0.02 from that limit, where single-precision
            // rounding could tip the caption to the neighbouring slice; 12.30 is accepted.
            ASSERT_GT(std::abs(index - std::floor(index) - 0.5), 0.05) << "near a floating voxel's face: " << index;
            const int expected = view.sliceOfIndex(floatingVoxels[view.axis], index, c.radiological);
            TextRenderer2DView* caption = feln_test::captionOf(*floating, view.view);
            ASSERT_NE(caption, nullptr);
            std::string left, right;
            TextRenderer2DView::orientationLetters(
                view.captionAxis, c.radiological ? TextRenderer2DView::RADIOLOGICAL : TextRenderer2DView::NEUROLOGICAL,
                left, right);
            const feln_test::CaptionText text = feln_test::captionText(*caption);
            // The total in the counter must be the floating volume's, for instance 24 in the axial
            // view, and not the reference's 10.
            EXPECT_EQ(text.counter,
                      TextRenderer2DView::sliceCounterText(view.captionAxis, static_cast<unsigned>(expected),
                                                           static_cast<unsigned>(floatingVoxels[view.axis])));
            EXPECT_EQ(text.left, left);
            EXPECT_EQ(text.right, right);
        }
    }
    pair.reset();
    loaded.registers.reset();
}

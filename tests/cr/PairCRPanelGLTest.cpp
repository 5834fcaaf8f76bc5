// Curvilinear reformatting in registered pairs, in the application's own
// window: a structural pair of two head phantoms (the floating one shifted by
// the register) cropped from the CR panel on the pair's tab "Reg"; a
// diffusion pair (dipy's small_64D with a structural volume) whose CR runs on
// the structural floating acquisition and follows the user between the pair's
// tab and the floating tab. FELN_SCREENSHOT names a PNG prefix that receives
// the pair's views.
#include "tests/acquisitions/NiftiFixture.h"
#include "tests/register/PairWindowSupport.h"

#include "acquisitions/filemanager/ControllerFileManagerToolTab.h"
#include "acquisitions/model/felnAcquisition.h"
#include "acquisitions/model/felnDiffAcquisition.h"
#include "modules/visualization/submodules/CR/model/ModelCR.h"
#include "modules/visualization/submodules/CR/model/ModelCRUIState.h"
#include "modules/visualization/submodules/CR/panel/ControllerCRTab.h"
#include "modules/visualization/submodules/CR/panel/QToolCR.h"
#include "modules/visualization/submodules/CR/panel/Ui_QToolCR.h"
#include "modules/visualization/submodules/CR/render/CRRenderer2D.h"
#include "modules/visualization/submodules/CR/render/CRRenderer3D.h"
#include "modules/visualization/submodules/CR/submodule/VisSubModuleCR.h"
#include "modules/visualization/submodules/register/ModelRigidRegister.h"
#include "modules/visualization/submodules/register/RegisterFile.h"
#include "modules/visualization/submodules/register/RegisteredPairFactory.h"
#include "modules/visualization/submodules/register/VisSubModuleAcquisitionRegister.h"
#include "modules/visualization/submodules/registered_pairs/pairs/RegisterVisualizationModel.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/BaseRaycastingVolumeRenderer3D.h"
#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"
#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleBaseVolumeRenderer.h"
#include "renderer/felnAbstractRender.h"
#include "shell/QCheckedTabWidget.h"
#include "shell/core/StateManager.h"
#include "shell/modules/acquisition/AcquisitionModule.h"
#include "shell/modules/acquisition/DiffusionAcquisitionModule.h"

#include <gtest/gtest.h>

#include <QGridLayout>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using feln_test::waitFor;

constexpr int PAIR_HEAD_N = 64;
constexpr float SHIFT = 2; // floating voxel + SHIFT (x) = reference voxel

// A shell head of 1 mm voxels: scalp 27 to 31 mm from the centre, a dark gap
// down to 22 mm, brain inside; `dx` moves it along x.
std::string writeShiftedHead(const fs::path& path, float dx)
{
    feln_test::NiftiHeaderFields fields;
    fields.dim[1] = fields.dim[2] = fields.dim[3] = PAIR_HEAD_N;
    std::vector<std::int16_t> voxels(std::size_t(PAIR_HEAD_N) * PAIR_HEAD_N * PAIR_HEAD_N);
    for (int z = 0; z < PAIR_HEAD_N; ++z)
        for (int y = 0; y < PAIR_HEAD_N; ++y)
            for (int x = 0; x < PAIR_HEAD_N; ++x)
            {
                const float cx = x + 0.5f - 32 - dx, cy = y + 0.5f - 32, cz = z + 0.5f - 32;
                const float r = std::sqrt(cx * cx + cy * cy + cz * cz);
                voxels[(std::size_t(z) * PAIR_HEAD_N + y) * PAIR_HEAD_N + x] = r > 31 ? 0 : r >= 27 ? 1000 : r >= 22 ? 50 : 700;
            }
    feln_test::writeNifti(path.string(), fields, voxels);
    return path.string();
}

template <class Sub>
Sub* sub(VisualizationModule& module, const char* name)
{
    return dynamic_cast<Sub*>(module.getVisSubModule(name));
}

class PairCRPanelGL : public feln_test::StructuralPairWindowGlTest
{
protected:
    // The panel test reads the pair's CR model and panel, never a frame, and
    // gets views of half the usual height (half the pixels for llvmpipe);
    // the cropping test reads the blended frames and keeps the usual window.
    QSize windowSize() const override
    {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        if (test != nullptr && std::string(test->name()) == "ThePanelDrivesThePairsOwnCROnTheReference")
            return QSize(1200, 600);
        return feln_test::StructuralPairWindowGlTest::windowSize();
    }

    void SetUp() override
    {
        feln_test::StructuralPairWindowGlTest::SetUp();
        RegisterMatrices matrices;
        matrices.matrix[3] = SHIFT;
        matrices.inverse[3] = -SHIFT;
        ASSERT_NO_FATAL_FAILURE(openPair(writeShiftedHead(folder / "reference.nii", 0), writeShiftedHead(folder / "floating.nii", -SHIFT),
                                         matrices));
        cr = sub<VisSubModuleCRBase>(*pair, "VisSubModuleRegisteredCR");
        ASSERT_NE(cr, nullptr);
        ASSERT_NE(cr->getModelCR(), nullptr);
        panel = dynamic_cast<QToolCR*>(window->getTool("ToolCR", "Exploration"));
        ASSERT_NE(panel, nullptr);
        ui = panel->form();
        for (VisualizationModule* m : {static_cast<VisualizationModule*>(pair.get()),
                                       static_cast<VisualizationModule*>(modules[0].get()),
                                       static_cast<VisualizationModule*>(modules[1].get())})
            sub<VisSubModuleBaseVolumeRenderer>(*m, "VisSubModuleBaseVolumeRenderer")->getModelVolume()->setThreshold(500);
    }

    void TearDown() override
    {
        panel = nullptr;
        cr = nullptr;
        feln_test::StructuralPairWindowGlTest::TearDown();
    }

    void enter(VisualizationModule& module)
    {
        window->setCurrentVisualizationTab(window->getVisualizationTabIndexOf(module.getVisualizationTab()));
        QApplication::processEvents();
    }
    void save(const char* name)
    {
        if (const char* shot = std::getenv("FELN_SCREENSHOT"))
            feln_test::saveViews(*pair, std::string(shot) + name + ".png");
    }

    VisSubModuleCRBase* cr = nullptr;
    QToolCR* panel = nullptr;
    Ui_QToolCR* ui = nullptr;
};
} // namespace

TEST_F(PairCRPanelGL, ThePanelDrivesThePairsOwnCROnTheReference)
{
    // The model is built on the reference acquisition, in the pair's state manager.
    EXPECT_FLOAT_EQ(cr->getModelCR()->getMaxPhySlice(), float(PAIR_HEAD_N));
    EXPECT_TRUE(pair->getStateManager()->isAdded("CR"));
    // One CR panel (the structural tabs' one, at column 5) shows the controller of the tab entered.
    enter(*pair);
    EXPECT_EQ(panel->getController(), cr->getControllerCRTab());
    auto* reference = sub<VisSubModuleCRBase>(*modules[0], "VisSubModuleCR");
    enter(*modules[0]);
    EXPECT_EQ(panel->getController(), reference->getControllerCRTab());
    auto* grid = qobject_cast<QGridLayout*>(panel->parentWidget()->layout());
    ASSERT_NE(grid, nullptr);
    int row = -1, column = -1, rowSpan = -1, columnSpan = -1;
    grid->getItemPosition(grid->indexOf(panel), &row, &column, &rowSpan, &columnSpan);
    EXPECT_EQ(column, 5);
    // The pair's three 2D views have their CR line passes.
    felnAbstractRender* renderers[3] = {pair->getRendererAxial(), pair->getRendererCoronal(), pair->getRendererSagittal()};
    for (int view = 0; view < 3; ++view)
    {
        const auto& list = renderers[view]->getSubRenderers();
        EXPECT_NE(std::find(list.begin(), list.end(), cr->getCRRenderer2D(view)), list.end()) << view;
    }
}

TEST_F(PairCRPanelGL, TheBlendedHeadIsCroppedFromThePanelInThePairsTab)
{
    enter(*pair);
    ASSERT_EQ(panel->getController(), cr->getControllerCRTab());
    BaseRaycastingVolumeRenderer3D* blended =
        sub<VisSubModuleBaseVolumeRenderer>(*pair, "VisSubModuleBaseVolumeRenderer")->getRaycastingVolumeRenderer3D();
    BaseRaycastingShader* normal = blended->getRaycastingShader();
    const QImage uncropped = feln_test::frameOf(*pair, 0);
    save("_pair_cr_off");

    ui->m_buttonSemiCR->click();
    EXPECT_NE(blended->getRaycastingShader(), normal) << "the crop caster is in";
    EXPECT_TRUE(pair->getStateManager()->isActivated("CR"));
    EXPECT_FALSE(modules[0]->getStateManager()->isActivated("CR")) << "the reference tab's CR is its own";
    ui->m_selectROICR->click();
    ASSERT_TRUE(cr->getModelCR()->isMeshCreated());
    ui->m_nextROICR->click();
    ASSERT_TRUE(cr->getModelCR()->isCropComputed());
    EXPECT_FALSE(sub<VisSubModuleCRBase>(*modules[0], "VisSubModuleCR")->getModelCR()->isCropComputed());

    std::vector<QImage> frames;
    for (int depth : {2, 6, 10})
    {
        ui->m_sliderDepthCR->setValue(depth);
        frames.push_back(feln_test::frameOf(*pair, 0));
        save(("_pair_cr_depth_" + std::to_string(depth)).c_str());
    }
    EXPECT_NE(frames[0], uncropped);
    EXPECT_NE(frames[1], frames[0]);
    EXPECT_NE(frames[2], frames[1]);
    // The pair's 2D views draw the selected layer's line, whatever the line switch says.
    for (int view = 0; view < 3; ++view)
    {
        feln_test::frameOf(*pair, view + 1);
        EXPECT_GT(cr->getCRRenderer2D(view)->getDrawnCount(), 0) << view;
    }
    ModelCRUIState* state = cr->getModelCRUIState();
    state->notify(state->set2DLineRendererActivated(false), nullptr);
    for (int view = 0; view < 3; ++view)
    {
        feln_test::frameOf(*pair, view + 1);
        EXPECT_GT(cr->getCRRenderer2D(view)->getDrawnCount(), 0) << view;
    }

    ui->m_resetDepthCR->click();
    EXPECT_EQ(blended->getRaycastingShader(), normal);
    EXPECT_EQ(feln_test::frameOf(*pair, 0), uncropped) << "the blended view is back";
}

namespace
{
class DiffusionPairCRGL : public feln_test::DiffusionPairWindowGlTest
{
protected:
    // The test reads the models and the panel; the pair's 3D view is drawn
    // once with CR on, its pixels never read: views of half the usual height.
    QSize windowSize() const override { return QSize(1200, 600); }

    std::string structuralVolume(const fs::path& path) override { return writeShiftedHead(path, 0); }
};
} // namespace

TEST_F(DiffusionPairCRGL, CRRunsOnTheStructuralVolumeAndFollowsTheUserBetweenTheTabs)
{
    // The series' 2 mm voxels and the head's 1 mm voxels, one place in millimetres.
    const feln_test::LoadedRegister loaded = feln_test::loadRegister(
        *reference, *floating,
        feln_test::sameMillimetres(*reference->getAcquisition()->getSingleAcquisition(0), *floating->getAcquisition()),
        (folder / "identity.reg").string());
    ASSERT_TRUE(loaded.result.added) << loaded.result.message;

    // The floating tab has a CR state before the pair opens.
    auto* floatingCR = sub<VisSubModuleCRBase>(*floating, "VisSubModuleCR");
    ASSERT_NE(floatingCR, nullptr);
    ModelCR* floatingModel = floatingCR->getModelCR();
    floatingModel->notify(floatingModel->setSlice(20), nullptr);

    auto pair = feln_test::openDiffusionPair(*window, reference, floating, loaded);
    ASSERT_TRUE(pair);
    auto* cr = sub<VisSubModuleCRBase>(*pair, "VisSubModuleRegisteredDiffCR");
    ASSERT_NE(cr, nullptr);
    ASSERT_NE(pair->getVisSubModule("VisSubModuleCoordinatedCRRegDiff"), nullptr);
    ModelCR* pairModel = cr->getModelCR();
    ASSERT_NE(pairModel, nullptr);
    // Built on the structural floating acquisition: its extent, 64 mm (the series is 2 mm x 8 slices).
    EXPECT_FLOAT_EQ(pairModel->getMaxPhySlice(), float(PAIR_HEAD_N));
    EXPECT_EQ(pairModel->getSlice(), 20) << "the pair took the floating tab's state when its views came up";
    for (int view = 0; view < 3; ++view)
        EXPECT_EQ(cr->getCRRenderer2D(view), nullptr) << "the 3D view only";

    auto enter = [&](VisualizationModule& module) {
        ::testing::internal::CaptureStdout();
        window->setCurrentVisualizationTab(window->getVisualizationTabIndexOf(module.getVisualizationTab()));
        QApplication::processEvents();
        return ::testing::internal::GetCapturedStdout();
    };
    // A change in the floating tab reaches the pair when the user enters it, and back.
    enter(*floating);
    floatingModel->notify(floatingModel->setSlideDepth(7), nullptr);
    EXPECT_NE(enter(*pair).find("coordinating register"), std::string::npos);
    EXPECT_EQ(pairModel->getSlideDepth(), 7);
    pairModel->notify(pairModel->setSlice(25), nullptr);
    EXPECT_EQ(floatingModel->getSlice(), 20) << "not before the floating tab is entered";
    EXPECT_NE(enter(*floating).find("coordinate floating"), std::string::npos);
    EXPECT_EQ(floatingModel->getSlice(), 25);
    const std::string elsewhere = enter(*reference);
    EXPECT_EQ(elsewhere.find("coordinat"), std::string::npos);

    // CR switched on in the pair turns its blend around and back.
    enter(*pair);
    BaseRaycastingVolumeRenderer3D* blended =
        sub<VisSubModuleBaseVolumeRenderer>(*pair, "VisSubModuleBaseVolumeRenderer")->getRaycastingVolumeRenderer3D();
    BaseRaycastingShader* normal = blended->getRaycastingShader();
    ModelCRUIState* state = cr->getModelCRUIState();
    state->notify(state->setCRActivated(true), nullptr);
    EXPECT_NE(blended->getRaycastingShader(), normal);
    feln_test::frameOf(*pair, 0);
    state->notify(state->setCRActivated(false), nullptr);
    EXPECT_EQ(blended->getRaycastingShader(), normal);

    window->visualizationTabClosed(window->getVisualizationTabIndexOf(pair->getVisualizationTab()));
    pair.reset();
    EXPECT_EQ(enter(*floating).find("coordinat"), std::string::npos) << "a closed pair is not called back";
}

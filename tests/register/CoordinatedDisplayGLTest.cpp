// A diffusion pair in the application's main window (dipy's small_64D as the
// diffusion reference, a structural volume as the floating one, an identity
// register): its sub-modules, the noise threshold, the shown diffusion
// volume, the tensor field with its scalar map, fiber bundles and regions of
// interest carried between the reference tab and the pair's tab, the
// floating tab's rendering left alone, and the three tabs closed in every
// order with every module freed.
#include "../acquisitions/NiftiFixture.h"
#include "tests/register/PairWindowSupport.h"
#include "acquisitions/filemanager/ControllerFileManagerToolTab.h"
#include "acquisitions/model/felnDiffAcquisition.h"
#include "modules/visualization/submodules/dti/controllers/ControllerDTIToolTab.h"
#include "modules/visualization/submodules/dti/controllers/ControllerDTITractographyToolTab.h"
#include "modules/visualization/submodules/dti/models/ModelDTI.h"
#include "modules/visualization/submodules/dti/models/ModelUIStateDTI.h"
#include "modules/visualization/submodules/dti/submodule/VisSubModuleDTI.h"
#include "modules/visualization/submodules/register/ModelRigidRegister.h"
#include "modules/visualization/submodules/register/RegisterFile.h"
#include "modules/visualization/submodules/register/RegisteredPairFactory.h"
#include "modules/visualization/submodules/register/VisSubModuleAcquisitionRegister.h"
#include "modules/visualization/submodules/registered_pairs/pairs/RegisterVisualizationModel.h"
#include "modules/visualization/submodules/roi/controllers/ControllerROIToolTab.h"
#include "modules/visualization/submodules/roi/model/ModelROI.h"
#include "modules/visualization/submodules/roi/submodule/VisSubModuleROI.h"
#include "modules/visualization/submodules/slicing/Model2DSlice.h"
#include "modules/visualization/submodules/slicing/submodule/VisSubModule2D3DSlicing.h"
#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"
#include "modules/visualization/submodules/volume_renderer/diffusion/ModelDiffusionUI.h"
#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleBaseVolumeRenderer.h"
#include "shell/QCheckedTabWidget.h"
#include "shell/modules/acquisition/AcquisitionModule.h"
#include "shell/modules/acquisition/DiffusionAcquisitionModule.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using feln_test::waitFor;

constexpr int COORDINATED_WINDOW_HEIGHT = 600;

// Writes a 20 x 20 x 12 volume of 16-bit voxels with a spacing of 2 along each axis and returns
// its path as a string, the form the fixture's structuralVolume() override hands on.
std::string writeStructural(const fs::path& path)
{
    feln_test::NiftiHeaderFields fields;
    fields.dim[1] = 20;
    fields.dim[2] = 20;
    fields.dim[3] = 12;
    for (int a = 1; a <= 3; ++a)
        fields.pixdim[a] = 2.0f;
    // The diagonal carries the same factor 2 as pixdim, so the affine and the voxel spacing
    // describe one geometry. The remaining entries keep the defaults of NiftiHeaderFields.
    fields.srow[0][0] = fields.srow[1][1] = fields.srow[2][2] = 2.0f;
    std::vector<std::int16_t> voxels(20 * 20 * 12);
    // Values run through 100 to 799 and then wrap: voxel 53 gets 100 + 689 = 789, voxel 54 gets
    // 100 + 702 % 700 = 102. No voxel is zero, and the product is formed in std::size_t, so the
    // cast to 16 bits loses nothing.
    for (std::size_t i = 0; i < voxels.size(); ++i)
        voxels[i] = static_cast<std::int16_t>(100 + (i * 13) % 700);
    feln_test::writeNifti(path.string(), fields, voxels);
    return path.string();
}

/// Silences standard output (the models' progress lines) for its lifetime.
struct QuietOutput
{
    // GoogleTest allows one capture of standard output at a time, so two of these objects must not
    // be alive together. The tests keep each one in a short block of its own for that reason.
    QuietOutput() { ::testing::internal::CaptureStdout(); }
    // Fetching the text is what ends the capture and restores standard output; the text itself is
    // dropped.
    ~QuietOutput() { ::testing::internal::GetCapturedStdout(); }
};

// Fixture for a diffusion pair in a real window. The base class provides the window, the folder
// and the reference and floating tabs; openPair() adds the register and the pair's tab on demand,
// so that a test can first change the reference tab.
class CoordinatedDisplayGL : public feln_test::DiffusionPairWindowGlTest
{
protected:
    std::string structuralVolume(const fs::path& path) override { return writeStructural(path); }
    // These tests read the models, never a frame: views of half the usual
    // height leave llvmpipe half the pixels to draw.
    QSize windowSize() const override { return QSize(1200, COORDINATED_WINDOW_HEIGHT); }

    /// Opens the pair as register creation does, after whatever the test did
    /// in the reference tab.
    void openPair()
    {
        const feln_test::LoadedRegister loaded =
            feln_test::loadRegister(*reference, *floating, RegisterMatrices(), (folder / "identity.reg").string());
        // ASSERT macros leave the function with a plain return, so openPair() has to be void and
        // hands its results over through the members registers and pair.
        ASSERT_TRUE(loaded.result.added) << loaded.result.message;
        registers = loaded.registers;
        ASSERT_TRUE(RegisteredPairFactory::diffusion());
        pair = feln_test::openDiffusionPair(*window, reference, floating, loaded);
        ASSERT_TRUE(pair);
    }

    // Drops this fixture's hold on the pair, then on the register, before the base class takes its
    // own part down. The closing test also calls it by hand between two rounds, so it must leave
    // the members ready for another SetUp().
    void TearDown() override
    {
        pair.reset();
        registers.reset();
        feln_test::DiffusionPairWindowGlTest::TearDown();
    }

    // Looks a sub-module up by name and casts it to the wanted interface. A sub-module of another
    // type gives null, which the caller has to expect.
    template <class Sub>
    static Sub* sub(VisualizationModule& module, const char* name)
    {
        return dynamic_cast<Sub*>(module.getVisSubModule(name));
    }
    // Dereferences the lookup without a check, so the module must have a volume renderer
    // sub-module; the tests use it on the reference, the floating and the pair's tab alike.
    static ModelVolume* volumeOf(VisualizationModule& module)
    {
        return sub<VisSubModuleBaseVolumeRenderer>(module, "VisSubModuleBaseVolumeRenderer")->getModelVolume();
    }
    static ModelDiffusionUI* displayOf(VisualizationModule& module)
    {
        // A diffusion tab's volume sub-module and a diffusion pair's blended one.
        return sub<VisSubModuleBaseVolumeRenderer>(module, "VisSubModuleBaseVolumeRenderer")->getModelDiffusionUI();
    }
    static VisSubModuleDTIBase* dtiOf(VisualizationModule& module)
    {
        return sub<VisSubModuleDTIBase>(module, "VisSubModuleDTI");
    }
    // The result can be null for a tab without regions of interest; the closing test checks it
    // before use, while drawRegion() relies on a tab that has them.
    static VisSubModuleROIBase* roiOf(VisualizationModule& module)
    {
        return sub<VisSubModuleROIBase>(module, "VisSubModuleROI");
    }

    /// A closed triangle drawn on the axial view of the module, as the
    /// drawing controller closes it; returns the region's id.
    static std::uint32_t drawRegion(VisualizationModule& module, int bundleId)
    {
        VisSubModuleROIBase* roi = roiOf(module);
        ControllerROIToolTab* controller = roi->getControllerROIToolTab();
        ModelROI* model = roi->getModelROI();
        controller->setFreeDrawROI(true);
        const int id = controller->createNewROI(ModelROI::TYPE_SEED, "bundle", bundleId);
        // The ModelROI setters used here return the event they caused, and notify() delivers it.
        // Calling the setter alone would change the model without telling the views or the other
        // tab.
        model->notify(model->setPlane(static_cast<std::uint32_t>(id), ModelROI::PLANE_AXIAL), nullptr);
        for (const glm::vec3& p : {glm::vec3(-0.5f, -0.5f, 0.0f), glm::vec3(0.5f, -0.5f, 0.0f), glm::vec3(0.0f, 0.5f, 0.0f)})
            model->addPoint(static_cast<std::uint32_t>(id), p);
        // The three points were added without a notify() here; closing the region is the step that
        // is announced, and by then the record is complete enough to be carried to the other tab.
        model->notify(model->endROI(static_cast<std::uint32_t>(id)), nullptr);
        return static_cast<std::uint32_t>(id);
    }

    std::shared_ptr<ModelRigidRegister> registers;
    // A strong reference to the pair's module. A test that wants to see the module freed has to
    // reset it first.
    std::shared_ptr<DiffusionRegisterVisualizationModel> pair;
};
} // namespace

TEST_F(CoordinatedDisplayGL, TheDiffusionPairHasItsDiffusionFeaturesAfterThoseTheyCoordinate)
{
    openPair();
    std::vector<std::string> names;
    for (VisualizationSubModule* s : pair->getVisSubModules())
        names.push_back(s->getVisSubModuleName());
    // The whole ordered list is compared, so a sub-module added, dropped or moved fails the test.
    // The order matters because a coordinating sub-module works on one that must already exist:
    // VisSubModuleDTI, for instance, stands before VisSubModuleCoordinatedDTI.
    const std::vector<std::string> expected = {
        "VisSubModuleBaseVolumeRenderer",          "VisSubModuleCoordinatedRendering",
        "VisSubModuleCoordinatedDiffusionUI",      "VisSubModuleTransformation",
        "VisSubModuleCoordinated3DTransformation", "VisSubModule2D3DSlicing",
        "VisSubModuleCoordinated3DClipping",       "VisSubModuleCoordinated2DTransformation",
        "VisSubModuleCoordinated2DSlice",          "VisSubModuleMPR",
        "VisSubModuleCoordinatedMPR",              "VisSubModuleCursor",
        "VisSubModuleCoordinatedCursor",           "VisSubModuleRegisteredDiffCR",
        "VisSubModuleCoordinatedCRRegDiff",        "VisSubModuleMisc",
        "VisSubModuleDTI",                         "VisSubModuleCoordinatedDTI",
        "VisSubModuleHARDI",                       "VisSubModuleROI",
        "VisSubModuleCoordinatedROI",              "VisSubModuleTextRenderer"};
    EXPECT_EQ(names, expected);
    EXPECT_NE(roiOf(*pair)->getModelROI(), nullptr) << "the pair's own regions";
    // Two separate models, so regions get from one tab to the other by copying and not because
    // both tabs look at one object.
    EXPECT_NE(roiOf(*pair)->getModelROI(), roiOf(*reference)->getModelROI());
}

TEST_F(CoordinatedDisplayGL, WhatTheReferenceTabShowsWhenThePairOpensIsWhereThePairStarts)
{
    // In the reference tab before the pair exists: a threshold, another
    // diffusion volume, a fitted field with its FA map, a tracked bundle and
    // a region.
    ModelVolume* referenceVolume = volumeOf(*reference);
    referenceVolume->setThreshold(40);
    // The threshold value was set just before without a notification; this one call announces the
    // value together with the switch.
    referenceVolume->notify(referenceVolume->setThresholdState(true), nullptr);
    ModelDiffusionUI* referenceDisplay = displayOf(*reference);
    referenceDisplay->setCurrentDWIIndex(7);
    // Unlike ModelVolume, this model remembers what its setters changed, and notify(nullptr)
    // delivers those pending events.
    referenceDisplay->notify(nullptr);
    VisSubModuleDTIBase* referenceDTI = dtiOf(*reference);
    int bundle = -1;
    {
        QuietOutput quiet;
        referenceDTI->getControllerDTIToolTab()->computeTensor(1); // LLS
        referenceDTI->getControllerDTITractographyToolTab()->addFiberBundle(true, "whole", true);
        referenceDTI->getControllerDTITractographyToolTab()->computeGlobalTractography();
        // The id is kept from before the pair exists, so the later comparison shows that the pair
        // took over this id and did not number the bundle anew.
        bundle = referenceDTI->getModelDTI()->getFiberBundleID(0);
        drawRegion(*reference, bundle);
    }
    // The comparison of the shared field below says something only if a field was really fitted,
    // hence the ASSERT.
    ASSERT_TRUE(referenceDTI->getModelDTI()->isDTIComputed());
    ModelROI* referenceROI = roiOf(*reference)->getModelROI();
    ASSERT_EQ(referenceROI->getNumberOfROIs(), 1u);

    openPair();
    ModelVolume* pairVolume = volumeOf(*pair);
    EXPECT_EQ(pairVolume->getThreshold(), 40);
    EXPECT_TRUE(pairVolume->getThresholdState());
    EXPECT_EQ(displayOf(*pair)->getCurrentDWIIndex(), 7);
    ModelDTI* pairDTI = dtiOf(*pair)->getModelDTI();
    // Compares the field held by the two models, not its values: the pair must use the reference's
    // fitted field and not a second fit of the same data.
    EXPECT_EQ(pairDTI->getSharedDTI(), referenceDTI->getModelDTI()->getSharedDTI());
    ASSERT_EQ(pairDTI->getFiberBundleCount(), 1);
    EXPECT_EQ(pairDTI->getFiberBundleID(0), bundle);
    EXPECT_EQ(pairDTI->getFiberBundleSet(0), referenceDTI->getModelDTI()->getFiberBundleSet(0));
    ModelROI* pairROI = roiOf(*pair)->getModelROI();
    ASSERT_EQ(pairROI->getNumberOfROIs(), 1u);
    EXPECT_EQ(pairROI->getROIbyIndex(0).id, referenceROI->getROIbyIndex(0).id);
    EXPECT_EQ(pairROI->getROIbyIndex(0).points, referenceROI->getROIbyIndex(0).points);
    // The guard must be idle again once the first copies are done. One left set would make later
    // copies of this pair return without doing anything.
    EXPECT_FALSE(pair->getRegisterCoordinationData()->isCoordinating());
}

TEST_F(CoordinatedDisplayGL, ChangesInTheReferenceTabReachThePairAndChangesInThePairReachTheReference)
{
    openPair();
    // Taken after the pair is open and before any threshold changes, as the baseline for the
    // floating tab.
    const int floatingThreshold = volumeOf(*floating)->getThreshold();

    // Noise threshold, both ways; the floating tab keeps its own.
    ModelVolume* referenceVolume = volumeOf(*reference);
    ModelVolume* pairVolume = volumeOf(*pair);
    // The switch is set silently and only the threshold is notified, yet both are expected in the
    // pair: the threshold event carries the value and the switch.
    referenceVolume->setThresholdState(true);
    referenceVolume->notify(referenceVolume->setThreshold(55), nullptr);
    EXPECT_EQ(pairVolume->getThreshold(), 55);
    EXPECT_TRUE(pairVolume->getThresholdState());
    pairVolume->notify(pairVolume->setThreshold(77), nullptr);
    EXPECT_EQ(referenceVolume->getThreshold(), 77);
    EXPECT_EQ(volumeOf(*floating)->getThreshold(), floatingThreshold);

    // The shown diffusion volume: the pair's views get that volume's voxels.
    ModelDiffusionUI* referenceDisplay = displayOf(*reference);
    ModelDiffusionUI* pairDisplay = displayOf(*pair);
    referenceDisplay->setCurrentDWIIndex(5);
    referenceDisplay->notify(nullptr);
    EXPECT_EQ(pairDisplay->getCurrentDWIIndex(), 5);
    // Equal indices alone would not show that the pair's volume model was reloaded, so the voxel
    // data of the two tabs are compared as well.
    EXPECT_EQ(pairVolume->getGrayscaleVolumeDataUshort(), referenceVolume->getGrayscaleVolumeDataUshort());

    // The tensor field fitted in the reference tab, FA shown there.
    VisSubModuleDTIBase* referenceDTI = dtiOf(*reference);
    VisSubModuleDTIBase* pairDTI = dtiOf(*pair);
    {
        QuietOutput quiet;
        referenceDTI->getControllerDTIToolTab()->computeTensor(1); // LLS
        // The field has to be fitted before this point, since FA is derived from the tensors.
        referenceDTI->getControllerDTIToolTab()->setScalarIndexVolumeRenderingActivated(true);
        referenceDTI->getControllerDTIToolTab()->computeScalarIndex(1); // FA
    }
    EXPECT_EQ(pairDTI->getModelDTI()->getSharedDTI(), referenceDTI->getModelDTI()->getSharedDTI());
    EXPECT_TRUE(pairDTI->getModelDTI()->isScalarIndexRenderingActivated());
    EXPECT_EQ(pairDTI->getModelDTI()->getCurrentScalarIndexMode(), ModelDTI::FA);
    // The raw diffusion volume was 16-bit data, so the change to a float volume is the sign that
    // the map has replaced it in the pair's own volume model.
    EXPECT_EQ(pairVolume->getVolumeType(), ModelVolume::GRAYSCALE_FLOAT) << "the pair's views show the FA map";

    // A bundle tracked in the pair's tab reaches the reference's list.
    {
        QuietOutput quiet;
        pairDTI->getControllerDTITractographyToolTab()->addFiberBundle(true, "from the pair", true);
        pairDTI->getControllerDTITractographyToolTab()->computeGlobalTractography();
    }
    ModelDTI* referenceModel = referenceDTI->getModelDTI();
    ASSERT_EQ(referenceModel->getFiberBundleCount(), 1);
    EXPECT_EQ(referenceModel->getFiberBundleID(0), pairDTI->getModelDTI()->getFiberBundleID(0));
    EXPECT_EQ(referenceModel->getFiberBundleSet(0), pairDTI->getModelDTI()->getFiberBundleSet(0));
    // Two null fiber sets would also compare equal, so the set is checked to exist.
    EXPECT_NE(referenceModel->getFiberBundleSet(0), nullptr);
    // Fiber drawing switched in the reference tab.
    ModelUIStateDTI* referenceUI = referenceDTI->getModelUIStateDTI();
    // The opposite of the current state is used, so the call is a real change whatever the default
    // is.
    const bool drawn = !referenceUI->isFiberRenderingActivated();
    referenceUI->notify(referenceUI->setFiberRenderingActivated(drawn), nullptr);
    EXPECT_EQ(pairDTI->getModelUIStateDTI()->isFiberRenderingActivated(), drawn);

    // A region drawn in the reference tab, removed in the pair's tab.
    std::uint32_t id = 0;
    {
        QuietOutput quiet;
        // The region is tied to the bundle tracked in the pair's tab, whose id is now the same in
        // both tabs.
        id = drawRegion(*reference, referenceModel->getFiberBundleID(0));
    }
    ModelROI* pairROI = roiOf(*pair)->getModelROI();
    ModelROI* referenceROI = roiOf(*reference)->getModelROI();
    ASSERT_EQ(pairROI->getNumberOfROIs(), 1u);
    EXPECT_EQ(pairROI->getROIbyIndex(0).id, id);
    EXPECT_EQ(pairROI->getROIbyIndex(0).voxelIndices, referenceROI->getROIbyID(id).voxelIndices);
    // Two empty voxel lists would pass the comparison above; the triangle must have covered
    // voxels.
    EXPECT_FALSE(pairROI->getROIbyIndex(0).voxelIndices.empty());
    EXPECT_TRUE(pairROI->isEnabled()) << "drawing switched on with the reference's";
    {
        QuietOutput quiet;
        roiOf(*pair)->getControllerROIToolTab()->removeROI(static_cast<int>(id), false);
    }
    EXPECT_EQ(referenceROI->getNumberOfROIs(), 0u);
    EXPECT_FALSE(pair->getRegisterCoordinationData()->isCoordinating());
}

TEST_F(CoordinatedDisplayGL, TabsOfADiffusionPairWithFieldBundlesAndRegionsClosedInAnyOrderFreeEveryModule)
{
    const std::vector<feln_test::ClosingOrder>& orders = feln_test::closingOrders();
    for (std::size_t o = 0; o < orders.size(); ++o)
    {
        SCOPED_TRACE(orders[o].name);
        // GoogleTest has already run SetUp() for the first order and will run TearDown() after the
        // last. The rounds in between rebuild the window and its tabs here, so each order starts
        // from fresh modules.
        if (o > 0)
        {
            TearDown();
            SetUp();
        }
        openPair();
        {
            QuietOutput quiet;
            VisSubModuleDTIBase* dti = dtiOf(*reference);
            dti->getControllerDTIToolTab()->computeTensor(1);
            dti->getControllerDTITractographyToolTab()->addFiberBundle(true, "whole", true);
            dti->getControllerDTITractographyToolTab()->computeGlobalTractography();
            drawRegion(*pair, dti->getModelDTI()->getFiberBundleID(0));
        }
        // The region was drawn in the pair, so finding it in the reference shows that the two tabs
        // are coordinated before any of them closes.
        ASSERT_EQ(roiOf(*reference)->getModelROI()->getNumberOfROIs(), 1u);
        QCheckedTabWidget* tabs = window->findChild<QCheckedTabWidget*>();
        ASSERT_NE(tabs, nullptr);
        // The positions 0 reference, 1 floating and 2 pair are what the numbers in a closing order
        // refer to.
        std::vector<std::shared_ptr<BaseModule>> all = {reference, floating, pair};
        // Weak references watch the modules without keeping them alive.
        std::vector<std::weak_ptr<BaseModule>> gone(all.begin(), all.end());
        // The fixture's own references go first; otherwise they would hold the modules alive and
        // the expiry checks at the end would fail.
        reference.reset();
        floating.reset();
        pair.reset();
        for (int which : orders[o].closing)
        {
            // Looked up afresh on each turn, because closing a tab shifts the indices of those
            // behind it.
            const int index = feln_test::tabOf(*window, all[std::size_t(which)]);
            ASSERT_GE(index, 0);
            // The test gives up its last strong reference before closing, so that from here on it
            // is not the test that keeps the module alive.
            all[std::size_t(which)].reset();
            window->visualuzationTabClosed(index);
            QApplication::processEvents();
            // What is left keeps working: the remaining diffusion tabs take a
            // new threshold and region drawing goes on.
            for (const std::shared_ptr<BaseModule>& left : all)
                if (auto* module = dynamic_cast<VisualizationModule*>(left.get()))
                {
                    // Entries already closed are null in the list, and dynamic_cast of a null
                    // pointer gives null, so only the modules still open get here.
                    ModelVolume* volume = volumeOf(*module);
                    // This notification runs through the coordination handlers still subscribed.
                    // One that kept a pointer to a model of a closed tab would use it here.
                    volume->notify(volume->setThreshold(30), nullptr);
                    if (VisSubModuleROIBase* roi = roiOf(*module))
                    {
                        ModelROI* model = roi->getModelROI();
                        model->notify(model->setEnabled(!model->isEnabled()), nullptr);
                    }
                }
            QApplication::processEvents();
        }
        // Checked only after the whole order is closed. Strong references held in a circle between
        // the pair and its reference would show up as a module that never expires.
        for (std::size_t i = 0; i < gone.size(); ++i)
            EXPECT_TRUE(gone[i].expired()) << "module " << i << " was freed";
        EXPECT_EQ(tabs->count(), 0);
    }
}

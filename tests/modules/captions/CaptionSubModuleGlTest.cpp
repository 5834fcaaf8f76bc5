// The caption sub-module in both acquisition modules, driven through a window
// without Qt widgets; the caption passes are initialised and laid out on the
// test's own context and their texts read.
#include "tests/modules/framework/FakeWindow.h"
#include "tests/renderer/GlTestSupport.h"

#include "acquisitions/filemanager/FileManagerModule.h"
#include "acquisitions/model/felnAcquisition.h"
#include "acquisitions/model/felnDiffAcquisition.h"
#include "acquisitions/nifti/ModelAcquisitionSet.h"
#include "modules/visualization/submodules/captions/EventHandlerSlice2DToText.h"
#include "modules/visualization/submodules/captions/VisSubModuleTextRenderer.h"
#include "modules/visualization/submodules/slicing/Model2DSlice.h"
#include "renderer/felnAbstractRender.h"
#include "renderer/text/TextRenderer2DView.h"
#include "renderer/text/TextRenderer3DView.h"
#include "renderer/text/felnTextRenderer.h"
#include "shell/modules/StartupPlugins.h"
#include "shell/modules/acquisition/AcquisitionModule.h"
#include "shell/modules/acquisition/DiffusionAcquisitionModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

using feln_test::FakeWindow;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace
{
// A template because the tests name two acquisition classes with it. The prefix ends up in the
// texts, so a caption that shows another series, or a default, fails the comparison.
template <class Acquisition>
void nameAcquisition(Acquisition& acquisition, const std::string& prefix)
{
    acquisition.setInstitutionName(prefix + " Hospital");
    acquisition.setManufacturesModel(prefix + " Scanner");
    acquisition.setSeriesDescription(prefix + " Series");
    acquisition.setPatientID(prefix + "-42");
    acquisition.setPatientBirthDate("19800229");
    acquisition.setStudyDescription(prefix + " Study");
}

/// 256 x 256 x 180 voxels of 1 x 1 x 1.2 mm, all zero.
felnAcquisition* headVolume()
{
    auto* volume = new felnAcquisition();
    const std::uint16_t dims[3] = {256, 256, 180};
    const double spacing[3] = {1.0, 1.0, 1.2};
    for (std::uint16_t i = 0; i < 3; ++i)
    {
        volume->setDimensions(i, dims[i]);
        volume->setPixelSpacing(i, spacing[i]);
        // Only the diagonal entries are written, one per axis; the others keep what the
        // constructor gave them.
        volume->setDirCos(i, i, 1.0);
    }
    volume->setBitsAllocated(16);
    volume->setBitsStored(16);
    volume->setHighBit(15);
    volume->setSamplesPerPixel(1);
    // 256 * 256 * 180 voxels of two bytes make 23,592,960 bytes, which fits in 32 bits. The length
    // must match the allocation below, whose trailing parentheses zero the voxels.
    const std::uint32_t bytes = 256u * 256u * 180u * 2u;
    volume->setImageBuffer(new unsigned char[bytes]());
    volume->setImageBufferLength(bytes);
    // The value range is set by hand to 0 to 1 and so has a width, although every voxel is 0.
    volume->setRawUmin(0);
    volume->setRawUmax(1);
    nameAcquisition(*volume, "Structural");
    return volume;
}

class CaptionSubModuleGL : public gltest::GlTest
{
protected:
    // The order matters: the GL context of the base fixture, the plugins, the window that starts
    // with them, and last the acquisition set that open() fills. A fatal failure in the base only
    // returns from the base's own function, so it has to be checked here before going on.
    void SetUp() override
    {
        gltest::GlTest::SetUp();
        if (HasFatalFailure())
            return;
        registerStartupPlugins();
        window = std::make_unique<FakeWindow>();
        CaptureStdout(); // the fake window has no file panel, and says so
        window->init();
        GetCapturedStdout();
        // The list is static and would outlive this window, so it is emptied once init() is
        // through and does not carry over to the next test in the process.
        ModuleManager::setStartupPlugins({});
        auto fileManager = std::dynamic_pointer_cast<FileManagerModule>(
            window->getModuleManager()->getModule(std::string("FileManagerModule")));
        // A fatal failure here makes GoogleTest skip the test body, so the tests can use the set
        // without checking it. TearDown still runs.
        ASSERT_TRUE(fileManager);
        set = fileManager->getModelAcquisitionSet();
    }
    // Takes things down in reverse order: the window goes while the base fixture's context still
    // exists, and the base comes last.
    void TearDown() override
    {
        m_Widget->makeCurrent();
        window.reset(); // the caption passes go with the context current
        gltest::GlTest::TearDown();
    }

    // Opens an acquisition through the model: adding it to the set returns an event, notifying
    // that event lets the observers react, and the module is then looked up by its class name. The
    // result is null if no such module exists or it has another type, so callers assert on it
    // first.
    template <class Module>
    std::shared_ptr<Module> open(felnAcquisitionAbstract* acquisition, const char* moduleClass)
    {
        acquisition->m_modality = "MR";
        // GoogleTest allows one capture per stream at a time, so each capture has to be ended by
        // its GetCaptured call before the next one starts, also across helpers such as layOut().
        CaptureStdout();
        CaptureStderr();
        set->notify(set->addAcquisition(acquisition), nullptr);
        GetCapturedStderr();
        GetCapturedStdout();
        return std::dynamic_pointer_cast<Module>(window->getModuleManager()->getModule(std::string(moduleClass)));
    }

    // Gives null when the sub-module is missing or of another type.
    static VisSubModuleTextRendererBase* captionsOf(VisualizationModule& module)
    {
        return dynamic_cast<VisSubModuleTextRendererBase*>(module.getVisSubModule("VisSubModuleTextRenderer"));
    }

    /// Initialises and lays out a pass as its renderer would, on the test's context.
    template <class Pass>
    static void layOut(Pass& pass, int width, int height)
    {
        CaptureStdout();
        pass.initialize();
        GetCapturedStdout();
        pass.resize(width, height);
    }

    static std::string text(const TextRenderer2DView& caption, TextRenderer2DView::TextIndex index)
    {
        return caption.getTextRenderer().getTextInfo(index)->text;
    }

    std::unique_ptr<FakeWindow> window;
    // Shared with the file manager module, so the set stays alive after the window is reset, until
    // the fixture itself is destroyed.
    std::shared_ptr<ModelAcquisitionSet> set;
};

// Compares addresses: the renderer must hold this very pass, not just one of the same kind.
bool hasPass(felnAbstractRender* renderer, SubRendererBase* pass)
{
    const auto& passes = renderer->getSubRenderers();
    return std::find(passes.begin(), passes.end(), pass) != passes.end();
}
} // namespace

TEST_F(CaptionSubModuleGL, StructuralCaptionsOfAHeadVolume)
{
    auto module = open<AcquisitionModule>(headVolume(), "AcquisitionModule");
    ASSERT_TRUE(module);
    VisSubModuleTextRendererBase* captions = captionsOf(*module);
    ASSERT_NE(captions, nullptr);
    // Right after the misc sub-module, with the slice model of the slicing one.
    const auto& subModules = module->getVisSubModules();
    const auto misc = std::find(subModules.begin(), subModules.end(), module->getVisSubModule("VisSubModuleMisc"));
    // Checked in two steps: misc + 1 may only be formed if misc is not the end, and only be
    // dereferenced if it is not the end either.
    ASSERT_NE(misc, subModules.end());
    ASSERT_NE(misc + 1, subModules.end());
    EXPECT_EQ(*(misc + 1), captions);
    Model2DSlice* slices = captions->getModel2DSlice();
    ASSERT_NE(slices, nullptr);
    // The handler must observe the same slice model the sub-module hands out, or the paging
    // further down would not reach the captions.
    EXPECT_EQ(captions->getEventHandler()->getModel2DSlice(), slices);

    TextRenderer2DView* axial = captions->getCaptionAxial();
    TextRenderer2DView* coronal = captions->getCaptionCoronal();
    TextRenderer2DView* sagittal = captions->getCaptionSagittal();
    TextRenderer3DView* threeD = captions->getCaption3D();
    ASSERT_TRUE(axial && coronal && sagittal && threeD);
    EXPECT_TRUE(hasPass(module->getRendererAxial(), axial));
    EXPECT_TRUE(hasPass(module->getRendererCoronal(), coronal));
    EXPECT_TRUE(hasPass(module->getRendererSagittal(), sagittal));
    EXPECT_TRUE(hasPass(module->getRenderer3D(), threeD));
    EXPECT_EQ(module->getRenderer3D()->getSubRenderers().back(), threeD) << "after the volume pass";

    struct Expected
    {
        TextRenderer2DView* caption;
        TextRenderer2DView::TAxis axis;
        unsigned int slices;
        const char* counter;
        const char* slab;
        const char* left;
        const char* right;
        const char* name;
    };
    // The counters start at the middle slice, 180 / 2 = 90 and 256 / 2 = 128, and the slab is the
    // voxel spacing across the view, 1.2 mm for axial. Coronal and sagittal have equal counts and
    // slabs here, so only the suffix, letters and name tell them apart.
    const Expected expected[] = {
        {axial, TextRenderer2DView::AXIAL, 180, "Im: 90/180 AXI", "Slab: 1.200mm", "R", "L", "Axial view"},
        {coronal, TextRenderer2DView::CORONAL, 256, "Im: 128/256 COR", "Slab: 1.000mm", "R", "L", "Coronal view"},
        {sagittal, TextRenderer2DView::SAGITTAL, 256, "Im: 128/256 SAG", "Slab: 1.000mm", "A", "P", "Sagittal view"},
    };
    for (const Expected& e : expected)
    {
        // Axis and slice count are checked before the pass is laid out, so they must come from
        // opening the volume and not from the layout.
        EXPECT_EQ(e.caption->getAxis(), e.axis);
        EXPECT_EQ(e.caption->getMaxSlice(), e.slices);
        layOut(*e.caption, 512, 512);
        EXPECT_EQ(text(*e.caption, TextRenderer2DView::SLICE_COUNTER), e.counter);
        EXPECT_EQ(text(*e.caption, TextRenderer2DView::SLAB), e.slab);
        EXPECT_EQ(text(*e.caption, TextRenderer2DView::LEFT_LETTER), e.left) << e.name;
        EXPECT_EQ(text(*e.caption, TextRenderer2DView::RIGHT_LETTER), e.right) << e.name;
        EXPECT_EQ(text(*e.caption, TextRenderer2DView::VIEW_NAME), e.name);
        EXPECT_EQ(text(*e.caption, TextRenderer2DView::INSTITUTION), "Structural Hospital");
        EXPECT_EQ(text(*e.caption, TextRenderer2DView::MANUFACTURERS_MODEL), "Structural Scanner");
        EXPECT_EQ(text(*e.caption, TextRenderer2DView::SERIES_DESCRIPTION), "Structural Series");
        EXPECT_EQ(text(*e.caption, TextRenderer2DView::PATIENT_ID), "ID: Structural-42");
        EXPECT_EQ(text(*e.caption, TextRenderer2DView::BIRTH_DATE), "Birth: 19800229");
        EXPECT_EQ(text(*e.caption, TextRenderer2DView::STUDY_DESCRIPTION), "Study: Structural Study");
    }

    // Paging the coronal view rewrites its counter only; the neurological
    // order swaps the letters of all three.
    // (The slice passes of the fake window's views have no context and say so.)
    CaptureStdout();
    CaptureStderr();
    // The captions were laid out before this, so the new counter has to appear without another
    // resize. The axial one must still read 90.
    slices->notify(slices->setCoronalSlice(200), nullptr);
    GetCapturedStderr();
    GetCapturedStdout();
    EXPECT_EQ(text(*coronal, TextRenderer2DView::SLICE_COUNTER), "Im: 200/256 COR");
    EXPECT_EQ(text(*axial, TextRenderer2DView::SLICE_COUNTER), "Im: 90/180 AXI");
    CaptureStdout();
    CaptureStderr();
    slices->notify(slices->setNeurological(), nullptr);
    GetCapturedStderr();
    GetCapturedStdout();
    // Each pair is mirrored: R and L become L and R, while the sagittal A and P become P and A.
    EXPECT_EQ(text(*axial, TextRenderer2DView::LEFT_LETTER), "L");
    EXPECT_EQ(text(*coronal, TextRenderer2DView::RIGHT_LETTER), "R");
    EXPECT_EQ(text(*sagittal, TextRenderer2DView::LEFT_LETTER), "P");
    EXPECT_EQ(text(*sagittal, TextRenderer2DView::RIGHT_LETTER), "A");

    CaptureStdout();
    threeD->initialize();
    GetCapturedStdout();
    threeD->resize(800, 600);
    // The size text repeats the two arguments of the resize above, so a swapped width and height
    // would show.
    EXPECT_EQ(threeD->getTextRenderer()->getTextInfo(1)->text, "w: 800 h: 600");
    EXPECT_EQ(threeD->getTextRenderer()->getTextInfo(0)->text, "3D view");
}

TEST_F(CaptionSubModuleGL, DiffusionCaptionsShowTheDiffusionSeries)
{
    // Unlike headVolume(), this series gets no voxel buffer: the test reads caption texts and
    // never looks at image content.
    auto* series = new felnDiffAcquisition();
    const std::uint16_t dims[4] = {10, 12, 8, 0};
    const double spacing[3] = {2.0, 2.25, 2.5};
    for (std::uint16_t i = 0; i < 3; ++i)
    {
        series->setDimensions(i, dims[i]);
        series->setPixelSpacing(i, spacing[i]);
    }
    nameAcquisition(*series, "Diffusion");
    auto module = open<DiffusionAcquisitionModule>(series, "DiffusionAcquisitionModule");
    ASSERT_TRUE(module);
    VisSubModuleTextRendererBase* captions = captionsOf(*module);
    ASSERT_NE(captions, nullptr);
    EXPECT_EQ(module->getVisSubModules().back(), captions) << "the diffusion module adds the captions last";

    struct Expected
    {
        TextRenderer2DView* caption;
        const char* counter;
        const char* slab;
    };
    // Sizes and spacings differ on all three axes, so a view that took its values from the wrong
    // axis would fail. Axial uses the third axis, 8 / 2 = 4 and 2.5 mm; coronal the second, 12 / 2
    // = 6 and 2.25 mm; sagittal the first, 10 / 2 = 5 and 2 mm.
    const Expected expected[] = {
        {captions->getCaptionAxial(), "Im: 4/8 AXI", "Slab: 2.500mm"},
        {captions->getCaptionCoronal(), "Im: 6/12 COR", "Slab: 2.250mm"},
        {captions->getCaptionSagittal(), "Im: 5/10 SAG", "Slab: 2.000mm"},
    };
    for (const Expected& e : expected)
    {
        // A fatal check, because layOut() takes the pass by reference and a null caption must not
        // be dereferenced.
        ASSERT_NE(e.caption, nullptr);
        layOut(*e.caption, 300, 200);
        EXPECT_EQ(text(*e.caption, TextRenderer2DView::SLICE_COUNTER), e.counter);
        EXPECT_EQ(text(*e.caption, TextRenderer2DView::SLAB), e.slab);
        EXPECT_EQ(text(*e.caption, TextRenderer2DView::PATIENT_ID), "ID: Diffusion-42");
        EXPECT_EQ(text(*e.caption, TextRenderer2DView::STUDY_DESCRIPTION), "Study: Diffusion Study");
    }
}

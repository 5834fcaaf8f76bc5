#pragma once

// Registered pairs in the application's main window, opened as register
// creation opens them: a register file loaded into the reference tab's
// register model, the pair made by the maker the pair modules install at
// start-up and added to the window. Also the tab of a module, the orders in
// which the tests close a pair's three tabs, and the windows of the tests'
// structural and diffusion pairs.

#include "tests/modules/MainWindowGlTest.h"

#include "acquisitions/model/felnAcquisition.h"
#include "acquisitions/model/felnDiffAcquisition.h"
#include "modules/visualization/submodules/captions/VisSubModuleTextRenderer.h"
#include "modules/visualization/submodules/volume_renderer/Model2DRendering.h"
#include "renderer/text/TextRenderer2DView.h"
#include "renderer/text/felnTextRenderer.h"
#include "modules/visualization/submodules/register/ModelRigidRegister.h"
#include "modules/visualization/submodules/register/RegisterFile.h"
#include "modules/visualization/submodules/register/RegisteredPairFactory.h"
#include "modules/visualization/submodules/register/VisSubModuleAcquisitionRegister.h"
#include "modules/visualization/submodules/registered_pairs/pairs/RegisterVisualizationModel.h"
#include "shell/QCheckedTabWidget.h"
#include "shell/modules/acquisition/AcquisitionModule.h"
#include "shell/modules/acquisition/DiffusionAcquisitionModule.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace feln_test
{
/// The module at `index` of the window's module manager once its four views
/// are up (30 s); empty when it is no `Module` or its views did not come up.
template <class Module>
std::shared_ptr<Module> readyModule(QMainWindowFELN& window, unsigned short index)
{
    auto module = std::dynamic_pointer_cast<Module>(window.getModuleManager()->getModule(index));
    if (!module || !waitFor([&] { return module->getNumInitializedRenderingSurfaces() == 4; }, 30000))
        return nullptr;
    return module;
}

/// What a 2D caption shows: the slice counter and the two letters.
struct CaptionText
{
    std::string counter, left, right;
};

inline CaptionText captionText(const TextRenderer2DView& caption)
{
    const felnTextRenderer& texts = caption.getTextRenderer();
    auto text = [&](int index) {
        const auto* info = texts.getTextInfo(static_cast<std::int16_t>(index));
        return info != nullptr ? info->text : std::string("(none)");
    };
    return {text(TextRenderer2DView::SLICE_COUNTER), text(TextRenderer2DView::LEFT_LETTER),
            text(TextRenderer2DView::RIGHT_LETTER)};
}

/// One 2D view and the program's slice numbering along its axis (x sagittal,
/// y coronal, z axial): counted back along y (coronal) and along x in
/// neurological order (sagittal).
struct ViewAxis
{
    int view; // VisualizationModule::VIEW_AXIAL ...
    int axis;
    TextRenderer2DView::TAxis captionAxis;
    const char* name;

    bool countedBack(bool radiological) const { return axis == 1 || (axis == 0 && !radiological); }
    /// The voxel index (centre) of slice `s` of `voxels` along the axis.
    double indexOfSlice(int voxels, int s, bool radiological) const
    {
        return countedBack(radiological) ? voxels - s : s - 1;
    }
    /// The slice of `voxels` holding voxel index `index` along the axis.
    int sliceOfIndex(int voxels, double index, bool radiological) const
    {
        const int voxel = std::clamp(static_cast<int>(std::floor(index + 0.5)), 0, voxels - 1);
        return countedBack(radiological) ? voxels - voxel : voxel + 1;
    }
};

inline const ViewAxis VIEW_AXES[] = {{VisualizationModule::VIEW_AXIAL, 2, TextRenderer2DView::AXIAL, "axial"},
                                     {VisualizationModule::VIEW_CORONAL, 1, TextRenderer2DView::CORONAL, "coronal"},
                                     {VisualizationModule::VIEW_SAGITTAL, 0, TextRenderer2DView::SAGITTAL, "sagittal"}};

inline Model2DRendering::SliceData& planeOf(Model2DRendering& rendering, int view)
{
    return view == VisualizationModule::VIEW_AXIAL     ? rendering.getAxialData()
           : view == VisualizationModule::VIEW_CORONAL ? rendering.getCoronalData()
                                                       : rendering.getSagittalData();
}

inline TextRenderer2DView* captionOf(VisSubModuleTextRendererBase& captions, int view)
{
    return view == VisualizationModule::VIEW_AXIAL     ? captions.getCaptionAxial()
           : view == VisualizationModule::VIEW_CORONAL ? captions.getCaptionCoronal()
                                                       : captions.getCaptionSagittal();
}

/// A module's 2D caption of `view`; null without.
inline TextRenderer2DView* captionOf(VisualizationModule& module, int view)
{
    auto* captions =
        dynamic_cast<VisSubModuleTextRendererBase*>(module.getVisSubModule(VisSubModuleTextRendererBase::SUB_MODULE_NAME));
    return captions != nullptr ? captionOf(*captions, view) : nullptr;
}

/// A register loaded into the reference tab's register model.
struct LoadedRegister
{
    std::shared_ptr<ModelRigidRegister> registers; ///< null when the tab has no register sub-module
    ModelRigidRegister::Result result;
};

namespace pair_window_detail
{
template <class RegisterSubModule>
LoadedRegister loadRegister(VisualizationModule& reference, const char* subModuleName,
                            felnAcquisition* referenceAcquisition, felnAcquisition* floatingAcquisition,
                            const RegisterMatrices& matrices, const std::string& file)
{
    LoadedRegister loaded;
    auto* sub = dynamic_cast<RegisterSubModule*>(reference.getVisSubModule(subModuleName));
    if (sub == nullptr)
    {
        loaded.result.message = std::string("the reference tab has no ") + subModuleName;
        return loaded;
    }
    std::ofstream(file) << RegisterFile::format(matrices);
    loaded.registers = sub->getModelRigidRegister();
    loaded.result = loaded.registers->loadRegister(referenceAcquisition, floatingAcquisition, file);
    return loaded;
}
} // namespace pair_window_detail

/// The register under which the floating grid stays where it is in
/// millimetres: floating voxel index i goes to reference index i s_f / s_r
/// (the identity for grids of one voxel size). Register files are refused
/// unless they only turn and move the floating volume in millimetres.
inline RegisterMatrices sameMillimetres(const felnAcquisition& reference, const felnAcquisition& floating)
{
    RegisterMatrices m;
    for (int a = 0; a < 3; ++a)
    {
        const double ratio = floating.getPixelSpacing(uint16_t(a)) / reference.getPixelSpacing(uint16_t(a));
        m.matrix[5 * a] = static_cast<float>(ratio);
        m.inverse[5 * a] = static_cast<float>(1.0 / ratio);
    }
    return m;
}

/// Writes `matrices` to `file` and loads it into the reference tab's register
/// model as the register of the floating acquisition to the reference one.
inline LoadedRegister loadRegister(AcquisitionModule& reference, AcquisitionModule& floating,
                                   const RegisterMatrices& matrices, const std::string& file)
{
    return pair_window_detail::loadRegister<VisSubModuleCommonAcquisitionRegister>(
        reference, "VisSubModuleCommonAcquisitionRegister", reference.getAcquisition(), floating.getAcquisition(),
        matrices, file);
}

/// The same for a diffusion reference: the register is of its first volume.
inline LoadedRegister loadRegister(DiffusionAcquisitionModule& reference, AcquisitionModule& floating,
                                   const RegisterMatrices& matrices, const std::string& file)
{
    return pair_window_detail::loadRegister<VisSubModuleDiffusionAcquisitionRegister>(
        reference, "VisSubModuleDiffusionAcquisitionRegister", reference.getAcquisition()->getSingleAcquisition(0),
        floating.getAcquisition(), matrices, file);
}

/// Adds the module a pair maker made to the window; the pair once its four
/// views are up (30 s), empty when it is no `Pair` or its views did not come up.
template <class Pair>
std::shared_ptr<Pair> addPair(QMainWindowFELN& window, const std::shared_ptr<BaseModule>& made)
{
    auto pair = std::dynamic_pointer_cast<Pair>(made);
    if (!pair)
        return nullptr;
    window.getModuleManager()->addModule(made);
    if (!waitFor([&] { return pair->getNumInitializedRenderingSurfaces() == 4; }, 30000))
        return nullptr;
    return pair;
}

/// The structural pair of the loaded register in the window; empty when no
/// maker is installed or the pair did not come up.
inline std::shared_ptr<RegisterVisualizationModel> openStructuralPair(QMainWindowFELN& window,
                                                                      const std::shared_ptr<AcquisitionModule>& reference,
                                                                      const std::shared_ptr<AcquisitionModule>& floating,
                                                                      const LoadedRegister& loaded)
{
    if (!RegisteredPairFactory::structural())
        return nullptr;
    return addPair<RegisterVisualizationModel>(
        window, RegisteredPairFactory::structural()(reference, floating, loaded.registers, loaded.result.id));
}

/// The diffusion pair of the loaded register in the window; empty when no
/// maker is installed or the pair did not come up.
inline std::shared_ptr<DiffusionRegisterVisualizationModel> openDiffusionPair(
    QMainWindowFELN& window, const std::shared_ptr<DiffusionAcquisitionModule>& reference,
    const std::shared_ptr<AcquisitionModule>& floating, const LoadedRegister& loaded)
{
    if (!RegisteredPairFactory::diffusion())
        return nullptr;
    return addPair<DiffusionRegisterVisualizationModel>(
        window, RegisteredPairFactory::diffusion()(reference, floating, loaded.registers, loaded.result.id));
}

/// The index of the module's tab in the window's tab widget; -1 without one.
inline int tabOf(QMainWindowFELN& window, const std::shared_ptr<BaseModule>& module)
{
    auto* tabs = window.findChild<QCheckedTabWidget*>();
    for (int i = 0; tabs != nullptr && i < tabs->count(); ++i)
        if (window.getModuleWithVisualizationTab(static_cast<unsigned short>(i)) == module)
            return i;
    return -1;
}

/// An order in which a test closes a pair's three tabs.
struct ClosingOrder
{
    const char* name;
    std::vector<int> closing; // 0 reference, 1 floating, 2 pair
};

/// The pair first, the reference first, the floating first, and the
/// reference, the floating and then the pair.
inline const std::vector<ClosingOrder>& closingOrders()
{
    static const std::vector<ClosingOrder> orders = {{"pair first", {2, 0, 1}},
                                                     {"reference first", {0, 2, 1}},
                                                     {"floating first", {1, 0, 2}},
                                                     {"reference, floating, pair", {0, 1, 2}}};
    return orders;
}

/// The main window, with a folder of this process's own for the files a test
/// writes (removed at the end), where openPair() opens a structural pair.
class StructuralPairWindowGlTest : public MainWindowGlTest
{
protected:
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path() / ("feln_structural_pair_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        MainWindowGlTest::SetUp();
    }

    /// Opens the two volumes in two tabs (`modules`: the reference, then the
    /// floating one), loads `matrices` as the register between them and opens
    /// their pair (`pair`, its views up).
    void openPair(const std::string& referencePath, const std::string& floatingPath, const RegisterMatrices& matrices)
    {
        fileManager->getController()->loadNiftiFile(referencePath);
        fileManager->getController()->loadNiftiFile(floatingPath);
        for (unsigned short i = 1; i <= 2; ++i)
        {
            modules.push_back(readyModule<AcquisitionModule>(*window, i));
            ASSERT_TRUE(modules.back());
        }
        const LoadedRegister loaded = loadRegister(*modules[0], *modules[1], matrices, (folder / "shift.reg").string());
        ASSERT_TRUE(loaded.result.added) << loaded.result.message;
        registers = loaded.registers;
        pair = openStructuralPair(*window, modules[0], modules[1], loaded);
        ASSERT_TRUE(pair);
    }

    void TearDown() override
    {
        pair.reset();
        modules.clear();
        registers.reset();
        MainWindowGlTest::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::filesystem::path folder;
    std::vector<std::shared_ptr<AcquisitionModule>> modules;
    std::shared_ptr<ModelRigidRegister> registers;
    std::shared_ptr<RegisterVisualizationModel> pair;
};

/// The main window with dipy's small_64D in a diffusion tab and a structural
/// tab (what structuralVolume() writes), the reference and the floating
/// acquisition of the tests' diffusion pairs, both with their views up, and a
/// folder of this process's own for the files a test writes (removed at the
/// end). Skipped where dipy's files are not installed.
class DiffusionPairWindowGlTest : public MainWindowGlTest
{
protected:
    static std::string dipySmall64D() { return "/usr/lib/python3/dist-packages/dipy/data/files/small_64D.nii"; }

    /// Writes the structural volume at `path` and returns the path.
    virtual std::string structuralVolume(const std::filesystem::path& path) = 0;

    void SetUp() override
    {
        if (!std::ifstream(dipySmall64D()).good())
            GTEST_SKIP() << "dipy's small_64D files are not installed";
        folder = std::filesystem::temp_directory_path() / ("feln_diffusion_pair_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        MainWindowGlTest::SetUp();
        reference = openNiftiModule<DiffusionAcquisitionModule>(dipySmall64D(), "DiffusionAcquisitionModule");
        floating = openNiftiModule<AcquisitionModule>(structuralVolume(folder / "structural.nii"), "AcquisitionModule");
        ASSERT_TRUE(reference);
        ASSERT_TRUE(floating);
    }

    void TearDown() override
    {
        reference.reset();
        floating.reset();
        if (window)
            MainWindowGlTest::TearDown();
        if (!folder.empty())
        {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }

    std::filesystem::path folder;
    std::shared_ptr<DiffusionAcquisitionModule> reference;
    std::shared_ptr<AcquisitionModule> floating;
};
} // namespace feln_test

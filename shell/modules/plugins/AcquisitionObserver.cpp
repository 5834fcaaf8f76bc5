#include "shell/modules/plugins/AcquisitionObserver.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "acquisitions/model/felnAcquisition.h"
#include "acquisitions/model/felnAcquisitionAbstract.h"
#include "acquisitions/model/felnDiffAcquisition.h"
#include "renderer/OpenGLTextureLimits.h"
#include "shell/core/ModelWatch.h"
#include "shell/framework/MainWindow.h"
#include "shell/modules/ModuleManager.h"
#include "shell/modules/acquisition/AcquisitionModule.h"
#include "shell/modules/acquisition/DiffusionAcquisitionModule.h"

namespace {

// The x, y, z voxel counts of a structural volume or of one volume of a series.
template <class Acquisition>
bool volumeDimensions(felnAcquisitionAbstract* acquisition, std::uint16_t dims[3])
{
    auto* volume = dynamic_cast<Acquisition*>(acquisition);
    if (volume == nullptr)
        return false;
    for (std::uint16_t axis = 0; axis < 3; ++axis)
        dims[axis] = volume->getDimensions(axis);
    return true;
}

// A volume the views' OpenGL cannot hold is refused before a tab is made for
// it: the user is told why and nothing is added.
bool fitsTheViews(MainWindow* window, felnAcquisitionAbstract* acquisition)
{
    std::uint16_t dims[3] = {0, 0, 0};
    if (!volumeDimensions<felnAcquisition>(acquisition, dims) &&
        !volumeDimensions<felnDiffAcquisition>(acquisition, dims))
        return true;
    const std::string refusal = OpenGLTextureLimits::refusal(dims, OpenGLTextureLimits::UNSIGNED_16);
    if (refusal.empty())
        return true;
    std::cerr << "AcquisitionObserver::update -->> " << refusal << std::endl;
    window->showMessageBox("Alert", refusal);
    return false;
}

constexpr std::uint64_t kMiB = 1024 * 1024;

// Set once a tab has opened: the threads the views and the fitters start
// stay for the rest of the run.
bool s_aTabHasOpened = false;

// Bytes of voxels the acquisition holds.
std::uint64_t voxelBytes(felnAcquisitionAbstract* acquisition)
{
    if (auto* volume = dynamic_cast<felnAcquisition*>(acquisition))
        return volume->getImageBufferLength();
    if (auto* series = dynamic_cast<felnDiffAcquisition*>(acquisition))
        return std::uint64_t(series->getImageBufferLength()) * series->getDimensions(3);
    return 0;
}

// Address space a new tab takes beyond its acquisition, as measured under
// llvmpipe with a margin: the first tab starts the renderer's and the
// fitters' threads, each with its stack and its own malloc arena of 64 MiB
// (1.1 GB in all on 8 cores), a later tab about 140 MB; the views' textures
// and the tab's copies of the voxels add up to twice the voxel bytes.
std::uint64_t tabAddressSpace(felnAcquisitionAbstract* acquisition)
{
    std::uint64_t bytes = 256 * kMiB + 2 * voxelBytes(acquisition);
    if (!s_aTabHasOpened) {
        rlimit stack{};
        const std::uint64_t stackBytes =
            getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY ? stack.rlim_cur : 8 * kMiB;
        const std::uint64_t threads = 2 * std::max(1u, std::thread::hardware_concurrency());
        bytes += threads * (64 * kMiB + stackBytes);
    }
    return bytes;
}

// The address space the process may still take under its limit (ulimit -v);
// nothing when it has no limit.
std::optional<std::uint64_t> addressSpaceLeft()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    std::uint64_t pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        unsigned long long size = 0;
        if (std::fscanf(statm, "%llu", &size) == 1)
            pages = size;
        std::fclose(statm);
    }
    const std::uint64_t used = pages * std::uint64_t(sysconf(_SC_PAGESIZE));
    return used < limit.rlim_cur ? std::uint64_t(limit.rlim_cur) - used : 0;
}

// A tab that cannot get the memory it needs is not begun: building the
// views' widgets and GL objects is not undone safely halfway. The
// acquisition is given back and the user told.
bool fitsInMemory(MainWindow* window, ModelAcquisitionSet* set, felnAcquisitionAbstract* acquisition)
{
    const std::optional<std::uint64_t> left = addressSpaceLeft();
    const std::uint64_t needed = tabAddressSpace(acquisition);
    if (!left || *left >= needed)
        return true;
    const std::string text = "Not enough memory to show " + acquisition->m_path + ": its tab needs about " +
                             std::to_string(needed / kMiB) + " MB of address space, " +
                             std::to_string(*left / kMiB) + " MB are left.";
    set->discardAcquisition(acquisition);
    std::cerr << "AcquisitionObserver::update -->> " << text << std::endl;
    window->showMessageBox("Alert", text);
    return false;
}

// Closes the tab of a module whose building failed and takes the module out
// of the manager.
void removeHalfMadeModule(MainWindow* window, ModuleManager* manager, const std::shared_ptr<BaseModule>& module)
{
    for (unsigned short i = 0; i < window->getNumVisualizationTab(); ++i) {
        if (window->getModuleWithVisualizationTab(i) == module) {
            window->closeVisualizationTab(i);
            break;
        }
    }
    manager->removeModule(module);
}

template <class Module>
void openModuleFor(MainWindow* window, ModelAcquisitionSet* set, ModelAcquisitionSetEvent event,
                   const char* acquisitionClassName)
{
    if (event != NEW_ACQUISITION || set == nullptr || window == nullptr)
        return;
    felnAcquisitionAbstract* acquisition = set->getNewAcquisition();
    if (acquisition == nullptr || acquisition->getAcquisitionClassName() != acquisitionClassName)
        return;
    ModuleManager* manager = window->getModuleManager();
    // Memory first: the views' limits are read from a GL context, which the
    // software renderer cannot create without memory.
    if (manager == nullptr || !fitsInMemory(window, set, acquisition) || !fitsTheViews(window, acquisition))
        return;
    // The manager and the window's list of modules with a tab keep it.
    std::shared_ptr<BaseModule> module;
    std::string failure;
    try {
        module = std::make_shared<Module>(acquisition);
        manager->addModule(module);
        s_aTabHasOpened = true;
        return;
    } catch (const std::bad_alloc&) {
        failure = "Not enough memory to show ";
    } catch (const std::exception& exception) {
        failure = std::string(exception.what()) + ": cannot show ";
    }
    // No half-made tab stays; the acquisition goes too when nothing else
    // holds the module that shows it.
    std::string text = failure + acquisition->m_path + ".";
    if (module) {
        removeHalfMadeModule(window, manager, module);
        if (module.use_count() == 1) {
            module.reset();
            set->discardAcquisition(acquisition);
        }
    } else {
        set->discardAcquisition(acquisition);
    }
    std::cerr << "AcquisitionObserver::update -->> " << text << std::endl;
    window->showMessageBox("Alert", text);
}

} // namespace

AcquisitionObserver::AcquisitionObserver(MainWindow* mainWindow, std::shared_ptr<ModelAcquisitionSet> set)
    : m_mainWindow(mainWindow), m_set(std::move(set))
{
    watchModel(this, m_watch, m_set.get(), {NEW_ACQUISITION});
}

AcquisitionObserver::~AcquisitionObserver() = default;

void AcquisitionObserver::update(ModelAcquisitionSet* set, ModelAcquisitionSetEvent event)
{
    openModuleFor<AcquisitionModule>(m_mainWindow, set, event, "felnAcquisition");
}

DiffusionAcquisitionObserver::DiffusionAcquisitionObserver(MainWindow* mainWindow,
                                                           std::shared_ptr<ModelAcquisitionSet> set)
    : m_mainWindow(mainWindow), m_set(std::move(set))
{
    watchModel(this, m_watch, m_set.get(), {NEW_ACQUISITION});
}

DiffusionAcquisitionObserver::~DiffusionAcquisitionObserver() = default;

void DiffusionAcquisitionObserver::update(ModelAcquisitionSet* set, ModelAcquisitionSetEvent event)
{
    openModuleFor<DiffusionAcquisitionModule>(m_mainWindow, set, event, "felnDiffAcquisition");
}

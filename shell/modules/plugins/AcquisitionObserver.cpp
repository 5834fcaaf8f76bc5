#include "shell/modules/plugins/AcquisitionObserver.h"

#include <cstdint>
#include <iostream>
#include <string>
#include <utility>

#include "acquisitions/model/felnAcquisition.h"
#include "acquisitions/model/felnAcquisitionAbstract.h"
#include "acquisitions/model/felnDiffAcquisition.h"
#include "renderer/OpenGLTextureLimits.h"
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
    if (manager == nullptr || !fitsTheViews(window, acquisition))
        return;
    // The manager and the window's list of modules with a tab keep it.
    manager->addModule(std::make_shared<Module>(acquisition));
}

} // namespace

AcquisitionObserver::AcquisitionObserver(MainWindow* mainWindow, std::shared_ptr<ModelAcquisitionSet> set)
    : m_mainWindow(mainWindow), m_set(std::move(set))
{
    if (m_set)
        m_set->subscribe(this, NEW_ACQUISITION);
}

AcquisitionObserver::~AcquisitionObserver()
{
    if (m_set)
        m_set->unsubscribe(this, NEW_ACQUISITION);
}

void AcquisitionObserver::update(ModelAcquisitionSet* set, ModelAcquisitionSetEvent event)
{
    openModuleFor<AcquisitionModule>(m_mainWindow, set, event, "felnAcquisition");
}

DiffusionAcquisitionObserver::DiffusionAcquisitionObserver(MainWindow* mainWindow,
                                                           std::shared_ptr<ModelAcquisitionSet> set)
    : m_mainWindow(mainWindow), m_set(std::move(set))
{
    if (m_set)
        m_set->subscribe(this, NEW_ACQUISITION);
}

DiffusionAcquisitionObserver::~DiffusionAcquisitionObserver()
{
    if (m_set)
        m_set->unsubscribe(this, NEW_ACQUISITION);
}

void DiffusionAcquisitionObserver::update(ModelAcquisitionSet* set, ModelAcquisitionSetEvent event)
{
    openModuleFor<DiffusionAcquisitionModule>(m_mainWindow, set, event, "felnDiffAcquisition");
}

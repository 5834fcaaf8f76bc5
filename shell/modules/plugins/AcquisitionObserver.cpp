#include "shell/modules/plugins/AcquisitionObserver.h"

#include <utility>

#include "acquisitions/model/felnAcquisitionAbstract.h"
#include "shell/framework/MainWindow.h"
#include "shell/modules/ModuleManager.h"
#include "shell/modules/acquisition/AcquisitionModule.h"
#include "shell/modules/acquisition/DiffusionAcquisitionModule.h"

namespace {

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
    if (manager == nullptr)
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

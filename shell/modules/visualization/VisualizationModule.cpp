/*
 * Builds the four views of a module and drives its sub-modules through them. Renderers come first,
 * then the sub-modules, then the views, so that the sub-modules are already listed when a view's
 * ready callback arrives. Each callback records the surface in the shared RenderingSurfaceSet,
 * runs that view's hook on the sub-modules and raises a counter; the count that equals the number
 * of enabled views triggers the final hook. Work-session requests walk the same list. Teardown
 * follows list order too, while the renderers and the surface set still exist.
 */
#include "shell/modules/visualization/VisualizationModule.h"

#include <iostream>
#include <utility>

#include "renderer/ControllerFocusOnPress.h"
#include "renderer/RenderingSurface.h"
#include "renderer/RenderingSurfaceSet.h"
#include "renderer/felnAbstractRender.h"
#include "shell/core/StateManager.h"
#include "shell/framework/MainWindow.h"
#include "shell/framework/VisualizationTab.h"
#include "shell/modules/visualization/VisualizationSubModule.h"
#include "shell/modules/worksession/ControllerWorkSessionTool.h"
#include "shell/modules/worksession/ToolWorkSession.h"
#include "shell/modules/worksession/UIFactoryWorkSessionQt.h"

namespace {

const char* const kViewTitles[4] = {"3D view", "Axial view", "Coronal view", "Sagittal view"};

} // namespace

VisualizationModule::VisualizationModule(std::string moduleClassName) : BaseModule(std::move(moduleClassName))
{
    createRenderingSurfaceSet();
}

VisualizationModule::~VisualizationModule()
{
    std::cout << "VisualizationModule delete" << std::endl;
    // The work-session tool outlives every module; it must not keep showing
    // a controller whose module is gone.
    if (m_workSessionTool != nullptr && m_workSessionController)
        m_workSessionTool->removeController(m_visualizationTab, m_workSessionController.get());
    // Each pass takes itself off its renderer as its sub-module deletes it.
    for (std::unique_ptr<VisualizationSubModule>& subModule : m_ownedSubModules)
        subModule.reset();
    // Only empty owners are left here; the loop above did the deleting, because vector::clear
    // promises no order.
    m_ownedSubModules.clear();
    m_subModules.clear();
    // The views outlive the module and may still be hidden, resized or
    // painted: they call their renderers no more once these are gone.
    for (std::unique_ptr<felnAbstractRender>& renderer : m_renderers)
        renderer.reset();
    m_renderingSurfaceSet.reset();
    m_stateManager.reset();
}

void VisualizationModule::init(MainWindow* mainWindow)
{
    // Stored before loadSubModules, because createVisualizationTab does nothing while this is
    // null.
    m_mainWindow = mainWindow;

    for (int view = VIEW_3D; view <= VIEW_SAGITTAL; ++view) {
        if (!m_viewEnabled[view] || m_renderers[view] != nullptr)
            continue;
        // The three 2D views each get a renderer of their own. The factories are pure virtual
        // here, so this work belongs in init and not in the constructor.
        m_renderers[view] = view == VIEW_3D ? createRenderer3D() : createRenderer2D();
    }

    // Needs the renderers made above, since addVisSubModule calls a configure hook only for a view
    // that has one. It must also precede the tab check below, as the concrete module opens its tab
    // in this call.
    loadSubModules();

    if (m_visualizationTab != nullptr) {
        for (int view = VIEW_3D; view <= VIEW_SAGITTAL; ++view) {
            if (!m_viewEnabled[view] || m_views[view] != nullptr)
                continue;
            // The lambda tests its own weak copy before it touches `this`, which may dangle by the
            // time the view is ready.
            std::weak_ptr<char> alive = m_alive;
            const View which = static_cast<View>(view);
            auto onReady = [this, alive, which](RenderingSurface* surface) {
                if (!alive.expired())
                    onRenderingSurfaceReady(which, surface);
            };
            m_views[view] = m_visualizationTab->createRenderingSurface(m_renderers[view].get(), onReady,
                                                                       kViewTitles[view], false, "");
        }
    }

    createController();
}

void VisualizationModule::onRenderingSurfaceReady(View view, RenderingSurface* surface)
{
    RenderingSurfaceSet* set = getRenderingSurfaceSet();
    switch (view) {
    case VIEW_3D: set->setRenderingSurface3D(surface); break;
    case VIEW_AXIAL: set->setRenderingSurfaceAxial(surface); break;
    case VIEW_CORONAL: set->setRenderingSurfaceCoronal(surface); break;
    case VIEW_SAGITTAL: set->setRenderingSurfaceSagittal(surface); break;
    }
    // Covers a callback that runs before createRenderingSurface has returned to init, so that
    // hooks calling getRenderingSurface already get this view.
    if (m_views[view] == nullptr)
        m_views[view] = surface;
    // Before the hooks, so that the focus moves ahead of every feature's
    // handler attached to the view from now on.
    if (surface != nullptr && !m_focusControllers[view]) {
        // Focus codes run 1 (3D) to 4 (sagittal) in the order of the views.
        m_focusControllers[view] = std::make_unique<ControllerFocusOnPress>(set, view + 1);
        surface->addController(m_focusControllers[view].get());
    }

    // A hook may draw or upload with its own context; every hook starts with
    // this view's context current.
    for (VisualizationSubModule* subModule : m_subModules) {
        if (surface != nullptr)
            surface->setRenderingContext();
        // A hook must not add sub-modules: a push_back on m_subModules could invalidate this
        // loop's iterators.
        switch (view) {
        case VIEW_3D: subModule->on3DRenderingSurfaceCreated(); break;
        case VIEW_AXIAL: subModule->onAxialRenderingSurfaceCreated(); break;
        case VIEW_CORONAL: subModule->onCoronalRenderingSurfaceCreated(); break;
        case VIEW_SAGITTAL: subModule->onSagittalRenderingSurfaceCreated(); break;
        }
    }
    // Counted after the hooks, so the last view's own hook has run on the sub-modules before
    // onAllRenderingSurfacesCreated.
    addNumInitializedRenderingSurface();
}

void VisualizationModule::addNumInitializedRenderingSurface()
{
    ++m_numInitializedRenderingSurfaces;
    unsigned expected = 0;
    for (bool enabled : m_viewEnabled)
        expected += enabled ? 1u : 0u;
    // Equality makes the final hook fire once: with four enabled views, counts 1 to 3 return here,
    // 4 goes on, and a fifth call would return again.
    if (m_numInitializedRenderingSurfaces != expected)
        return;
    std::cout << "call onAllRenderingSurfacesCreated " << expected << " " << expected << std::endl;
    for (VisualizationSubModule* subModule : m_subModules)
        subModule->onAllRenderingSurfacesCreated();
}

void VisualizationModule::createVisualizationTab(std::string title, bool checkable)
{
    if (m_visualizationTab != nullptr || m_mainWindow == nullptr)
        return;
    m_visualizationTab = m_mainWindow->createVisualizationTab(std::move(title), this, "OpenGLVisualizationTab", checkable);
}

void VisualizationModule::addVisSubModule(VisualizationSubModule* subModule)
{
    if (subModule == nullptr)
        return;
    // Both lists grow before init runs, so the sub-module can already be found by name from inside
    // its own init.
    m_ownedSubModules.push_back(std::unique_ptr<VisualizationSubModule>(subModule));
    m_subModules.push_back(subModule);
    // A sub-module added after the views are ready still gets init and the configure hooks, but
    // not the created hooks that have already gone out.
    subModule->init(this);
    if (m_viewEnabled[VIEW_3D] && m_renderers[VIEW_3D] != nullptr)
        subModule->configure3DView();
    if (m_viewEnabled[VIEW_AXIAL] && m_renderers[VIEW_AXIAL] != nullptr)
        subModule->configureAxialView();
    if (m_viewEnabled[VIEW_CORONAL] && m_renderers[VIEW_CORONAL] != nullptr)
        subModule->configureCoronalView();
    if (m_viewEnabled[VIEW_SAGITTAL] && m_renderers[VIEW_SAGITTAL] != nullptr)
        subModule->configureSagittalView();
}

VisualizationSubModule* VisualizationModule::getVisSubModule(std::string name) const
{
    // Searches in list order, so with duplicate names the one added first wins.
    for (VisualizationSubModule* subModule : m_subModules)
        if (subModule->getVisSubModuleName() == name)
            return subModule;
    return nullptr;
}

StateManager* VisualizationModule::getStateManager()
{
    createStateManager();
    return m_stateManager.get();
}

RenderingSurfaceSet* VisualizationModule::getRenderingSurfaceSet()
{
    createRenderingSurfaceSet();
    return m_renderingSurfaceSet.get();
}

void VisualizationModule::createStateManager()
{
    if (m_stateManager == nullptr)
        m_stateManager = std::make_unique<StateManager>();
}

void VisualizationModule::createRenderingSurfaceSet()
{
    if (m_renderingSurfaceSet == nullptr)
        m_renderingSurfaceSet = std::make_unique<RenderingSurfaceSet>();
}

void VisualizationModule::loadSession(std::string directory)
{
    // Hooks run in the order in which the sub-modules were added, each with its own copy of the
    // path.
    for (VisualizationSubModule* subModule : m_subModules)
        subModule->loadWorkSesseion(directory);
}

void VisualizationModule::saveSession(std::string directory)
{
    for (VisualizationSubModule* subModule : m_subModules)
        subModule->saveWorkSesseion(directory);
}

void VisualizationModule::createController()
{
    if (m_mainWindow == nullptr || m_workSessionController)
        return;
    m_workSessionController = std::make_unique<ControllerWorkSessionTool>();
    m_workSessionController->setVisModulo(this);

    m_mainWindow->addUIFactory(std::make_unique<UIFactoryWorkSessionQt>());
    const std::string toolClassName = m_workSessionController->getToolClassName();
    m_mainWindow->createMenuToolBaseUniqueAddingDialog("Tools", "Work session", toolClassName,
                                                       "UIFactoryWorkSessionQt");
    // The cast gives null both for a missing tool and for one of another type. The controller then
    // stays owned but unbound, and m_workSessionTool stays null, so the destructor has nothing to
    // remove.
    auto* tool = dynamic_cast<ToolWorkSession*>(m_mainWindow->getToolUniqueWindowFloat(toolClassName));
    if (tool == nullptr)
        return;
    m_workSessionTool = tool;
    // The tab goes along with the controller because one tool serves several modules; the
    // destructor passes the same pair to undo this.
    tool->setController(m_visualizationTab, m_workSessionController.get());
}

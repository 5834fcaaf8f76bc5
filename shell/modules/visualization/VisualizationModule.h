#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/modules/BaseModule.h"

class ControllerFocusOnPress;
class ControllerWorkSessionTool;
class MainWindow;
class RenderingSurface;
class RenderingSurfaceSet;
class StateManager;
class ToolWorkSession;
class VisualizationSubModule;
class VisualizationTab;
class felnAbstractRender;

/// A module shown in one visualization tab: a 3D view and the axial, coronal
/// and sagittal views with their renderers, the module's set of views, its
/// feature registry and an ordered list of sub-modules that wire the features.
///
/// init() creates the renderers, lets the concrete module open its tab and add
/// its sub-modules (loadSubModules), asks the tab for the four views and binds
/// the module's work-session controller. As each view's OpenGL context comes
/// up the module installs it in its set and tells every sub-module; after the
/// last one every sub-module gets onAllRenderingSurfacesCreated, once.
///
/// The module owns its sub-modules, its renderers, its set of views, its state
/// manager and its work-session controller. The views, which the tab page
/// owns, may outlive the module: they call their renderers no more once the
/// module has gone. GUI thread only.
class VisualizationModule : public BaseModule
{
public:
    /// The views in the order used everywhere: 3D, axial, coronal, sagittal.
    enum View
    {
        VIEW_3D = 0,
        VIEW_AXIAL = 1,
        VIEW_CORONAL = 2,
        VIEW_SAGITTAL = 3
    };

    explicit VisualizationModule(std::string moduleClassName);
    /// Prints "VisualizationModule delete", deletes the sub-modules in list
    /// order, then the set of views and the state manager.
    ~VisualizationModule() override;

    void init(MainWindow* mainWindow) override;

    /// Asks the main window for this module's tab; does nothing once the module has one.
    void createVisualizationTab(std::string title, bool checkable);
    /// Takes ownership, runs the sub-module's init and its configure hooks.
    void addVisSubModule(VisualizationSubModule* subModule);
    /// The first sub-module of exactly that name, or null.
    VisualizationSubModule* getVisSubModule(std::string name) const;
    const std::vector<VisualizationSubModule*>& getVisSubModules() const { return m_subModules; }

    /// Created on the first call.
    StateManager* getStateManager();
    RenderingSurfaceSet* getRenderingSurfaceSet();
    void createStateManager();
    void createRenderingSurfaceSet();

    VisualizationTab* getVisualizationTab() const { return m_visualizationTab; }
    MainWindow* getMainWindow() const { return m_mainWindow; }

    felnAbstractRender* getRenderer3D() const { return m_renderers[VIEW_3D].get(); }
    felnAbstractRender* getRendererAxial() const { return m_renderers[VIEW_AXIAL].get(); }
    felnAbstractRender* getRendererCoronal() const { return m_renderers[VIEW_CORONAL].get(); }
    felnAbstractRender* getRendererSagittal() const { return m_renderers[VIEW_SAGITTAL].get(); }
    /// The view returned by the tab (null before init or without OpenGL).
    RenderingSurface* getRenderingSurface(View view) const { return m_views[view]; }

    /// Hands `directory` to every sub-module's session hook, in list order.
    void loadSession(std::string directory);
    void saveSession(std::string directory);

    /// Counts one more ready view; after the last expected one prints
    /// "call onAllRenderingSurfacesCreated N N" and tells every sub-module.
    void addNumInitializedRenderingSurface();
    std::uint16_t getNumInitializedRenderingSurfaces() const { return m_numInitializedRenderingSurfaces; }

    /// Creates the work-session controller and binds it to this module's tab
    /// on the single work-session tool; last step of init.
    void createController();
    ControllerWorkSessionTool* getWorkSessionController() const { return m_workSessionController.get(); }

protected:
    virtual void loadSubModules() = 0;
    /// The module owns the renderers it makes; its views stop calling them
    /// when they go with the module.
    virtual std::unique_ptr<felnAbstractRender> createRenderer3D() = 0;
    /// A new renderer for one 2D view; called once per 2D view.
    virtual std::unique_ptr<felnAbstractRender> createRenderer2D() = 0;

private:
    void onRenderingSurfaceReady(View view, RenderingSurface* surface);

    MainWindow* m_mainWindow = nullptr; // not owned
    bool m_viewEnabled[4] = {true, true, true, true};
    std::unique_ptr<felnAbstractRender> m_renderers[4];
    RenderingSurface* m_views[4] = {nullptr, nullptr, nullptr, nullptr}; // widgets of the tab
    // One per ready view: a press there gives that view the focus.
    std::unique_ptr<ControllerFocusOnPress> m_focusControllers[4];
    std::uint16_t m_numInitializedRenderingSurfaces = 0;
    VisualizationTab* m_visualizationTab = nullptr; // belongs to the main window
    std::unique_ptr<RenderingSurfaceSet> m_renderingSurfaceSet;
    std::unique_ptr<StateManager> m_stateManager;
    /// The owners of the sub-modules, in the order of m_subModules, the list
    /// that the module and its callers walk.
    std::vector<std::unique_ptr<VisualizationSubModule>> m_ownedSubModules;
    std::vector<VisualizationSubModule*> m_subModules;

    std::unique_ptr<ControllerWorkSessionTool> m_workSessionController;
    ToolWorkSession* m_workSessionTool = nullptr; // the tool the controller is bound on
    // Ready callbacks hold a weak reference, so a view that comes up after
    // its module has gone calls nothing.
    std::shared_ptr<char> m_alive = std::make_shared<char>(0);
};

#pragma once

#include <memory>
#include <string>

class VisualizationModule;

/// One feature inside a visualization module. The module calls, in this
/// order: init, the four configure hooks (3D, axial, coronal, sagittal) as
/// soon as the sub-module is added; each view's created hook once that view's
/// OpenGL context is ready (and current); onAllRenderingSurfacesCreated once
/// after the last view; the work-session hooks on the user's request.
/// A sub-module finds by name only the siblings added before it.
class VisualizationSubModule
{
public:
    explicit VisualizationSubModule(std::string name);
    virtual ~VisualizationSubModule();

    VisualizationSubModule(const VisualizationSubModule&) = delete;
    VisualizationSubModule& operator=(const VisualizationSubModule&) = delete;

    virtual void init(VisualizationModule* module) = 0;

    virtual void configure3DView();
    virtual void configureAxialView();
    virtual void configureCoronalView();
    virtual void configureSagittalView();

    virtual void on3DRenderingSurfaceCreated();
    virtual void onAxialRenderingSurfaceCreated();
    virtual void onCoronalRenderingSurfaceCreated();
    virtual void onSagittalRenderingSurfaceCreated();

    virtual void onAllRenderingSurfacesCreated();

    /// `directory` is a folder chosen by the user (UTF-8).
    virtual void saveWorkSesseion(std::string directory);
    virtual void loadWorkSesseion(std::string directory);

    std::string getVisSubModuleName() const;

protected:
    /// Keeps `object` until control is back in the event loop. Sub-modules
    /// are destroyed in list order, so siblings that come after one may still
    /// unsubscribe from its models in their destructors: a sub-module hands
    /// its models here instead of deleting them. Without an application
    /// object there is no later moment and the object stays allocated.
    static void releaseWhenModuleIsGone(std::shared_ptr<void> object);

private:
    const std::string m_name;
};

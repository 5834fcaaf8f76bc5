#pragma once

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

private:
    const std::string m_name;
};

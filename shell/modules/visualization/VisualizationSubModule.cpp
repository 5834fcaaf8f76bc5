#include "shell/modules/visualization/VisualizationSubModule.h"

#include <utility>

VisualizationSubModule::VisualizationSubModule(std::string name) : m_name(std::move(name)) {}

VisualizationSubModule::~VisualizationSubModule() = default;

void VisualizationSubModule::configure3DView() {}
void VisualizationSubModule::configureAxialView() {}
void VisualizationSubModule::configureCoronalView() {}
void VisualizationSubModule::configureSagittalView() {}

void VisualizationSubModule::on3DRenderingSurfaceCreated() {}
void VisualizationSubModule::onAxialRenderingSurfaceCreated() {}
void VisualizationSubModule::onCoronalRenderingSurfaceCreated() {}
void VisualizationSubModule::onSagittalRenderingSurfaceCreated() {}

void VisualizationSubModule::onAllRenderingSurfacesCreated() {}

void VisualizationSubModule::saveWorkSesseion(std::string) {}
void VisualizationSubModule::loadWorkSesseion(std::string) {}

std::string VisualizationSubModule::getVisSubModuleName() const
{
    return m_name;
}

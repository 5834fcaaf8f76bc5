/*
 * Supplies do-nothing defaults for the optional sub-module hooks, so that a feature overrides just
 * those it needs, and a way to postpone the release of an object until the event loop runs again.
 */
#include "shell/modules/visualization/VisualizationSubModule.h"

#include <QCoreApplication>
#include <QMetaObject>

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

// The queued lambda holds its own reference and drops it when it runs. The queued connection
// matters even on the GUI thread, where a direct call would let the object go before the remaining
// siblings are destroyed. Another shared_ptr elsewhere keeps the object alive beyond that.
void VisualizationSubModule::releaseWhenModuleIsGone(std::shared_ptr<void> object)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!object)
        return;
    if (application == nullptr)
    {
        // Never freed: a subscriber may still refer to it at exit.
        new std::shared_ptr<void>(std::move(object));
        return;
    }
    // A posted call that is never delivered (the application ends first)
    // frees the object when it is discarded.
    QMetaObject::invokeMethod(
        application, [object]() mutable { object.reset(); }, Qt::QueuedConnection);
}

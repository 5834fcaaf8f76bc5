#pragma once

#include "modules/visualization/submodules/transformation/Model3DTransformation.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"

class CRRenderer3D;

/// Keeps the CR depth-map pass's matrices those of the 3D view (with the
/// pre- and post-transformations, as the ray caster's), so that the depths of
/// the maps and of the ray samples compare in one space. Repaints nothing.
/// Leaves the model when destroyed.
class EventHandler3DTransformationToCR : public ModelObserver<Model3DTransformation, Model3DTransformationEvent>
{
public:
    EventHandler3DTransformationToCR() = default;

    EventHandler3DTransformationToCR(const EventHandler3DTransformationToCR&) = delete;
    EventHandler3DTransformationToCR& operator=(const EventHandler3DTransformationToCR&) = delete;

    /// Subscribes to event 0 (a model given before is left).
    void setModel3DTransformation(Model3DTransformation* model);
    void setRenderCR(CRRenderer3D* pass) { m_Pass = pass; }

    void update(Model3DTransformation* model, Model3DTransformationEvent event) override;

private:
    ModelWatch<Model3DTransformation, Model3DTransformationEvent> m_Model;
    CRRenderer3D* m_Pass = nullptr;
};

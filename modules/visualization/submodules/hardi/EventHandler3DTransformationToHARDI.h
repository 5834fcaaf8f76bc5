#pragma once

#include "modules/visualization/submodules/transformation/Model3DTransformation.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"

class Renderer3DHARDIData;
class RenderingSurfaceSet;

/// Keeps the ODF glyph pass's matrices in step with the 3D view: on event 0
/// of the 3D transformation model, with the 3D view's context current, the
/// model-view matrix (without the pre- and post-transformations) and the
/// projection fitted to the full model-view matrix.
class EventHandler3DTransformationToHARDI : public ModelObserver<Model3DTransformation, Model3DTransformationEvent>
{
public:
    EventHandler3DTransformationToHARDI() = default;

    EventHandler3DTransformationToHARDI(const EventHandler3DTransformationToHARDI&) = delete;
    EventHandler3DTransformationToHARDI& operator=(const EventHandler3DTransformationToHARDI&) = delete;

    /// Stores and subscribes to event 0.
    void setModel3DTransformation(Model3DTransformation* model);
    void setRenderingSurfaceSet(RenderingSurfaceSet* views) { m_views = views; }
    void setRenderer3DHARDIData(Renderer3DHARDIData* pass) { m_pass = pass; }

    void update(Model3DTransformation* model, Model3DTransformationEvent event) override;

private:
    ModelWatch<Model3DTransformation, Model3DTransformationEvent> m_model;
    RenderingSurfaceSet* m_views = nullptr;
    Renderer3DHARDIData* m_pass = nullptr;
};

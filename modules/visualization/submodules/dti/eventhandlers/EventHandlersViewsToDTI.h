#pragma once

#include "modules/visualization/submodules/slicing/Model2DSlice.h"
#include "modules/visualization/submodules/transformation/Model2DTransformation.h"
#include "modules/visualization/submodules/transformation/Model3DTransformation.h"
#include "shell/core/ModelWatch.h"

class Renderer2DDTIData;
class RendererDTIData;
class RenderingSurfaceSet;

/// Copies each 2D view's model-view and projection matrices into its DTI pass.
class EventHandler2DTransformationToDTI : public ModelObserver<Model2DTransformation, Model2DTransformationEvent>
{
public:
    EventHandler2DTransformationToDTI() = default;

    /// Subscribes to events 2 (axial), 3 (coronal) and 1 (sagittal).
    void setModel2DTransformation(Model2DTransformation* model);
    void setRendererDTIAxial(Renderer2DDTIData* pass) { m_axial = pass; }
    void setRendererDTICoronal(Renderer2DDTIData* pass) { m_coronal = pass; }
    void setRendererDTISagittal(Renderer2DDTIData* pass) { m_sagittal = pass; }

    void update(Model2DTransformation* model, Model2DTransformationEvent event) override;

private:
    ModelWatch<Model2DTransformation, Model2DTransformationEvent> m_model;
    Renderer2DDTIData* m_axial = nullptr;
    Renderer2DDTIData* m_coronal = nullptr;
    Renderer2DDTIData* m_sagittal = nullptr;
};

/// Gives the 2D DTI passes the radiological or neurological order of the views.
class EventHandlerSlice2DToDTI : public ModelObserver<Model2DSlice, Model2DSliceEvent>
{
public:
    EventHandlerSlice2DToDTI() = default;

    /// Subscribes to event 2 (unsubscribing from the previous model).
    void setModel2DSlice(Model2DSlice* model);
    void setRendererAxial(Renderer2DDTIData* pass) { m_axial = pass; }
    void setRendererCoronal(Renderer2DDTIData* pass) { m_coronal = pass; }
    void setRendererSagittal(Renderer2DDTIData* pass) { m_sagittal = pass; }

    void update(Model2DSlice* model, Model2DSliceEvent event) override;

private:
    ModelWatch<Model2DSlice, Model2DSliceEvent> m_model;
    Renderer2DDTIData* m_axial = nullptr;
    Renderer2DDTIData* m_coronal = nullptr;
    Renderer2DDTIData* m_sagittal = nullptr;
};

/// Gives the 3D DTI pass the 3D view's matrices and zoom, with its context current.
class EventHandler3DTransformationToDTI : public ModelObserver<Model3DTransformation, Model3DTransformationEvent>
{
public:
    EventHandler3DTransformationToDTI() = default;

    /// Subscribes to event 0.
    void setModel3DTransformation(Model3DTransformation* model);
    void setRenderingSurfaceSet(RenderingSurfaceSet* views) { m_views = views; }
    void setRendererDTIData(RendererDTIData* pass) { m_pass = pass; }

    void update(Model3DTransformation* model, Model3DTransformationEvent event) override;

private:
    ModelWatch<Model3DTransformation, Model3DTransformationEvent> m_model;
    RenderingSurfaceSet* m_views = nullptr;
    RendererDTIData* m_pass = nullptr;
};

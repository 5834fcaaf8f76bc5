#pragma once

#include "modules/visualization/submodules/CR/model/ModelCR.h"
#include "modules/visualization/submodules/CR/model/ModelCRUIState.h"
#include "modules/visualization/submodules/slicing/Model2DSlice.h"
#include "modules/visualization/submodules/transformation/Model2DTransformation.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"

#include <cstdint>
#include <functional>

class CRRenderer2D;
class RenderingSurfaceSet;

/// Feeds the CR line pass of one 2D view from the CR models (layers, selected
/// layer, "Show Line") and repaints that view. Leaves both models when
/// destroyed.
class CREventHandler2D : public ModelObserver<ModelCR, ModelCREvent>,
                         public ModelObserver<ModelCRUIState, ModelCRUIStateEvent>
{
public:
    enum View
    {
        AXIAL = 0,
        CORONAL = 1,
        SAGITTAL = 2
    };

    explicit CREventHandler2D(View view) : m_View(view) {}

    CREventHandler2D(const CREventHandler2D&) = delete;
    CREventHandler2D& operator=(const CREventHandler2D&) = delete;

    bool isAxial() const { return m_View == AXIAL; }
    bool isCoronal() const { return m_View == CORONAL; }

    void setCRRenderer2D(CRRenderer2D* pass) { m_Pass = pass; }
    /// Subscribes to events 4 and 2 (leaving a model given before).
    void setModelCR(ModelCR* model);
    /// Subscribes to event 2 (leaving a state given before).
    void setModelCRUIState(ModelCRUIState* state);
    /// Installs the repaint of this handler's view.
    void setRenderingSurfaceSet(RenderingSurfaceSet* set);

    void update(ModelCR* model, ModelCREvent event) override;
    void update(ModelCRUIState* state, ModelCRUIStateEvent event) override;

private:
    void repaint();

    View m_View;
    RenderingSurfaceSet* m_Surfaces = nullptr;
    ModelWatch<ModelCR, ModelCREvent> m_ModelCR;
    ModelWatch<ModelCRUIState, ModelCRUIStateEvent> m_UIState;
    CRRenderer2D* m_Pass = nullptr;
    std::function<void()> m_Repaint;
};

/// Gives each CR line pass its view's model-view-projection whenever that 2D
/// view is zoomed, turned or moved. Repaints nothing.
class EventHandler2DTransformationToCR : public ModelObserver<Model2DTransformation, Model2DTransformationEvent>
{
public:
    EventHandler2DTransformationToCR() = default;

    EventHandler2DTransformationToCR(const EventHandler2DTransformationToCR&) = delete;
    EventHandler2DTransformationToCR& operator=(const EventHandler2DTransformationToCR&) = delete;

    /// Subscribes to events 2, 3 and 1 (leaving a model given before).
    void setModel2DTransformation(Model2DTransformation* model);
    void setRendererCRAxial(CRRenderer2D* pass) { m_Axial = pass; }
    void setRendererCRCoronal(CRRenderer2D* pass) { m_Coronal = pass; }
    void setRendererCRSagittal(CRRenderer2D* pass) { m_Sagittal = pass; }

    void update(Model2DTransformation* model, Model2DTransformationEvent event) override;

private:
    ModelWatch<Model2DTransformation, Model2DTransformationEvent> m_Model;
    CRRenderer2D* m_Axial = nullptr;
    CRRenderer2D* m_Coronal = nullptr;
    CRRenderer2D* m_Sagittal = nullptr;
};

/// Hands each CR line pass the slice its view shows (as the views number
/// them) when it changes. Repaints nothing.
class EventHandlerSlice2DToCR : public ModelObserver<Model2DSlice, Model2DSliceEvent>
{
public:
    EventHandlerSlice2DToCR() = default;

    EventHandlerSlice2DToCR(const EventHandlerSlice2DToCR&) = delete;
    EventHandlerSlice2DToCR& operator=(const EventHandlerSlice2DToCR&) = delete;

    /// Subscribes to event 1 and remembers the model's current slices.
    void setModel2DSlice(Model2DSlice* model);
    void setRendererAxial(CRRenderer2D* pass) { m_Axial = pass; }
    void setRendererCoronal(CRRenderer2D* pass) { m_Coronal = pass; }
    void setRendererSagittal(CRRenderer2D* pass) { m_Sagittal = pass; }

    void update(Model2DSlice* model, Model2DSliceEvent event) override;

private:
    std::int32_t m_AxialSlice = 0;
    std::int32_t m_CoronalSlice = 0;
    std::int32_t m_SagittalSlice = 0;
    CRRenderer2D* m_Axial = nullptr;
    CRRenderer2D* m_Coronal = nullptr;
    CRRenderer2D* m_Sagittal = nullptr;
    ModelWatch<Model2DSlice, Model2DSliceEvent> m_Model;
};

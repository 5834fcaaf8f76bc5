/*
 * Carries changes in the CR, transformation and slice models over to the line passes of the 2D
 * views. The setters subscribe through watchModel, and later notifications arrive in update, which
 * copies the new values into the pass concerned. Passes are plain pointers set separately and may
 * be null; a change that arrives while its pass is null is not replayed when one is set later.
 */
#include "modules/visualization/submodules/CR/render/CREventHandlers2D.h"

#include "modules/visualization/submodules/CR/render/CRRenderer2D.h"
#include "modules/visualization/submodules/transformation/TransformationViewEvent.h"
#include "renderer/RenderingSurfaceSet.h"
#include "shell/core/ModelWatch.h"

#include <iostream>

void CREventHandler2D::setModelCR(ModelCR* model)
{
    watchModel(this, m_ModelCR, model, {ModelCREvent::CROP, ModelCREvent::SLIDE_DEPTH});
}

void CREventHandler2D::setModelCRUIState(ModelCRUIState* state)
{
    watchModel(this, m_UIState, state, {ModelCRUIStateEvent::SHOW_LINE});
}

// The view is fixed at construction, so the matching call is chosen once here. The callback keeps
// the raw pointer: the set must stay alive until it is replaced, and passing null turns repaint()
// into a no-op.
void CREventHandler2D::setRenderingSurfaceSet(RenderingSurfaceSet* set)
{
    m_Surfaces = set;
    m_Repaint = nullptr;
    if (set == nullptr)
        return;
    switch (m_View)
    {
    case AXIAL:
        m_Repaint = [set] { set->updateAxialRendering(); };
        break;
    case CORONAL:
        m_Repaint = [set] { set->updateCoronalRendering(); };
        break;
    case SAGITTAL:
        m_Repaint = [set] { set->updateSagittalRendering(); };
        break;
    }
}

void CREventHandler2D::repaint()
{
    if (m_Repaint)
        m_Repaint();
}

void CREventHandler2D::update(ModelCR* model, ModelCREvent event)
{
    if (model == nullptr || m_Pass == nullptr)
        return;
    switch (event)
    {
    case ModelCREvent::SLIDE_DEPTH:
        m_Pass->setSlideCrop(model->getSlideDepth());
        break;
    case ModelCREvent::CROP:
        // Meshes and status are both handed over before the single repaint, so the redraw sees
        // them from the same crop.
        m_Pass->setVmeshes(model->getMeshDisplaced());
        m_Pass->setStatusCrop(model->isCropComputed());
        break;
    default:
        // Returning instead of breaking skips the repaint for events that changed nothing in the
        // pass.
        return;
    }
    repaint();
}

void CREventHandler2D::update(ModelCRUIState* state, ModelCRUIStateEvent event)
{
    if (state == nullptr || m_Pass == nullptr || event != ModelCRUIStateEvent::SHOW_LINE)
        return;
    std::cout << "DRAW_LINE" << std::endl;
    m_Pass->setDrawLine(state->is2DLineRendererActivated());
    repaint();
}

namespace
{
using TransformationEvent = Model2DTransformationEvent;
constexpr TransformationEvent TRANSFORMATION_EVENTS[] = {
    TransformationEvent::AXIAL_CHANGED, TransformationEvent::CORONAL_CHANGED, TransformationEvent::SAGITTAL_CHANGED};
} // namespace

void EventHandler2DTransformationToCR::setModel2DTransformation(Model2DTransformation* model)
{
    watchModel(this, m_Model, model, TRANSFORMATION_EVENTS);
}

void EventHandler2DTransformationToCR::update(Model2DTransformation* model, Model2DTransformationEvent event)
{
    if (model == nullptr)
        return;
    CRRenderer2D* pass = nullptr;
    Model2DTransformation::TransformationData* data = nullptr;
    // data is used only after this call succeeds, while pass can still be null when no renderer
    // was set for that view.
    if (!viewOfTransformationEvent(*model, event, m_Axial, m_Coronal, m_Sagittal, pass, data))
        return;
    // The model-view matrix stands on the right because it must act on the points before the
    // projection does.
    if (pass != nullptr)
        pass->setMVPMatrix(data->getProjectionMatrix() * data->getModelViewMatrix());
}

void EventHandlerSlice2DToCR::setModel2DSlice(Model2DSlice* model)
{
    if (!watchModel(this, m_Model, model, {Model2DSliceEvent::SLICE_CHANGED}) || model == nullptr)
        return;
    // The slices are only remembered here. A pass is told nothing until a later event brings a
    // value that differs.
    m_AxialSlice = model->getAxialSlice(Model2DSlice::VIEW_ORDER);
    m_CoronalSlice = model->getCoronalSlice(Model2DSlice::VIEW_ORDER);
    m_SagittalSlice = model->getSagittalSlice(Model2DSlice::VIEW_ORDER);
}

void EventHandlerSlice2DToCR::update(Model2DSlice* model, Model2DSliceEvent event)
{
    if (model == nullptr || event != Model2DSliceEvent::SLICE_CHANGED)
        return;
    // One event covers all three views, so the comparison finds the ones that moved: going from
    // 10, 20, 30 to 10, 21, 30 calls setSlice(21) on the coronal pass alone.
    auto follow = [](std::int32_t& last, std::uint16_t now, CRRenderer2D* pass) {
        if (last == now)
            return;
        last = now;
        if (pass != nullptr)
            pass->setSlice(now);
    };
    follow(m_AxialSlice, model->getAxialSlice(Model2DSlice::VIEW_ORDER), m_Axial);
    follow(m_CoronalSlice, model->getCoronalSlice(Model2DSlice::VIEW_ORDER), m_Coronal);
    follow(m_SagittalSlice, model->getSagittalSlice(Model2DSlice::VIEW_ORDER), m_Sagittal);
}

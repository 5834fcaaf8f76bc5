#pragma once

#include "modules/visualization/submodules/CR/model/ModelCR.h"
#include "modules/visualization/submodules/CR/model/ModelCRUIState.h"
#include "modules/visualization/submodules/CR/render/CRRenderer3D.h"
#include "modules/visualization/submodules/cursor/ModelCursor.h"
#include "renderer/RenderingSurface.h"
#include "renderer/RenderingSurfaceSet.h"
#include "shell/core/ModelWatch.h"

#include <array>
#include <memory>

/// Carries the CR models' events to the 3D view: swaps the cropping ray
/// caster into the module's volume renderer while CR is on and the normal
/// caster back when it goes off (the renderer copies the current caster's
/// settings across both ways), hands the layers, their border loops, the
/// selected layer and the scalp mesh to the depth-map pass, mirrors the CR
/// settings into the caster, and repaints the 3D view. Point selection
/// switches the cursor.
///
/// Each update makes the 3D view's context current before it touches GL.
/// Switching CR on before the volume renderer is initialised installs the
/// caster as soon as it is. Its watches of both models end with it. GUI thread.
template <class Caster, class Renderer>
class EventHandlerCR : public ModelObserver<ModelCR, ModelCREvent>,
                       public ModelObserver<ModelCRUIState, ModelCRUIStateEvent>
{
public:
    EventHandlerCR(Renderer* renderer, Caster* caster, CRRenderer3D* depthMaps)
        : m_DepthMaps(depthMaps), m_Caster(caster), m_Renderer(renderer)
    {
    }

    EventHandlerCR(const EventHandlerCR&) = delete;
    EventHandlerCR& operator=(const EventHandlerCR&) = delete;

    void setModelCR(ModelCR* model)
    {
        watchModel(static_cast<ModelObserver<ModelCR, ModelCREvent>*>(this), m_ModelCR, model, modelEvents());
    }

    void setModelCRUIState(ModelCRUIState* state)
    {
        watchModel(static_cast<ModelObserver<ModelCRUIState, ModelCRUIStateEvent>*>(this), m_UIState, state,
                   uiEvents());
    }

    void setRenderingSurfaceSet(RenderingSurfaceSet* set) { m_Surfaces = set; }
    void setModelCursor(ModelCursor* cursor) { m_Cursor = cursor; }

    void update(ModelCR* model, ModelCREvent event) override
    {
        if (model == nullptr)
            return;
        makeCurrent();
        switch (event)
        {
        case ModelCREvent::SLICE:
            m_Caster->setAxialSlice(model->getSlice());
            break;
        case ModelCREvent::SLIDE_DEPTH:
            m_DepthMaps->setSlideCrop(model->getSlideDepth());
            break;
        case ModelCREvent::MESH:
            m_DepthMaps->setIsMeshCreated(model->isMeshCreated());
            m_DepthMaps->setMesh(model->Mesh());
            break;
        case ModelCREvent::CROP:
            m_DepthMaps->setMeshes(model->getMeshDisplaced());
            m_DepthMaps->setMeshesBoundary(model->getMeshBoundary());
            m_Caster->setCropEnabled(model->isCropComputed());
            m_DepthMaps->setStatusCrop(model->isCropComputed());
            m_DepthMaps->setSlideCrop(model->getSlideDepth());
            break;
        case ModelCREvent::CRYSTAL_THICKNESS:
            m_Caster->setCrystalEffectThickness(model->getCrystalEffectThickness());
            break;
        case ModelCREvent::CRYSTAL_OPACITY:
            m_Caster->setCrystalEffectOpacity(model->getCrystalEffectOpacity());
            break;
        default:
            return;
        }
        repaint();
    }

    void update(ModelCRUIState* state, ModelCRUIStateEvent event) override
    {
        if (state == nullptr)
            return;
        makeCurrent();
        switch (event)
        {
        case ModelCRUIStateEvent::SINGLE_LAYER:
            m_Caster->setSingleLayer(state->isSingleLayerActivated());
            break;
        case ModelCRUIStateEvent::CR:
            switchCR(state->isCRActivated());
            break;
        case ModelCRUIStateEvent::SLICE_SELECTION:
            m_Caster->setFastCR(state->isSliceSelectionActivated());
            break;
        case ModelCRUIStateEvent::POINT_SELECTION:
            if (m_Cursor != nullptr)
            {
                const ModelCursorEvent e = m_Cursor->setActivated(state->isPointSelectionActivated());
                m_Cursor->notifyAll(e, m_Cursor, e);
            }
            return; // nothing of the 3D view changes
        case ModelCRUIStateEvent::CRYSTAL_EFFECT:
            m_Caster->setCrystalEffectEnabled(state->getCrystalEffectEnabled());
            break;
        default:
            return;
        }
        repaint();
    }

    Caster* getCaster() const { return m_Caster; }

protected:
    /// Called right after the crop caster went in (true) or came out (false)
    /// of the renderer, before the 3D view is repainted; the 3D view's
    /// context is current when it was an update that switched.
    virtual void casterSwapped(bool /*in*/) {}
    Renderer* getRenderer() const { return m_Renderer; }

private:
    static const std::array<ModelCREvent, 6>& modelEvents()
    {
        static const std::array<ModelCREvent, 6> events = {
            ModelCREvent::SLICE,       ModelCREvent::MESH,          ModelCREvent::CROP,
            ModelCREvent::SLIDE_DEPTH, ModelCREvent::CRYSTAL_THICKNESS, ModelCREvent::CRYSTAL_OPACITY};
        return events;
    }
    static const std::array<ModelCRUIStateEvent, 5>& uiEvents()
    {
        static const std::array<ModelCRUIStateEvent, 5> events = {
            ModelCRUIStateEvent::POINT_SELECTION, ModelCRUIStateEvent::SLICE_SELECTION, ModelCRUIStateEvent::CR,
            ModelCRUIStateEvent::SINGLE_LAYER, ModelCRUIStateEvent::CRYSTAL_EFFECT};
        return events;
    }

    void switchCR(bool on)
    {
        if (on && !m_Caster->isCropInitialized())
            m_Caster->initialize();
        m_DepthMaps->setCRActivated(on);
        m_WantCR = on;
        if (!m_Renderer->isInitialized())
        {
            // The 3D view is not up yet: the caster goes in once it is.
            if (on && !m_WaitingForRenderer)
            {
                m_WaitingForRenderer = true;
                std::weak_ptr<const void> alive = ModelObserver<ModelCR, ModelCREvent>::getLivenessToken();
                m_Renderer->addInitializationListener([this, alive] {
                    if (alive.expired())
                        return;
                    m_WaitingForRenderer = false;
                    if (m_WantCR)
                        swapIn();
                });
            }
            return;
        }
        if (on)
        {
            if (m_Renderer->getRaycastingShader() != m_Caster)
                swapIn();
        }
        else if (m_Renderer->getRaycastingShader() == m_Caster)
        {
            m_Renderer->restoreRaycastingShader();
            casterSwapped(false);
        }
    }

    void swapIn()
    {
        m_Renderer->changeRaycastingShader(m_Caster);
        casterSwapped(true);
    }

    void makeCurrent()
    {
        if (m_Surfaces != nullptr && m_Surfaces->getRenderingSurface3D() != nullptr)
            m_Surfaces->getRenderingSurface3D()->setRenderingContext();
    }
    void repaint()
    {
        if (m_Surfaces != nullptr)
            m_Surfaces->update3DRendering();
    }

    RenderingSurfaceSet* m_Surfaces = nullptr;
    ModelWatch<ModelCR, ModelCREvent> m_ModelCR;
    ModelWatch<ModelCRUIState, ModelCRUIStateEvent> m_UIState;
    ModelCursor* m_Cursor = nullptr;
    CRRenderer3D* m_DepthMaps;
    Caster* m_Caster;
    Renderer* m_Renderer;
    bool m_WantCR = false;
    bool m_WaitingForRenderer = false;
};

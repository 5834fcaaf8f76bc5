/*
 * Turns model changes into calls on the DTI passes, the volume model and the views. One observer
 * carries the tensor field, the scalar map and the glyph settings; the other carries the fiber
 * bundles and the switch that draws them. Both follow the same path: an event arrives, the current
 * state is read back from the model rather than from the event, the passes receive it, and the
 * views are asked to repaint last. Passes, views and the UI state may be unset, so they are tested
 * before use.
 */
#include "modules/visualization/submodules/dti/eventhandlers/EventHandlerDTI.h"

#include "modules/visualization/submodules/dti/models/tensor_fitter/DTI.h"
#include "modules/visualization/submodules/dti/renderer/Renderer2DDTIData.h"
#include "modules/visualization/submodules/dti/renderer/RendererDTIData.h"
#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"
#include "renderer/RenderingSurface.h"
#include "renderer/RenderingSurfaceSet.h"
#include "shell/core/ModelWatch.h"

namespace
{
// Each of these events ends in showScalarMap(), since a new field, the switch and the choice of
// map all change what the volume should show.
const ModelDTIEvent kFieldEvents[] = {ModelDTIEvent::TENSOR_FIELD_COMPUTED, ModelDTIEvent::SCALAR_INDEX_RENDERING,
                                      ModelDTIEvent::SCALAR_INDEX_MODE};
const ModelDTIEvent kBundleEvents[] = {ModelDTIEvent::FIBER_BUNDLE_TRACKED, ModelDTIEvent::FIBER_BUNDLE_ADDED,
                                       ModelDTIEvent::FIBER_BUNDLE_DELETED, ModelDTIEvent::FIBER_BUNDLE_VISIBILITY};

// The volume's setters return the event that describes their effect. NOTHING_CHANGED is filtered
// out here so that observers do not react to a value that was already set.
void notifyVolume(ModelVolume* volume, ModelVolumeEvent event)
{
    if (event != ModelVolumeEvent::NOTHING_CHANGED)
        volume->notify(event, nullptr);
}
} // namespace

void EventHandlerDTI::setModelDTI(ModelDTI* model)
{
    using Observer = ModelObserver<ModelDTI, ModelDTIEvent>;
    // The class has two ModelObserver bases, so the cast names the one that belongs to this model.
    watchModel(static_cast<Observer*>(this), m_model, model, kFieldEvents);
}

void EventHandlerDTI::setModelUIStateDTI(ModelUIStateDTI* state)
{
    using Observer = ModelObserver<ModelUIStateDTI, ModelUIStateDTIEvent>;
    watchModel(static_cast<Observer*>(this), m_uiState, state, {ModelUIStateDTIEvent::GLYPH_RENDERING});
}

void EventHandlerDTI::update(ModelDTI* model, ModelDTIEvent event)
{
    if (model == nullptr)
        return;
    switch (event)
    {
    case ModelDTIEvent::TENSOR_FIELD_COMPUTED:
    {
        // The computed flag is set before the notification, so observers of the UI state that
        // react to the fiber switch already find it up to date.
        if (m_uiState != nullptr)
        {
            m_uiState->setIsDTIComputed(model->isDTIComputed());
            if (model->getDTI() != nullptr)
                m_uiState->notify(m_uiState->setFiberRenderingActivated(true), nullptr);
        }
        const DTI* field = model->getDTI();
        if (m_pass3D != nullptr)
            m_pass3D->setDTI(field);
        // The field is handed over even when it is null, so a pass does not go on with the pointer
        // of an earlier field.
        for (Renderer2DDTIData* pass : {m_passAxial, m_passCoronal, m_passSagittal})
            if (pass != nullptr)
                pass->setDTI(field);
        // A map shown from the previous field would stay on screen: the new
        // field's map replaces it.
        showScalarMap();
        break;
    }
    case ModelDTIEvent::SCALAR_INDEX_MODE:
    case ModelDTIEvent::SCALAR_INDEX_RENDERING:
        showScalarMap();
        break;
    default:
        break;
    }
}

// Reads the mode and the field from the model on each call, so the three field events need no
// arguments of their own. It does nothing while the map is switched off, which leaves the volume
// as it is.
void EventHandlerDTI::showScalarMap()
{
    if (m_model == nullptr || !m_model->isScalarIndexRenderingActivated())
        return;
    const DTI* field = m_model->getDTI();
    if (m_volume != nullptr && field != nullptr)
    {
        ModelVolumeEvent data = ModelVolumeEvent::NOTHING_CHANGED;
        ModelVolume::SampleInterpolation interpolation = ModelVolume::NEAREST;
        // A mode without a case clears this flag: the volume then keeps its data and
        // interpolation, but the views are still repainted below.
        bool shown = true;
        switch (m_model->getCurrentScalarIndexMode())
        {
        case ModelDTI::FA:
            data = m_volume->setGrayscaleVolumeData(field->getFractionalAnisotropy());
            break;
        case ModelDTI::COLOR_CODED_FA:
            data = m_volume->setRGBVolumeData(field->ColorCodedFractionalAnisotropy());
            break;
        case ModelDTI::MD:
            data = m_volume->setGrayscaleVolumeData(field->MeanDiffusivityNormalized());
            // MD is the one map drawn with linear interpolation; both FA maps keep the NEAREST set
            // above. The value is set for each map, so switching from MD back to FA restores
            // NEAREST.
            interpolation = ModelVolume::LINEAR;
            break;
        default:
            shown = false;
            break;
        }
        if (shown)
        {
            // The data go first and the interpolation second, each with its own notification,
            // because either can change without the other. Going from FA to colour-coded FA, for
            // instance, asks for NEAREST again.
            notifyVolume(m_volume, data);
            notifyVolume(m_volume, m_volume->setSampleInterpolation(interpolation));
        }
    }
    if (m_views != nullptr)
    {
        m_views->update3DRendering();
        m_views->update2DRendering();
    }
}

void EventHandlerDTI::update(ModelUIStateDTI*, ModelUIStateDTIEvent event)
{
    if (event == ModelUIStateDTIEvent::GLYPH_RENDERING)
        updateGlyphRendering();
}

// Pushes the complete glyph state to the 3D pass and the three 2D passes, so it can be called at
// any time and does not depend on which setting changed.
void EventHandlerDTI::updateGlyphRendering()
{
    if (m_uiState == nullptr)
        return;
    const bool glyphs = m_uiState->isGlyphRenderingActivated();
    // The glyph switch overrides the two kinds of glyph: with glyphs off and superquadrics on, the
    // passes get false for both kinds, while the UI state keeps its choice for the next time
    // glyphs are switched on.
    const bool superquadrics = glyphs && m_uiState->isSuperquadricRenderingActivated();
    const bool lines = glyphs && m_uiState->isLineRenderingActivated();
    const bool blending = m_uiState->isGlyphBlendingActivated();
    const float fa = m_uiState->getGlyphFilterFA();
    // Takes the getter of a view as a member pointer, so one lambda serves the four views. Without
    // views or without that surface it leaves the current context unchanged.
    auto current = [this](RenderingSurface* (RenderingSurfaceSet::*view)() const) {
        if (m_views != nullptr && (m_views->*view)() != nullptr)
            (m_views->*view)()->setRenderingContext();
    };
    if (m_pass3D != nullptr)
    {
        current(&RenderingSurfaceSet::getRenderingSurface3D);
        m_pass3D->enableSuperquadricRendering(superquadrics);
        m_pass3D->enableLineRendering(lines);
        m_pass3D->setBlendingEnabled(blending);
        m_pass3D->setFaThreshold(fa);
    }
    // Pairs each 2D pass with the getter of its own view, so that the loop makes the matching
    // context current before it touches the pass.
    const struct
    {
        Renderer2DDTIData* pass;
        RenderingSurface* (RenderingSurfaceSet::*view)() const;
    } passes[] = {{m_passAxial, &RenderingSurfaceSet::getRenderingSurfaceAxial},
                  {m_passCoronal, &RenderingSurfaceSet::getRenderingSurfaceCoronal},
                  {m_passSagittal, &RenderingSurfaceSet::getRenderingSurfaceSagittal}};
    for (const auto& p : passes)
    {
        if (p.pass == nullptr)
            continue;
        current(p.view);
        p.pass->enableSuperquadricRendering(superquadrics);
        p.pass->enableLineRendering(lines);
        p.pass->setBlendingEnabled(blending);
        p.pass->setFaThreshold(fa);
    }
    if (m_views != nullptr)
    {
        m_views->update3DRendering();
        m_views->update2DRendering();
    }
}

void EventHandlerDTIFiberTracking::setModelDTI(ModelDTI* model)
{
    using Observer = ModelObserver<ModelDTI, ModelDTIEvent>;
    // This only subscribes. Bundles already in the model reach the pass with the next bundle
    // event, when fiber drawing is switched on, or through catchUp().
    watchModel(static_cast<Observer*>(this), m_model, model, kBundleEvents);
}

void EventHandlerDTIFiberTracking::setModelUIStateDTI(ModelUIStateDTI* state)
{
    using Observer = ModelObserver<ModelUIStateDTI, ModelUIStateDTIEvent>;
    watchModel(static_cast<Observer*>(this), m_uiState, state, {ModelUIStateDTIEvent::FIBER_RENDERING});
    catchUp();
}

void EventHandlerDTIFiberTracking::setRendererDTIData(RendererDTIData* pass)
{
    m_pass3D = pass;
    catchUp();
}

void EventHandlerDTIFiberTracking::setRenderingSurfaceSet(RenderingSurfaceSet* views)
{
    m_views = views;
    catchUp();
}

// Makes up for events sent before the wiring was complete. It waits until pass, views and UI state
// are all set, so their three setters may be called in any order; the model is optional.
void EventHandlerDTIFiberTracking::catchUp()
{
    if (m_pass3D == nullptr || m_views == nullptr || m_uiState == nullptr)
        return;
    m_pass3D->enableTractographyRendering(m_uiState->isFiberRenderingActivated());
    if (m_uiState->isFiberRenderingActivated() && m_model != nullptr)
        m_pass3D->setFiberClusters(m_model->getVisibleFiberBundles());
}

void EventHandlerDTIFiberTracking::make3DContextCurrent()
{
    if (m_views != nullptr && m_views->getRenderingSurface3D() != nullptr)
        m_views->getRenderingSurface3D()->setRenderingContext();
}

void EventHandlerDTIFiberTracking::update(ModelDTI* model, ModelDTIEvent event)
{
    if (m_pass3D == nullptr || model == nullptr)
        return;
    switch (event)
    {
    case ModelDTIEvent::FIBER_BUNDLE_TRACKED:
    case ModelDTIEvent::FIBER_BUNDLE_ADDED:
    case ModelDTIEvent::FIBER_BUNDLE_DELETED:
    case ModelDTIEvent::FIBER_BUNDLE_VISIBILITY:
        // Replacing the pass's list can drop the last reference to a deleted bundle's fibers, so
        // the context has to be current before the next call.
        make3DContextCurrent();
        // The complete visible list is sent for each of the four events, so the pass needs no
        // knowledge of what was added, deleted or hidden.
        m_pass3D->setFiberClusters(model->getVisibleFiberBundles());
        if (m_views != nullptr)
            m_views->update3DRendering();
        break;
    default:
        break;
    }
}

void EventHandlerDTIFiberTracking::update(ModelUIStateDTI* state, ModelUIStateDTIEvent event)
{
    if (event != ModelUIStateDTIEvent::FIBER_RENDERING || m_pass3D == nullptr || state == nullptr)
        return;
    make3DContextCurrent();
    m_pass3D->enableTractographyRendering(state->isFiberRenderingActivated());
    // Switching on also sends the current bundles, so the pass does not draw an older list.
    // Switching off leaves its list alone.
    if (state->isFiberRenderingActivated() && m_model != nullptr)
        m_pass3D->setFiberClusters(m_model->getVisibleFiberBundles());
    if (m_views != nullptr)
        m_views->update3DRendering();
}

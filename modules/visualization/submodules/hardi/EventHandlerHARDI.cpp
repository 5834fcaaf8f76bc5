/*
 * Reacts to changes in the HARDI model and its UI state by changing what the views show. A new ODF
 * set goes to the glyph pass, a scalar map replaces the data of the volume model, and switching
 * the map off puts the earlier data back from m_shown. That record is filled once, before the
 * first map, and cleared on restoring. Handled events end with a repaint of the 3D and 2D views.
 */
#include "modules/visualization/submodules/hardi/EventHandlerHARDI.h"

#include "modules/visualization/submodules/hardi/GeneralizedQSamplingImaging.h"
#include "modules/visualization/submodules/hardi/renderer/Renderer3DHARDIData.h"
#include "renderer/RenderingSurface.h"
#include "renderer/RenderingSurfaceSet.h"
#include "shell/core/ModelWatch.h"

#include <iostream>
#include <memory>
#include <utility>

EventHandlerHARDI::EventHandlerHARDI() = default;

EventHandlerHARDI::~EventHandlerHARDI() = default;

void EventHandlerHARDI::setModelHARDI(ModelHARDI* model)
{
    // The class has two ModelObserver bases, so the cast names the one that is to be subscribed.
    watchModel(static_cast<ModelObserver<ModelHARDI, ModelHARDIEvent>*>(this), m_modelHARDI, model,
               {ODF_SET_COMPUTED, SCALAR_INDEX_RENDERING_ACTIVATION, SCALAR_INDEX_MODE});
}

void EventHandlerHARDI::setModelUIStateHARDI(ModelUIStateHARDI* state)
{
    watchModel(static_cast<ModelObserver<ModelUIStateHARDI, ModelUIStateHARDIEvent>*>(this), m_modelUIStateHARDI, state,
               {ODF_GLYPH_RENDERING_ACTIVATION});
}

void EventHandlerHARDI::repaint()
{
    if (m_renderingSurfaceSet)
    {
        m_renderingSurfaceSet->update3DRendering();
        m_renderingSurfaceSet->update2DRendering();
    }
}

void EventHandlerHARDI::update(ModelHARDI* model, ModelHARDIEvent event)
{
    if (event == ODF_SET_COMPUTED && m_renderer3DHARDIData != nullptr)
        m_renderer3DHARDIData->setODFSet(model->getODFSet());
    if (event == SCALAR_INDEX_RENDERING_ACTIVATION || event == SCALAR_INDEX_MODE)
    {
        // With the map off, choosing another kind changes nothing on screen. Only the switch
        // itself brings the volume back, and only if a map had replaced it.
        if (!model->isScalarIndexRenderingActivated())
        {
            if (event == SCALAR_INDEX_RENDERING_ACTIVATION && m_shown.saved)
            {
                restoreVolume();
                repaint();
            }
            return;
        }
        showScalarMap(model);
    }
    repaint();
}

// Does nothing without a volume model, without an ODF set or while no kind is chosen, so the
// current volume stays visible.
void EventHandlerHARDI::showScalarMap(ModelHARDI* model)
{
    GQI* odfSet = model->getODFSet();
    const ModelHARDI::ScalarIndex kind = model->getCurrentScalarIndexMode();
    if (!m_modelVolume || !odfSet || kind == ModelHARDI::NONE)
        return;
    // Saved for the first map only. When the user goes from GFA to the colour map, the volume
    // model already holds the GFA, and saving again would lose the diffusion volume.
    if (!m_shown.saved)
    {
        m_shown.saved = true;
        m_shown.type = m_modelVolume->getVolumeType();
        // Only the pointer is kept, not the voxels: the buffer has to stay alive for as long as a
        // map is shown. The float image below is shared and keeps itself alive.
        m_shown.ushortData = m_modelVolume->getGrayscaleVolumeDataUshort();
        m_shown.bitsAllocated = m_modelVolume->getBitsAllocated();
        m_shown.maxValue = m_modelVolume->getMaxValue();
        m_shown.floatData = m_modelVolume->getGrayscaleVolumeDataFloat();
        m_shown.interpolation = m_modelVolume->getSampleInterpolation();
    }
    ModelVolumeEvent event = ModelVolumeEvent::NOTHING_CHANGED;
    if (kind == ModelHARDI::GFA)
    {
        event = m_modelVolume->setGrayscaleVolumeData(odfSet->getVolumeGFA());
    }
    else
    {
        std::unique_ptr<float[]> colours = odfSet->getColorCodedGFA();
        // No colours come back until the peaks have been computed; the volume model is then left
        // as it is.
        if (!colours)
            return;
        event = m_modelVolume->setRGBVolumeData(std::move(colours));
    }
    m_modelVolume->notify(event, nullptr);
    // Nearest sampling shows each voxel's own value, with no blending between neighbours.
    m_modelVolume->notify(m_modelVolume->setSampleInterpolation(ModelVolume::NEAREST), nullptr);
}

// Puts back the data by its saved type, then the interpolation. Only the two grayscale types can
// be restored; for others just the interpolation returns and a message is logged.
void EventHandlerHARDI::restoreVolume()
{
    if (!m_modelVolume)
        return;
    ModelVolumeEvent event = ModelVolumeEvent::NOTHING_CHANGED;
    if (m_shown.type == ModelVolume::GRAYSCALE_USHORT && m_shown.ushortData)
        event = m_modelVolume->setGrayscaleVolumeData(m_shown.ushortData, m_shown.bitsAllocated, m_shown.maxValue);
    else if (m_shown.type == ModelVolume::GRAYSCALE_FLOAT && m_shown.floatData)
        event = m_modelVolume->setGrayscaleVolumeData(m_shown.floatData);
    else
        std::cerr << "EventHandlerHARDI::restoreVolume -> the volume shown before the scalar map cannot be shown again"
                  << std::endl;
    if (event != ModelVolumeEvent::NOTHING_CHANGED)
        m_modelVolume->notify(event, nullptr);
    m_modelVolume->notify(m_modelVolume->setSampleInterpolation(m_shown.interpolation), nullptr);
    // Clearing the record lets the next map save whatever is shown by then.
    m_shown = ShownVolume();
}

void EventHandlerHARDI::update(ModelUIStateHARDI*, ModelUIStateHARDIEvent event)
{
    if (event == ODF_GLYPH_RENDERING_ACTIVATION)
        updateGlyphRendering();
}

// Pushes the current state of the switch rather than a change, so it can also be called to bring a
// newly set pass up to date.
void EventHandlerHARDI::updateGlyphRendering()
{
    if (m_renderer3DHARDIData != nullptr && m_modelUIStateHARDI != nullptr)
    {
        // The pass may touch OpenGL when it is switched, so the 3D view's context is made current
        // first.
        if (m_renderingSurfaceSet != nullptr && m_renderingSurfaceSet->getRenderingSurface3D() != nullptr)
            m_renderingSurfaceSet->getRenderingSurface3D()->setRenderingContext();
        m_renderer3DHARDIData->enableODFGlyphRendering(m_modelUIStateHARDI->isODFGlyphRenderingActivated());
    }
    repaint();
}

#pragma once

#include "modules/visualization/submodules/volume_renderer/EventHandlerVolume.h"
#include "renderer/RenderingSurface.h"
#include "renderer/RenderingSurfaceSet.h"

#include <memory>
#include <optional>
#include <stdexcept>

/// The volume event handler of a diffusion module: the structural handler's
/// uploads, then the colouring of the 3D pass (R3D) and the three slice
/// passes (RS) from the kind of data the volume model now holds: 16-bit
/// intensities through the transfer function, float maps as grey levels, RGB
/// maps in their own colours. A mode that reaches the 3D pass before its view
/// is initialised is kept and applied once it is. GUI thread only.
template <class R3D, class RS>
class EventHandlerDiffusionVolume : public EventHandlerVolume
{
public:
    EventHandlerDiffusionVolume() = default;
    ~EventHandlerDiffusionVolume() override = default;

    void setAxialSliceRenderer(RS* pass) { m_SliceAxial = pass; }
    void setCoronalSliceRenderer(RS* pass) { m_SliceCoronal = pass; }
    void setSagittalSliceRenderer(RS* pass) { m_SliceSagittal = pass; }

    void update(ModelVolume* model, ModelVolumeEvent event) override
    {
        EventHandlerVolume::update(model, event);
        switch (event)
        {
        case ModelVolumeEvent::RGB_DATA:
            setGrayscaleRenderingActivated(false, false);
            break;
        case ModelVolumeEvent::FLOAT_DATA:
            setGrayscaleRenderingActivated(true, false);
            break;
        case ModelVolumeEvent::USHORT_DATA:
            setGrayscaleRenderingActivated(true, true);
            break;
        default:
            break;
        }
    }

    /// Asks for no repaint: the data event that caused it already did.
    void setGrayscaleRenderingActivated(bool grayscale, bool useTransferFunction)
    {
        RenderingSurfaceSet* views = getRenderingSurfaceSet();
        if (auto* pass = dynamic_cast<R3D*>(getRaycastingVolumeRenderer3D()))
        {
            if (pass->isInitialized())
            {
                makeCurrent(views != nullptr ? views->getRenderingSurface3D() : nullptr);
                pass->setEnabledGrayscaleMode(grayscale, useTransferFunction);
            }
            else
            {
                keepForInitialization(pass, grayscale, useTransferFunction);
            }
        }
        RS* passes[3] = {m_SliceAxial, m_SliceCoronal, m_SliceSagittal};
        for (int v = 0; v < 3; ++v)
        {
            if (passes[v] == nullptr)
                continue;
            if (passes[v]->isInitialized() && views != nullptr)
                makeCurrent(v == 0 ? views->getRenderingSurfaceAxial()
                                   : v == 1 ? views->getRenderingSurfaceCoronal() : views->getRenderingSurfaceSagittal());
            // A pass may refuse a mode before it is initialised after keeping
            // it; it uploads the kept mode at its initialisation.
            try
            {
                passes[v]->setEnabledGrayscaleMode(grayscale, useTransferFunction);
            }
            catch (const std::runtime_error&)
            {
            }
        }
    }

    /// Whether a mode waits for the 3D view.
    bool hasPendingGrayscaleMode() const { return m_Pending.has_value(); }

private:
    struct Mode
    {
        bool grayscale;
        bool useTransferFunction;
    };

    static void makeCurrent(RenderingSurface* view)
    {
        if (view != nullptr)
            view->setRenderingContext();
    }

    void keepForInitialization(R3D* pass, bool grayscale, bool useTransferFunction)
    {
        const bool listening = m_Pending.has_value() || m_Listening;
        m_Pending = Mode{grayscale, useTransferFunction};
        if (listening)
            return;
        m_Listening = true;
        // The listener runs inside the pass's initialize(), with its context current.
        std::weak_ptr<char> alive = m_Alive;
        pass->addInitializationListener([this, pass, alive]() {
            if (alive.expired() || !m_Pending)
                return;
            const Mode mode = *m_Pending;
            m_Pending.reset();
            pass->setEnabledGrayscaleMode(mode.grayscale, mode.useTransferFunction);
        });
    }

    RS* m_SliceAxial = nullptr;
    RS* m_SliceCoronal = nullptr;
    RS* m_SliceSagittal = nullptr;
    std::optional<Mode> m_Pending;
    bool m_Listening = false;
    // Lets the 3D pass's initialisation listener find out whether this handler still exists.
    std::shared_ptr<char> m_Alive = std::make_shared<char>(0);
};

#pragma once

#include "modules/visualization/submodules/volume_renderer/NotificationAwareSubject.h"

class ModelUIStateHARDI;

enum ModelUIStateHARDIEvent
{
    HARDI_UI_NO_CHANGE = 0,
    ODF_GLYPH_RENDERING_ACTIVATION = 1,
};

/// Whether ODF glyphs are drawn in the 3D view of one diffusion module.
class ModelUIStateHARDI : public NotificationAwareSubject<ModelUIStateHARDI, ModelUIStateHARDIEvent>
{
public:
    ModelUIStateHARDI() = default;

    /// Stores the flag; returns ODF_GLYPH_RENDERING_ACTIVATION when it
    /// changed, HARDI_UI_NO_CHANGE when it did not. The caller notifies.
    ModelUIStateHARDIEvent setODFGlyphRenderingActivated(bool activated);
    bool isODFGlyphRenderingActivated() const { return m_odfGlyphRenderingActivated; }

private:
    bool m_odfGlyphRenderingActivated = false;
};

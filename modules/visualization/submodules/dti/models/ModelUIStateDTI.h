#pragma once

#include "modules/visualization/submodules/volume_renderer/NotificationAwareSubject.h"

enum class ModelUIStateDTIEvent
{
    NOTHING_CHANGED = 0,
    FIBER_RENDERING = 1, ///< fiber drawing switched
    GLYPH_RENDERING = 2  ///< glyphs on or off, shape, blending or FA filter
};

/// The display state of the DTI tool of one diffusion module: whether a
/// tensor field exists, whether fiber bundles are drawn and how tensor glyphs
/// are drawn. While no field exists every setter is refused; while glyphs are
/// off the shape, blending and FA-filter setters are refused. Setters return
/// the event to notify; the caller notifies. GUI thread only.
class ModelUIStateDTI : public NotificationAwareSubject<ModelUIStateDTI, ModelUIStateDTIEvent>
{
public:
    ModelUIStateDTI() = default;

    bool isFiberRenderingActivated() const { return m_fiberRendering; }
    bool isGlyphRenderingActivated() const { return m_glyphRendering; }
    bool isSuperquadricRenderingActivated() const { return m_superquadrics; }
    bool isLineRenderingActivated() const { return m_lines; }
    bool isGlyphBlendingActivated() const { return m_glyphBlending; }
    float getGlyphFilterFA() const { return m_glyphFilterFA; }

    ModelUIStateDTIEvent setFiberRenderingActivated(bool on);
    ModelUIStateDTIEvent setGlyphRenderingActivated(bool on);
    ModelUIStateDTIEvent setSuperquadricRenderingActivated(bool on);
    ModelUIStateDTIEvent setLineRenderingActivated(bool on);
    /// Returns 2 also when the value is unchanged (glyphs on).
    ModelUIStateDTIEvent setGlyphBlendingActivated(bool on);
    /// Returns 2 also when the value is unchanged (glyphs on).
    ModelUIStateDTIEvent setGlyphFilterFA(float fa);
    void setIsDTIComputed(bool computed) { m_dtiComputed = computed; }

private:
    void warnIfNotifying(const char* operation) const;

    bool m_dtiComputed = false;
    bool m_glyphRendering = false;
    bool m_superquadrics = true;
    bool m_lines = false;
    bool m_fiberRendering = false;
    bool m_glyphBlending = false;
    float m_glyphFilterFA = 0.0f;
};

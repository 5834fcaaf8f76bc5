/*
 * Guards the display flags of the tensor tool and tells the caller which change to announce. Each
 * setter first warns if a notification is running, then tests its preconditions, and only then
 * stores the value and returns an event. A refused call returns NOTHING_CHANGED and leaves the
 * state as it was.
 */
#include "modules/visualization/submodules/dti/models/ModelUIStateDTI.h"

#include <iostream>

using Event = ModelUIStateDTIEvent;

// Only prints to stderr: the setter that called it carries on and may still change the state.
void ModelUIStateDTI::warnIfNotifying(const char* operation) const
{
    if (isNotifying())
        std::cerr << "ModelDTI::" << operation << " -->> A notification is in progress!" << std::endl;
}

Event ModelUIStateDTI::setFiberRenderingActivated(bool on)
{
    warnIfNotifying("setFiberRenderingActivated");
    if (!m_dtiComputed || on == m_fiberRendering)
        return Event::NOTHING_CHANGED;
    m_fiberRendering = on;
    return Event::FIBER_RENDERING;
}

Event ModelUIStateDTI::setGlyphRenderingActivated(bool on)
{
    warnIfNotifying("setGlyphRenderingActivated");
    // Switching glyphs off keeps the shape, blending and filter values, so they are still there
    // when glyphs return.
    if (!m_dtiComputed || on == m_glyphRendering)
        return Event::NOTHING_CHANGED;
    m_glyphRendering = on;
    return Event::GLYPH_RENDERING;
}

Event ModelUIStateDTI::setSuperquadricRenderingActivated(bool on)
{
    warnIfNotifying("setSuperquadricRenderingActivated");
    // Superquadrics and lines have separate flags: switching one on does not switch the other off.
    if (!m_dtiComputed || !m_glyphRendering || on == m_superquadrics)
        return Event::NOTHING_CHANGED;
    m_superquadrics = on;
    return Event::GLYPH_RENDERING;
}

Event ModelUIStateDTI::setLineRenderingActivated(bool on)
{
    warnIfNotifying("setLineRenderingActivated");
    if (!m_dtiComputed || !m_glyphRendering || on == m_lines)
        return Event::NOTHING_CHANGED;
    m_lines = on;
    return Event::GLYPH_RENDERING;
}

Event ModelUIStateDTI::setGlyphBlendingActivated(bool on)
{
    warnIfNotifying("setSuperquadricBlendingActivated");
    if (!m_dtiComputed || !m_glyphRendering)
        return Event::NOTHING_CHANGED;
    m_glyphBlending = on;
    return Event::GLYPH_RENDERING;
}

Event ModelUIStateDTI::setGlyphFilterFA(float fa)
{
    warnIfNotifying("setSuperquadricFilterFA");
    if (!m_dtiComputed || !m_glyphRendering)
        return Event::NOTHING_CHANGED;
    m_glyphFilterFA = fa;
    return Event::GLYPH_RENDERING;
}

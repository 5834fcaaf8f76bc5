/*
 * Holds the glyph flag; unlike ModelHARDI it queues nothing itself but returns the event, and a
 * call during a notification is reported yet still carried out.
 */
#include "modules/visualization/submodules/hardi/ModelUIStateHARDI.h"

#include <iostream>

ModelUIStateHARDIEvent ModelUIStateHARDI::setODFGlyphRenderingActivated(bool activated)
{
    if (isNotifying())
        std::cerr << "ModelUIStateHARDI::setODFGlyphRenderingActivated -->> A notification is in progress!"
                  << std::endl;
    if (activated == m_odfGlyphRenderingActivated)
        return HARDI_UI_NO_CHANGE;
    m_odfGlyphRenderingActivated = activated;
    return ODF_GLYPH_RENDERING_ACTIVATION;
}

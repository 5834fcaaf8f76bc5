/*
 * Turns a press into one focus call on the view set, chosen by the code given at construction; the
 * event and surface are not consulted.
 */
#include "renderer/ControllerFocusOnPress.h"

#include "renderer/RenderingSurfaceSet.h"

void ControllerFocusOnPress::mousePressEvent(MouseEvent&, RenderingSurface*)
{
    if (m_Views == nullptr)
        return;
    switch (m_Focus)
    {
    case RenderingSurfaceSet::FOCUS_3D:
        m_Views->setFocus3D();
        break;
    case RenderingSurfaceSet::FOCUS_AXIAL:
        m_Views->setFocusAxial();
        break;
    case RenderingSurfaceSet::FOCUS_CORONAL:
        m_Views->setFocusCoronal();
        break;
    case RenderingSurfaceSet::FOCUS_SAGITTAL:
        m_Views->setFocusSagittal();
        break;
    // Any other code leaves the focus unchanged.
    default:
        break;
    }
}

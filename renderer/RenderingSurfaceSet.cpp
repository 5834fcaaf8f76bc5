/*
 * Sends repaint, focus and image-saving requests to four view slots, each starting on a
 * placeholder so that controllers can be attached before a real view exists. Installing a real
 * view copies the controllers gathered so far onto it and redirects the slot, so later requests
 * reach that view. The focus code links the rest: changing it moves the border, and saving reads
 * it to pick the view.
 */
#include "renderer/RenderingSurfaceSet.h"

#include "renderer/NullRenderingSurface.h"

#include <iostream>

RenderingSurfaceSet::RenderingSurfaceSet()
{
    // Each slot gets a placeholder of its own, so controllers attached early to one view stay
    // apart from those of the others.
    for (auto& placeholder : m_Placeholders)
        placeholder = std::make_unique<NullRenderingSurface>();
    m_Surface3D = m_Placeholders[0].get();
    m_SurfaceAxial = m_Placeholders[1].get();
    m_SurfaceCoronal = m_Placeholders[2].get();
    m_SurfaceSagittal = m_Placeholders[3].get();
}

// Defined here because deleting the placeholders needs the complete NullRenderingSurface type,
// which the header only declares.
RenderingSurfaceSet::~RenderingSurfaceSet() = default;

void RenderingSurfaceSet::install(RenderingSurface*& slot, RenderingSurface* surface)
{
    if (slot != nullptr && surface != nullptr && slot != surface)
    {
        // getControllers() returns a copy, so the loop walks a snapshot, and the old surface keeps
        // its own list.
        for (ControllerRenderingSurface* controller : slot->getControllers())
            surface->addController(controller);
    }
    slot = surface;
}

void RenderingSurfaceSet::setRenderingSurface3D(RenderingSurface* surface) { install(m_Surface3D, surface); }
void RenderingSurfaceSet::setRenderingSurfaceAxial(RenderingSurface* surface) { install(m_SurfaceAxial, surface); }
void RenderingSurfaceSet::setRenderingSurfaceCoronal(RenderingSurface* surface)
{
    install(m_SurfaceCoronal, surface);
}
void RenderingSurfaceSet::setRenderingSurfaceSagittal(RenderingSurface* surface)
{
    install(m_SurfaceSagittal, surface);
}

void RenderingSurfaceSet::update3DRendering() { m_Surface3D->updateRendering(); }

void RenderingSurfaceSet::update2DRendering()
{
    m_SurfaceAxial->updateRendering();
    m_SurfaceCoronal->updateRendering();
    m_SurfaceSagittal->updateRendering();
}

void RenderingSurfaceSet::updateAxialRendering() { m_SurfaceAxial->updateRendering(); }
void RenderingSurfaceSet::updateCoronalRendering() { m_SurfaceCoronal->updateRendering(); }
void RenderingSurfaceSet::updateSagittalRendering() { m_SurfaceSagittal->updateRendering(); }

void RenderingSurfaceSet::setFocus(int code)
{
    if (m_Focus == code)
        return;
    m_Focus = code;
    // The order must follow the focus codes less one: code 3 (coronal) matches i = 2, and the
    // other three views lose their border.
    RenderingSurface* const views[4] = {m_Surface3D, m_SurfaceAxial, m_SurfaceCoronal, m_SurfaceSagittal};
    for (int i = 0; i < 4; ++i)
    {
        if (i + 1 == code)
            views[i]->createFocusBorder();
        else
            views[i]->removeFocusBorder();
    }
}

void RenderingSurfaceSet::setFocus3D() { setFocus(FOCUS_3D); }
void RenderingSurfaceSet::setFocusAxial() { setFocus(FOCUS_AXIAL); }
void RenderingSurfaceSet::setFocusCoronal() { setFocus(FOCUS_CORONAL); }
void RenderingSurfaceSet::setFocusSagittal() { setFocus(FOCUS_SAGITTAL); }

void RenderingSurfaceSet::saveImageToFile()
{
    switch (m_Focus)
    {
    case FOCUS_NONE:
        std::cout << "Click on a window to save the image." << std::endl;
        break;
    case FOCUS_3D:
        m_Surface3D->saveImage(false);
        break;
    case FOCUS_AXIAL:
        m_SurfaceAxial->saveImage(false);
        break;
    case FOCUS_CORONAL:
        m_SurfaceCoronal->saveImage(false);
        break;
    case FOCUS_SAGITTAL:
        m_SurfaceSagittal->saveImage(false);
        break;
    default:
        break;
    }
}

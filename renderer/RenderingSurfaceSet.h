#pragma once

#include <memory>

class NullRenderingSurface;
class RenderingSurface;

/// The four views of one visualization module, the focused view, repaint
/// requests, focus borders and saving the focused view as an image.
/// Real views belong to the visualization tab; the set never deletes them.
class RenderingSurfaceSet
{
public:
    /// Focus codes.
    enum Focus
    {
        FOCUS_NONE = 0,
        FOCUS_3D = 1,
        FOCUS_AXIAL = 2,
        FOCUS_CORONAL = 3,
        FOCUS_SAGITTAL = 4
    };

    RenderingSurfaceSet();
    ~RenderingSurfaceSet();

    RenderingSurfaceSet(const RenderingSurfaceSet&) = delete;
    RenderingSurfaceSet& operator=(const RenderingSurfaceSet&) = delete;

    /// The current surface of a view: its placeholder until the real view is installed.
    RenderingSurface* getRenderingSurface3D() const { return m_Surface3D; }
    RenderingSurface* getRenderingSurfaceAxial() const { return m_SurfaceAxial; }
    RenderingSurface* getRenderingSurfaceCoronal() const { return m_SurfaceCoronal; }
    RenderingSurface* getRenderingSurfaceSagittal() const { return m_SurfaceSagittal; }

    /// Installs the real view; the controllers of the view held so far are
    /// attached to it in their order.
    void setRenderingSurface3D(RenderingSurface* surface);
    void setRenderingSurfaceAxial(RenderingSurface* surface);
    void setRenderingSurfaceCoronal(RenderingSurface* surface);
    void setRenderingSurfaceSagittal(RenderingSurface* surface);

    void update3DRendering();
    /// Axial, coronal and sagittal, in that order.
    void update2DRendering();
    void updateAxialRendering();
    void updateCoronalRendering();
    void updateSagittalRendering();

    void setFocus3D();
    void setFocusAxial();
    void setFocusCoronal();
    void setFocusSagittal();
    int getFocus() const { return m_Focus; }

    /// Asks the focused view to save its image through the file dialog.
    void saveImageToFile();

private:
    void install(RenderingSurface*& slot, RenderingSurface* surface);
    void setFocus(int code);

    int m_Focus = FOCUS_NONE;
    RenderingSurface* m_Surface3D;
    RenderingSurface* m_SurfaceAxial;
    RenderingSurface* m_SurfaceCoronal;
    RenderingSurface* m_SurfaceSagittal;
    // The placeholders live as long as the set, so a pointer to one handed out
    // before installation never dangles.
    std::unique_ptr<NullRenderingSurface> m_Placeholders[4];
};

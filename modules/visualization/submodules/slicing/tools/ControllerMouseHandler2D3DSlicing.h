#pragma once

#include "renderer/ControllerRenderingSurface.h"

class Model2DSlice;
class Model3DClipping;
class RenderingSurfaceSet;

/// While slice-to-clipping synchronisation is on, attached to one 2D view:
/// every press there (any button) cuts the 3D volume at that view's slice,
/// the five other sides open. Nothing is owned.
class ControllerMouseHandler2D3DSlicing : public ControllerRenderingSurface
{
public:
    enum View
    {
        AXIAL = 0,
        CORONAL = 1,
        SAGITTAL = 2
    };

    explicit ControllerMouseHandler2D3DSlicing(View view) : m_View(view) {}

    void setModel2DSlice(Model2DSlice* model) { m_Model2DSlice = model; }
    void setModel3dClipping(Model3DClipping* model) { m_Model3DClipping = model; }
    void setRenderingSurfaceSet(RenderingSurfaceSet* views) { m_RenderingSurfaceSet = views; }

    bool isAxial() const { return m_View == AXIAL; }
    bool isCoronal() const { return m_View == CORONAL; }
    bool isSagittal() const { return m_View == SAGITTAL; }

    /// Attaches the handler to its view (true) or detaches it (false); a
    /// repeated state does nothing.
    void setSyncActivated(bool activated);
    bool isSyncActivated() const { return m_SyncActivated; }
    /// Adds the handler itself to its view when `controller` is not null,
    /// removes it when null.
    void updateRenderingSurfaceController(ControllerRenderingSurface* controller);

    void mousePressEvent(MouseEvent& event, RenderingSurface* surface) override;

private:
    RenderingSurfaceSet* m_RenderingSurfaceSet = nullptr;
    View m_View;
    Model2DSlice* m_Model2DSlice = nullptr;
    Model3DClipping* m_Model3DClipping = nullptr;
    bool m_SyncActivated = false;
};

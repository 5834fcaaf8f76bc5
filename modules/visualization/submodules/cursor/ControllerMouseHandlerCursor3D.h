#pragma once

#include "modules/visualization/submodules/cursor/ControllerMouseHandlerCursor.h"

#include <glm/vec2.hpp>

class BaseRaycastingVolumeRenderer3D;
class CursorRenderer3D;
class RenderingSurface;
class RenderingSurfaceSet;
class SliceSynchronizer;

/// Places the cursor with the right mouse button on the visible surface of
/// the volume in the 3D view: the depth under the mouse comes from the ray
/// caster's front depth. A press of any button gives the 3D view the focus
/// and, while slice-to-clipping synchronisation is on, clears its pairing.
///
/// Attached to the 3D view once, when wired, while the cursor is enabled; its
/// active flag keeps it from acting while the cursor is off. A ray caster
/// that is not initialised yet gives no depth: the pick is then skipped.
/// Unsubscribes from the model and leaves its view when destroyed.
class ControllerMouseHandlerCursor3D : public ControllerMouseHandlerCursor
{
public:
    ControllerMouseHandlerCursor3D() = default;
    ~ControllerMouseHandlerCursor3D() override;

    ControllerMouseHandlerCursor3D(const ControllerMouseHandlerCursor3D&) = delete;
    ControllerMouseHandlerCursor3D& operator=(const ControllerMouseHandlerCursor3D&) = delete;

    /// Subscribes to the keys 3, 1, 2 and 4 (a model given before is left).
    void setModelCursor(ModelCursor* model);
    /// Attaches the handler to the 3D view when the cursor is enabled, else detaches it.
    void setRenderingSurfaceSet(RenderingSurfaceSet* views);
    void setCursorRenderer(CursorRenderer3D* renderer) { m_Renderer = renderer; }
    void setSliceSynchronizer(SliceSynchronizer* synchronizer) { m_SliceSynchronizer = synchronizer; }
    void setRaycastingVolumeRenderer3D(BaseRaycastingVolumeRenderer3D* rayCaster) { m_RayCaster = rayCaster; }
    void updateRenderingSurfaceController(ControllerRenderingSurface* controller);

    void mousePressEvent(MouseEvent& event, RenderingSurface* surface) override;
    void mouseMoveEvent(MouseEvent& event, RenderingSurface* surface) override;

    void handleCursorPositionChangeEvent(ModelCursor* model, ModelCursorEvent event) override;
    void handleCursorStateChangeEvent(ModelCursor* model, ModelCursorEvent event) override;
    void handleCursorLockStateChangeEvent(ModelCursor* model, ModelCursorEvent event) override;
    void handleCursorDrawTypeChangeEvent(ModelCursor* model, ModelCursorEvent event) override;

private:
    void pick(MouseEvent& event, RenderingSurface* surface);
    /// The window depth under (x, y), bottom-up; false when the ray caster cannot tell.
    bool depthAt(glm::ivec2 window, const float viewport[4], float& depth) const;
    void makeContextCurrent() const;

    CursorRenderer3D* m_Renderer = nullptr;
    RenderingSurfaceSet* m_Views = nullptr;
    SliceSynchronizer* m_SliceSynchronizer = nullptr;
    BaseRaycastingVolumeRenderer3D* m_RayCaster = nullptr;
};

#pragma once

#include "modules/visualization/submodules/MPR/ModelMPR.h"
#include "renderer/ControllerRenderingSurface.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"

class MPRRenderer2D;
class RenderingSurface;
class RenderingSurfaceSet;

/// Turns left-button drags in one 2D view into rotations or moves of the
/// oblique plane (by the model's mouse mode), keeps the view's trace pass up
/// to date and tells the model's other observers. The view it serves is its
/// trace pass's view.
///
/// Attached to its view exactly while reformatting is on (and enabled at
/// activation); the trace pass is drawn exactly while the handler is active.
/// Leaves the model and its view when destroyed.
class ControllerMouseHandlerMPR2D : public ControllerRenderingSurface, public ModelObserver<ModelMPR, ModelMPREvent>
{
public:
    ControllerMouseHandlerMPR2D() = default;
    ~ControllerMouseHandlerMPR2D() override;

    ControllerMouseHandlerMPR2D(const ControllerMouseHandlerMPR2D&) = delete;
    ControllerMouseHandlerMPR2D& operator=(const ControllerMouseHandlerMPR2D&) = delete;

    /// Subscribes to the events 2 and 3 (a model given before is left).
    void setModelMPR(ModelMPR* model);
    void setRenderer(MPRRenderer2D* renderer);
    void setRenderingSurfaceSet(RenderingSurfaceSet* views);
    void updateRenderingSurfaceController(ControllerRenderingSurface* controller);

    bool isActive() const { return m_Active; }
    bool isAttached() const { return m_Attached; }

    void mousePressEvent(MouseEvent& event, RenderingSurface* surface) override;
    void mouseMoveEvent(MouseEvent& event, RenderingSurface* surface) override;
    void mouseReleaseEvent(MouseEvent&, RenderingSurface*) override {}

    void update(ModelMPR* model, ModelMPREvent event) override;

private:
    RenderingSurface* ownSurface() const;
    void repaintOwnView() const;
    void makeContextCurrent() const;
    void pushTrace();

    bool m_Active = false;
    MPRRenderer2D* m_Renderer = nullptr;
    RenderingSurfaceSet* m_Views = nullptr;
    ModelWatch<ModelMPR, ModelMPREvent> m_Model;
    bool m_Attached = false;
};

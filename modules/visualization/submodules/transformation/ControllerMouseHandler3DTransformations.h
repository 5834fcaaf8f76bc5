#pragma once

#include "modules/visualization/submodules/transformation/Model3DTransformation.h"
#include "renderer/ControllerRenderingSurface.h"

class RenderingSurfaceSet;

/// Turns drags in the 3D view into the volume's rotation, zoom or
/// translation, by the 3D mouse mode; the right button drags nothing. Every
/// handled move delivers the model's queued events, repaints and gives the 3D
/// view the focus.
class ControllerMouseHandler3DTransformations : public ControllerRenderingSurface
{
public:
    enum MouseMode
    {
        ROTATION = -2,
        SCALING = -3,
        TRANSLATION = -4
    };

    ControllerMouseHandler3DTransformations() = default;

    void setModel3DTransformation(Model3DTransformation* model) { m_Model = model; }
    void setRenderingSurfaceSet(RenderingSurfaceSet* views) { m_Views = views; }
    void setMouseMode(const MouseMode& mode) { m_Mode = mode; }
    MouseMode getMouseMode() const { return m_Mode; }

    /// The 3D handler mode of a model mode (0 rotate, 1 move, 2 zoom); false
    /// for any other value.
    static bool modeOf(Model3DTransformation::MouseMode modelMode, MouseMode& handlerMode);

    void handleMouseMovement();
    void createRotationMatrix();
    void createScalingMatrix();
    void createTranslationMatrix();

    void mousePressEvent(MouseEvent& event, RenderingSurface* surface) override;
    void mouseMoveEvent(MouseEvent& event, RenderingSurface* surface) override;
    void mouseReleaseEvent(MouseEvent& event, RenderingSurface* surface) override;

private:
    MouseMode m_Mode = ROTATION;
    float m_Previous[2] = {0.0f, 0.0f};
    float m_Current[2] = {0.0f, 0.0f};
    Model3DTransformation* m_Model = nullptr;
    RenderingSurfaceSet* m_Views = nullptr;
};

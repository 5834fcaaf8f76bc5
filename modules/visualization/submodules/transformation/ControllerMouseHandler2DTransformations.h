#pragma once

#include "modules/visualization/submodules/transformation/Model2DTransformation.h"
#include "renderer/ControllerRenderingSurface.h"

#include <functional>

class RenderingSurfaceSet;

/// Turns left-button drags in one 2D view into that view's rotation, zoom or
/// translation, by the 2D views' shared mouse mode. Every handled move
/// notifies the view's event at once, repaints the view and gives it the
/// focus. Attach it only after its model and view set are set.
class ControllerMouseHandler2DTransformations : public ControllerRenderingSurface
{
public:
    enum View
    {
        AXIAL = 0,
        CORONAL = 1,
        SAGITTAL = 2
    };
    enum MouseMode
    {
        ROTATION = 1,
        SCALING = 2,
        TRANSLATION = 3
    };

    /// Mode ROTATION, nothing set.
    explicit ControllerMouseHandler2DTransformations(View view);

    void setModel2DTransformation(Model2DTransformation* model);
    void setRenderingSurfaceSet(RenderingSurfaceSet* views);
    void setMouseMode(const MouseMode& mode) { m_Mode = mode; }
    MouseMode getMouseMode() const { return m_Mode; }
    View getView() const { return m_View; }
    bool isAxial() const { return m_View == AXIAL; }
    bool isCoronal() const { return m_View == CORONAL; }

    /// The 2D handler mode of a model mode (0 rotate, 1 move, 2 zoom); false
    /// for any other value.
    static bool modeOf(Model2DTransformation::MouseMode modelMode, MouseMode& handlerMode);

    /// The matrix change of the current mode for the move from the previous
    /// to the current position.
    void handleMouseMovement();

    void mousePressEvent(MouseEvent& event, RenderingSurface* surface) override;
    void mouseMoveEvent(MouseEvent& event, RenderingSurface* surface) override;
    void mouseReleaseEvent(MouseEvent& event, RenderingSurface* surface) override;

private:
    void createRotationMatrix();
    void createScalingMatrix();
    void createTranslationMatrix();
    void store(Model2DTransformationEvent event);

    View m_View;
    MouseMode m_Mode = ROTATION;
    float m_Previous[2] = {0.0f, 0.0f};
    float m_Current[2] = {0.0f, 0.0f};
    Model2DTransformation* m_Model = nullptr;
    RenderingSurfaceSet* m_Views = nullptr;
    std::function<void()> m_Focus;
    std::function<Model2DTransformation::TransformationData&()> m_Data;
};

/*
 * Applies drags in the 3D view to the volume's rotation, scaling and translation matrices. A press
 * stores the start position; each move stores the current one, runs the create method of the
 * current mode, then advances the start position, repaints and sets the focus. Each create method
 * multiplies its step onto the model's old matrix from the left, sets the result and then calls
 * notify, so the matrix is in place before events go out.
 */
#include "modules/visualization/submodules/transformation/ControllerMouseHandler3DTransformations.h"

#include "modules/visualization/submodules/transformation/DragTransformations.h"
#include "renderer/MouseEvent.h"
#include "renderer/RenderingSurface.h"
#include "renderer/RenderingSurfaceSet.h"

#include <glm/gtc/matrix_transform.hpp>

// Needs a switch because the handler's values are negative and ordered differently; handlerMode is
// untouched on false.
bool ControllerMouseHandler3DTransformations::modeOf(Model3DTransformation::MouseMode modelMode,
                                                     MouseMode& handlerMode)
{
    switch (modelMode)
    {
    case Model3DTransformation::ROTATE:
        handlerMode = ROTATION;
        return true;
    case Model3DTransformation::MOVE:
        handlerMode = TRANSLATION;
        return true;
    case Model3DTransformation::ZOOM:
        handlerMode = SCALING;
        return true;
    }
    return false;
}

// Guards the create methods, which use m_Model unchecked; a direct call to one of them needs a
// model set first.
void ControllerMouseHandler3DTransformations::handleMouseMovement()
{
    if (m_Model == nullptr)
        return;
    switch (m_Mode)
    {
    case ROTATION:
        createRotationMatrix();
        break;
    case SCALING:
        createScalingMatrix();
        break;
    case TRANSLATION:
        createTranslationMatrix();
        break;
    }
}

void ControllerMouseHandler3DTransformations::createRotationMatrix()
{
    // A horizontal drag turns about the view's y axis, a vertical one about
    // its x axis; the near face follows the mouse.
    const float dx = m_Current[0] - m_Previous[0];
    const float dy = m_Current[1] - m_Previous[1];
    // The x component takes the vertical distance and the y component the horizontal one, since
    // each drag direction turns about the axis across it.
    m_Model->setRotationMatrix(DragTransformations::rotationStep(glm::vec3(dy, dx, 0.0f)) *
                               m_Model->getRotationMatrix());
    m_Model->notify(nullptr);
}

void ControllerMouseHandler3DTransformations::createScalingMatrix()
{
    float factor = 1.0f;
    // A refused step sets no matrix and sends no notification.
    if (!DragTransformations::zoomFactor(m_Current[1] - m_Previous[1], factor))
        return;
    m_Model->setScalingMatrix(glm::scale(glm::mat4(1.0f), glm::vec3(factor)) * m_Model->getScalingMatrix());
    m_Model->notify(nullptr);
}

void ControllerMouseHandler3DTransformations::createTranslationMatrix()
{
    m_Model->setTranslationMatrix(
        DragTransformations::translationStep(m_Current[0] - m_Previous[0], m_Current[1] - m_Previous[1]) *
        m_Model->getTranslationMatrix());
    m_Model->notify(nullptr);
}

void ControllerMouseHandler3DTransformations::mousePressEvent(MouseEvent& event, RenderingSurface* surface)
{
    // Any button value except the right one starts a drag, unlike the 2D handler, which accepts
    // the left only.
    if (event.getMouseButton() == MouseEvent::RIGHT_BUTTON)
        return;
    m_Previous[0] = static_cast<float>(event.getPosX());
    m_Previous[1] = static_cast<float>(event.getPosY());
    if (surface != nullptr)
        surface->updateRendering();
}

void ControllerMouseHandler3DTransformations::mouseMoveEvent(MouseEvent& event, RenderingSurface* surface)
{
    if (event.getMouseButton() == MouseEvent::RIGHT_BUTTON)
        return;
    m_Current[0] = static_cast<float>(event.getPosX());
    m_Current[1] = static_cast<float>(event.getPosY());
    handleMouseMovement();
    // The position advances here for all modes, after the create method has used the difference.
    // This includes a refused zoom step, so each step spans one move event.
    m_Previous[0] = m_Current[0];
    m_Previous[1] = m_Current[1];
    if (surface != nullptr)
        surface->updateRendering();
    if (m_Views != nullptr)
        m_Views->setFocus3D();
}

// Sets the focus for every button, the right one included, and does not repaint.
void ControllerMouseHandler3DTransformations::mouseReleaseEvent(MouseEvent&, RenderingSurface*)
{
    if (m_Views != nullptr)
        m_Views->setFocus3D();
}

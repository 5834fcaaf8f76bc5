/*
 * Applies left-button drags to the transformation matrices of one 2D view. A press stores the
 * start position, and each move stores the current one, lets the mode pick a create method, then
 * repaints and sets the focus. The create methods read the view's data through m_Data, multiply a
 * step onto the old matrix, advance m_Previous and pass the setter's event to store. The two
 * setters bind m_Data and m_Focus to the view given at construction.
 */
#include "modules/visualization/submodules/transformation/ControllerMouseHandler2DTransformations.h"

#include "modules/visualization/submodules/transformation/DragTransformations.h"
#include "renderer/MouseEvent.h"
#include "renderer/RenderingSurface.h"
#include "renderer/RenderingSurfaceSet.h"

#include <glm/gtc/matrix_transform.hpp>

ControllerMouseHandler2DTransformations::ControllerMouseHandler2DTransformations(View view) : m_View(view) {}

// Binds an accessor instead of keeping a matrix, so each drag works on the data the model returns
// at that moment. The accessor holds the raw pointer, so the model must outlive its use here;
// passing null empties m_Data, and drags then change no matrix.
void ControllerMouseHandler2DTransformations::setModel2DTransformation(Model2DTransformation* model)
{
    m_Model = model;
    m_Data = nullptr;
    if (model == nullptr)
        return;
    switch (m_View)
    {
    case AXIAL:
        m_Data = [model]() -> Model2DTransformation::TransformationData& { return model->getAxialData(); };
        break;
    case CORONAL:
        m_Data = [model]() -> Model2DTransformation::TransformationData& { return model->getCoronalData(); };
        break;
    case SAGITTAL:
        m_Data = [model]() -> Model2DTransformation::TransformationData& { return model->getSagittalData(); };
        break;
    }
}

// Picks the focus call once, so the mouse events need no switch on the view. Null empties m_Focus,
// which the events test before calling.
void ControllerMouseHandler2DTransformations::setRenderingSurfaceSet(RenderingSurfaceSet* views)
{
    m_Views = views;
    m_Focus = nullptr;
    if (views == nullptr)
        return;
    switch (m_View)
    {
    case AXIAL:
        m_Focus = [views] { views->setFocusAxial(); };
        break;
    case CORONAL:
        m_Focus = [views] { views->setFocusCoronal(); };
        break;
    case SAGITTAL:
        m_Focus = [views] { views->setFocusSagittal(); };
        break;
    }
}

// Maps by name because the numbers differ: MOVE is 1 in the model but TRANSLATION is 3 here. On
// false handlerMode keeps its old value.
bool ControllerMouseHandler2DTransformations::modeOf(Model2DTransformation::MouseMode modelMode,
                                                     MouseMode& handlerMode)
{
    switch (modelMode)
    {
    case Model2DTransformation::ROTATE:
        handlerMode = ROTATION;
        return true;
    case Model2DTransformation::MOVE:
        handlerMode = TRANSLATION;
        return true;
    case Model2DTransformation::ZOOM:
        handlerMode = SCALING;
        return true;
    }
    return false;
}

// The create methods and store use m_Data and m_Model unchecked, so this test has to come first.
void ControllerMouseHandler2DTransformations::handleMouseMovement()
{
    if (!m_Data || m_Model == nullptr)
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

// The setter runs before this call, as its return value is the argument, so the new matrix is
// handed over before the model notifies.
void ControllerMouseHandler2DTransformations::store(Model2DTransformationEvent event)
{
    m_Model->notify(event, nullptr);
}

void ControllerMouseHandler2DTransformations::createRotationMatrix()
{
    // Every handled move turns by 3 degrees about the view axis, whatever
    // the distance; a purely vertical move stores the rotation unchanged.
    const float dx = m_Current[0] - m_Previous[0];
    Model2DTransformation::TransformationData& data = m_Data();
    // Multiplying from the left applies the new step after the rotation gathered so far, so it
    // turns about the view's axis and not an already turned one.
    const glm::mat4 rotation = DragTransformations::rotationStep(glm::vec3(0.0f, 0.0f, dx)) * data.getRotationMatrix();
    m_Previous[0] = m_Current[0];
    m_Previous[1] = m_Current[1];
    store(data.setRotationMatrix(rotation));
}

void ControllerMouseHandler2DTransformations::createScalingMatrix()
{
    float factor = 1.0f;
    // On a refused step m_Previous must stay, so that small moves add up: if 100 to 101 is
    // refused, a move on to 102 is measured as 2.
    if (!DragTransformations::zoomFactor(m_Current[1] - m_Previous[1], factor))
        return; // the next move is measured from the position before this one
    Model2DTransformation::TransformationData& data = m_Data();
    const glm::mat4 scaling = glm::scale(glm::mat4(1.0f), glm::vec3(factor)) * data.getScalingMatrix();
    m_Previous[0] = m_Current[0];
    m_Previous[1] = m_Current[1];
    store(data.setScalingMatrix(scaling));
}

void ControllerMouseHandler2DTransformations::createTranslationMatrix()
{
    Model2DTransformation::TransformationData& data = m_Data();
    const glm::mat4 translation =
        DragTransformations::translationStep(m_Current[0] - m_Previous[0], m_Current[1] - m_Previous[1]) *
        data.getTranslationMatrix();
    // Advanced after the step is computed, so the next move adds only its own distance.
    m_Previous[0] = m_Current[0];
    m_Previous[1] = m_Current[1];
    store(data.setTranslationMatrix(translation));
}

void ControllerMouseHandler2DTransformations::mousePressEvent(MouseEvent& event, RenderingSurface* surface)
{
    if (event.getMouseButton() != MouseEvent::LEFT_BUTTON)
        return;
    // Without this the first move would be measured from where the last drag ended and the image
    // would jump.
    m_Previous[0] = static_cast<float>(event.getPosX());
    m_Previous[1] = static_cast<float>(event.getPosY());
    if (surface != nullptr)
        surface->updateRendering();
}

void ControllerMouseHandler2DTransformations::mouseMoveEvent(MouseEvent& event, RenderingSurface* surface)
{
    if (event.getMouseButton() != MouseEvent::LEFT_BUTTON)
        return;
    m_Current[0] = static_cast<float>(event.getPosX());
    m_Current[1] = static_cast<float>(event.getPosY());
    // Runs before the repaint so that the view is drawn with the new matrix. The repaint and the
    // focus call follow even when no matrix changed.
    handleMouseMovement();
    if (surface != nullptr)
        surface->updateRendering();
    if (m_Focus)
        m_Focus();
}

void ControllerMouseHandler2DTransformations::mouseReleaseEvent(MouseEvent& event, RenderingSurface* surface)
{
    if (event.getMouseButton() != MouseEvent::LEFT_BUTTON)
        return;
    if (surface != nullptr)
        surface->updateRendering();
    if (m_Focus)
        m_Focus();
}

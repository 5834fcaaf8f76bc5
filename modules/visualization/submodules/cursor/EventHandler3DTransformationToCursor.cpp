/*
 * Hands the 3D view's matrices to the cursor renderer and the cursor model when the transformation
 * reports a change. Both get the same pair, read once per event, so a point picked through
 * ModelCursor::setCursorPositionFrom3DView() is drawn where it was picked. Either receiver may be
 * null and is then skipped.
 */
#include "modules/visualization/submodules/cursor/EventHandler3DTransformationToCursor.h"

#include "modules/visualization/submodules/cursor/CursorRenderer3D.h"
#include "modules/visualization/submodules/cursor/ModelCursor.h"
#include "shell/core/ModelWatch.h"

void EventHandler3DTransformationToCursor::setModel3DTransformation(Model3DTransformation* model)
{
    // One event covers both matrices, so update() reads them together whichever of the two
    // changed.
    watchModel(this, m_Model, model, {Model3DTransformationEvent::MATRICES_CHANGED});
}

void EventHandler3DTransformationToCursor::update(Model3DTransformation* model, Model3DTransformationEvent event)
{
    if (model == nullptr || event != Model3DTransformationEvent::MATRICES_CHANGED)
        return;
    // The cursor holds the view coordinates the pre-transformation carries
    // the volume into; the volume's projection keeps both in one frustum.
    const glm::mat4 modelView = model->getModelViewMatrixOfPlacedPoints();
    const glm::mat4 projection = model->getProjectionMatrix(true);
    if (m_Renderer != nullptr)
    {
        m_Renderer->setModelViewMatrix(modelView);
        m_Renderer->setProjectionMatrix(projection);
    }
    if (m_ModelCursor != nullptr)
    {
        m_ModelCursor->setModelViewMatrix3D(modelView);
        m_ModelCursor->setProjectionMatrix3D(projection);
    }
}

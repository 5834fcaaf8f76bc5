/*
 * Passes changes of the slice model on to the 2D captions. setModel2DSlice subscribes and records
 * the current slices, and update compares against that record to find the view that moved. A
 * caption may be null, and its view is then skipped.
 */
#include "modules/visualization/submodules/captions/EventHandlerSlice2DToText.h"

#include "renderer/text/TextRenderer2DView.h"
#include "shell/core/ModelWatch.h"

void EventHandlerSlice2DToText::setModel2DSlice(Model2DSlice* model)
{
    // When watchModel returns false or the model is null, the remembered slices stay as they were.
    if (!watchModel(this, m_Model, model, {Model2DSliceEvent::VOXEL_ORDER_CHANGED, Model2DSliceEvent::SLICE_CHANGED}) ||
        model == nullptr)
        return;
    m_LastAxial = m_Model->getAxialSlice(Model2DSlice::VIEW_ORDER);
    m_LastCoronal = m_Model->getCoronalSlice(Model2DSlice::VIEW_ORDER);
    m_LastSagittal = m_Model->getSagittalSlice(Model2DSlice::VIEW_ORDER);
}

void EventHandlerSlice2DToText::update(Model2DSlice* model, Model2DSliceEvent event)
{
    if (model == nullptr)
        return;
    if (event == Model2DSliceEvent::SLICE_CHANGED)
    {
        // The event does not say which view moved, so all three are compared. Going from 10, 20,
        // 30 to 10, 21, 30 sends 21 to the coronal caption only. The new slice is remembered even
        // without a caption.
        auto pass = [](TextRenderer2DView* caption, unsigned int& last, unsigned int slice) {
            if (slice == last)
                return;
            last = slice;
            if (caption != nullptr)
                caption->setCurrentSlice(slice);
        };
        pass(m_Axial, m_LastAxial, model->getAxialSlice(Model2DSlice::VIEW_ORDER));
        pass(m_Coronal, m_LastCoronal, model->getCoronalSlice(Model2DSlice::VIEW_ORDER));
        pass(m_Sagittal, m_LastSagittal, model->getSagittalSlice(Model2DSlice::VIEW_ORDER));
    }
    else if (event == Model2DSliceEvent::VOXEL_ORDER_CHANGED)
    {
        // The event carries no order, so it is read from the model.
        const TextRenderer2DView::TVoxelOrder order =
            model->isRadiological() ? TextRenderer2DView::RADIOLOGICAL : TextRenderer2DView::NEUROLOGICAL;
        for (TextRenderer2DView* caption : {m_Axial, m_Coronal, m_Sagittal})
            if (caption != nullptr)
                caption->setVoxelOrder(order);
    }
}

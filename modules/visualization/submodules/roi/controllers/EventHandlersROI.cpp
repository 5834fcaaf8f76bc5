/*
 * Carries changes of the ROI, DTI, slice and 2D view models over to the ROI drawing passes, the
 * ROI model and the main window. Each handler subscribes through watchModel() in its model setter
 * and reacts in update(); the DTI, slice and view handlers then read the current state from the
 * model they are handed. The renderers and windows they act on are optional and tested before use.
 * The slice handler also remembers the last slices it saw, so that it passes on just the views
 * that moved.
 */
#include "modules/visualization/submodules/roi/controllers/EventHandlersROI.h"

#include "modules/visualization/submodules/roi/drawing/ROIRenderer2D.h"
#include "modules/visualization/submodules/transformation/TransformationViewEvent.h"
#include "renderer/RenderingSurfaceSet.h"
#include "shell/core/StateManager.h"
#include "shell/core/ModelWatch.h"
#include "shell/framework/MainWindow.h"

#include <iostream>

namespace
{
// Each event has its case in EventHandlerROI::update(): the first starts the block, the other four
// end it.
const ModelROISetEvent EDITION_EVENTS[] = {ModelROISetEvent::ROI_EDITION_ON, ModelROISetEvent::ROI_CLOSED,
                                           ModelROISetEvent::ROI_ID_NOT_FOUND, ModelROISetEvent::ROI_REMOVED,
                                           ModelROISetEvent::ROI_LAST_REMOVED};
const ModelDTIEvent DTI_EVENTS[] = {ModelDTIEvent::FIBER_BUNDLE_ADDED, ModelDTIEvent::FIBER_BUNDLE_DELETED,
                                    ModelDTIEvent::FIBER_BUNDLE_EDITION_INDEX};
const Model2DTransformationEvent VIEW_EVENTS[] = {Model2DTransformationEvent::AXIAL_CHANGED,
                                                  Model2DTransformationEvent::CORONAL_CHANGED,
                                                  Model2DTransformationEvent::SAGITTAL_CHANGED};
} // namespace

// ---------------------------------------------------------------- EventHandlerROI

void EventHandlerROI::setModelROI(ModelROI* model)
{
    watchModel(this, m_Model, model, EDITION_EVENTS);
}

void EventHandlerROI::update(ModelROI*, ModelROISetEvent event)
{
    switch (event)
    {
    case ModelROISetEvent::ROI_EDITION_ON:
        // ControllerROIToolTab::createNewROI() switches edition on without looking at the drawing
        // flag, so this event can arrive while free drawing is off. The tabs and the cursor are
        // then left alone.
        if (!m_DrawingActive)
            return;
        if (m_MainWindow != nullptr)
        {
            m_MainWindow->blockToolTabs(true);
            m_MainWindow->blockVisualizationTabs(true);
            m_TabsBlocked = true;
        }
        if (m_StateManager != nullptr && m_StateManager->isActivated("MOVABLE_CURSOR"))
            m_StateManager->activateFeature("LOCKED_CURSOR", -1);
        break;
    case ModelROISetEvent::ROI_CLOSED:
    case ModelROISetEvent::ROI_REMOVED:
    case ModelROISetEvent::ROI_LAST_REMOVED:
    case ModelROISetEvent::ROI_ID_NOT_FOUND:
        std::cout << "EventHandlerROI::update:Ended ROI Event Capture" << std::endl;
        // The flag lets the release happen once per block. If ROI_CLOSED is followed by
        // ROI_REMOVED, the second event finds m_TabsBlocked false and returns, so it cannot lift a
        // block that was set for another reason.
        if (!m_DrawingActive || !m_TabsBlocked)
            return;
        m_TabsBlocked = false;
        if (m_MainWindow != nullptr)
        {
            m_MainWindow->blockToolTabs(false);
            m_MainWindow->blockVisualizationTabs(false);
        }
        if (m_StateManager != nullptr && m_StateManager->isActivated("LOCKED_CURSOR"))
            m_StateManager->deactivateFeature("LOCKED_CURSOR", -1, true);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- EventHandlerDTIToROI

void EventHandlerDTIToROI::setModelDTI(ModelDTI* model)
{
    watchModel(this, m_ModelDTI, model, DTI_EVENTS);
}

void EventHandlerDTIToROI::update(ModelDTI* model, ModelDTIEvent event)
{
    if (model == nullptr)
        return;
    if (event == ModelDTIEvent::FIBER_BUNDLE_EDITION_INDEX || event == ModelDTIEvent::FIBER_BUNDLE_ADDED)
    {
        const int16_t index = model->getCurrentFiberBundleEditionIndex();
        // A negative index means that no bundle is being edited. It is turned into tract -1
        // without asking the model for an id.
        const int tract = index < 0 ? -1 : model->getFiberBundleID(index);
        for (ROIRenderer2D* renderer : {m_Axial, m_Sagittal, m_Coronal})
            if (renderer != nullptr)
                renderer->setCurrentTractID(tract);
        // Redrawn once, after the three passes know the tract, so that no view is drawn with the
        // former one.
        if (m_Surfaces != nullptr)
            m_Surfaces->update2DRendering();
        if (m_ModelROI != nullptr)
            m_ModelROI->setCurrentEditableTractID(tract);
    }
    else if (event == ModelDTIEvent::FIBER_BUNDLE_DELETED)
    {
        std::cout << "ModelDTIEvent::FIBER_BUNDLE_DELETED  " << std::endl;
        if (m_ModelROI == nullptr)
            return;
        // Each region listed for the deleted tract is removed and announced on its own, so three
        // regions give three notifications. The event passed on is the one removeROI() returned,
        // so observers can tell ROI_REMOVED from ROI_LAST_REMOVED.
        for (const std::uint32_t id : m_ModelROI->deletedTract(model->getDeletedFiberBundleID()))
        {
            const ModelROISetEvent removed = m_ModelROI->removeROI(id, true);
            m_ModelROI->notify(removed, nullptr);
        }
    }
}

// ---------------------------------------------------------------- EventHandlerSlice2DToROI

void EventHandlerSlice2DToROI::setModel2DSlice(Model2DSlice* model)
{
    // The slices are recorded only when watchModel() returns true and there is a model to ask.
    // They are the starting point for the comparison in update(); no renderer is told anything
    // here.
    if (!watchModel(this, m_Model, model, {Model2DSliceEvent::SLICE_CHANGED}) || model == nullptr)
        return;
    m_AxialSlice = model->getAxialSlice(Model2DSlice::VIEW_ORDER);
    m_CoronalSlice = model->getCoronalSlice(Model2DSlice::VIEW_ORDER);
    m_SagittalSlice = model->getSagittalSlice(Model2DSlice::VIEW_ORDER);
}

void EventHandlerSlice2DToROI::update(Model2DSlice* model, Model2DSliceEvent event)
{
    if (model == nullptr || event != Model2DSliceEvent::SLICE_CHANGED)
        return;
    const std::uint16_t axial = model->getAxialSlice(Model2DSlice::VIEW_ORDER);
    const std::uint16_t coronal = model->getCoronalSlice(Model2DSlice::VIEW_ORDER);
    const std::uint16_t sagittal = model->getSagittalSlice(Model2DSlice::VIEW_ORDER);
    // Each view is compared separately: a move from axial slice 10 to 11 with the other two
    // unchanged calls m_Axial alone. The stored value changes even when the renderer is null, so a
    // renderer attached later hears of a slice at the next change.
    if (axial != m_AxialSlice)
    {
        m_AxialSlice = axial;
        if (m_Axial != nullptr)
            m_Axial->setCurrentSlice(axial);
    }
    if (coronal != m_CoronalSlice)
    {
        m_CoronalSlice = coronal;
        if (m_Coronal != nullptr)
            m_Coronal->setCurrentSlice(coronal);
    }
    if (sagittal != m_SagittalSlice)
    {
        m_SagittalSlice = sagittal;
        if (m_Sagittal != nullptr)
            m_Sagittal->setCurrentSlice(sagittal);
    }
}

// ---------------------------------------------------------------- EventHandler2DTransformationToROI

void EventHandler2DTransformationToROI::setModel2DTransformation(Model2DTransformation* model)
{
    watchModel(this, m_Model, model, VIEW_EVENTS);
}

void EventHandler2DTransformationToROI::update(Model2DTransformation* model, Model2DTransformationEvent event)
{
    if (model == nullptr)
        return;
    ROIRenderer2D* renderer = nullptr;
    Model2DTransformation::TransformationData* data = nullptr;
    // The helper picks the renderer and the matrices that belong to the changed view. The result
    // is tested first because data is still null until the helper has set it, and a view without a
    // ROI pass is skipped.
    if (!viewOfTransformationEvent(*model, event, m_Axial, m_Coronal, m_Sagittal, renderer, data) || renderer == nullptr)
        return;
    renderer->setModelViewMatrix(data->getModelViewMatrix());
    renderer->setProjectionMatrix(data->getProjectionMatrix());
}

/*
 * Declares four observers that tie ROI drawing to the rest of the visualization: one guards the
 * user interface during a drawing, the others keep the ROI passes on the right bundle, slice and
 * view matrices. In each of them the setter of the observed model makes the subscription, and
 * update() then receives the events. The other setters just store pointers, which these classes do
 * not own.
 */
#pragma once

#include "modules/visualization/submodules/dti/models/ModelDTI.h"
#include "modules/visualization/submodules/roi/model/ModelROI.h"
#include "modules/visualization/submodules/slicing/Model2DSlice.h"
#include "modules/visualization/submodules/transformation/Model2DTransformation.h"
#include "shell/core/ModelObserver.h"
#include "shell/core/ModelWatch.h"

#include <cstdint>

class ControllerROIToolTab;
class MainWindow;
class ROIRenderer2D;
class RenderingSurfaceSet;
class StateManager;

/// Blocks the tabs and locks the cursor while a region is drawn, and undoes
/// both when the drawing ends (closed, dropped or unknown region).
class EventHandlerROI : public ModelObserver<ModelROI, ModelROISetEvent>
{
public:
    EventHandlerROI() = default;
    // Not copyable, because the model setter hands this object's address to watchModel(); a copy
    // would not be the observer that was subscribed. The same holds for the three classes below.
    EventHandlerROI(const EventHandlerROI&) = delete;
    EventHandlerROI& operator=(const EventHandlerROI&) = delete;

    /// Subscribes to the events 17, 4, 12, 9, 10.
    void setModelROI(ModelROI* model);
    void setMainWindow(MainWindow* window) { m_MainWindow = window; }
    void setStateManager(StateManager* manager) { m_StateManager = manager; }
    // Called by ControllerROIToolTab::setRenderingController(). While the flag is false,
    // ROI_EDITION_ON blocks nothing.
    void setActivationFreeDrawROI(bool on) { m_DrawingActive = on; }
    bool isActivationFreeDrawROI() const { return m_DrawingActive; }
    bool areTabsBlocked() const { return m_TabsBlocked; }
    void update(ModelROI* model, ModelROISetEvent event) override;

private:
    ModelWatch<ModelROI, ModelROISetEvent> m_Model;
    MainWindow* m_MainWindow = nullptr;
    StateManager* m_StateManager = nullptr;
    bool m_DrawingActive = false;
    // Set together with the block of the tabs and cleared when update() releases them, so that a
    // release is not repeated.
    bool m_TabsBlocked = false;
};

/// Keeps the ROI passes and the ROI model on the bundle being edited, and
/// removes the regions of a deleted bundle.
class EventHandlerDTIToROI : public ModelObserver<ModelDTI, ModelDTIEvent>
{
public:
    EventHandlerDTIToROI() = default;
    EventHandlerDTIToROI(const EventHandlerDTIToROI&) = delete;
    EventHandlerDTIToROI& operator=(const EventHandlerDTIToROI&) = delete;

    /// Subscribes to the DTI events 6, 7, 5.
    void setModelDTI(ModelDTI* model);
    // Stored as a plain pointer, unlike the DTI model: this handler gives the ROI model orders but
    // does not observe it.
    void setModelROI(ModelROI* model) { m_ModelROI = model; }
    void setControllerROIToolTab(ControllerROIToolTab* controller) { m_Controller = controller; }
    void setRoiRenderer2DAxial(ROIRenderer2D* r) { m_Axial = r; }
    void setRoiRenderer2DSagittal(ROIRenderer2D* r) { m_Sagittal = r; }
    void setRoiRenderer2DCoronal(ROIRenderer2D* r) { m_Coronal = r; }
    void setRenderingSurfaceSet(RenderingSurfaceSet* set) { m_Surfaces = set; }
    void update(ModelDTI* model, ModelDTIEvent event) override;

private:
    // A pass left null is passed over in update(), and the remaining ones still get the new tract.
    ROIRenderer2D* m_Axial = nullptr;
    ROIRenderer2D* m_Sagittal = nullptr;
    ROIRenderer2D* m_Coronal = nullptr;
    RenderingSurfaceSet* m_Surfaces = nullptr;
    ModelROI* m_ModelROI = nullptr;
    ModelWatch<ModelDTI, ModelDTIEvent> m_ModelDTI;
    ControllerROIToolTab* m_Controller = nullptr;
};

/// Gives each ROI pass the slice its view shows.
class EventHandlerSlice2DToROI : public ModelObserver<Model2DSlice, Model2DSliceEvent>
{
public:
    EventHandlerSlice2DToROI() = default;
    EventHandlerSlice2DToROI(const EventHandlerSlice2DToROI&) = delete;
    EventHandlerSlice2DToROI& operator=(const EventHandlerSlice2DToROI&) = delete;

    // Takes the model's current slices as the starting point; update() passes on only what differs
    // from them later.
    void setModel2DSlice(Model2DSlice* model);
    void setRendererAxial(ROIRenderer2D* r) { m_Axial = r; }
    void setRendererCoronal(ROIRenderer2D* r) { m_Coronal = r; }
    void setRendererSagittal(ROIRenderer2D* r) { m_Sagittal = r; }
    void update(Model2DSlice* model, Model2DSliceEvent event) override;

private:
    ModelWatch<Model2DSlice, Model2DSliceEvent> m_Model;
    // The last slices seen for each view, counted in Model2DSlice::VIEW_ORDER. update() compares
    // against these and not against the state of the renderers.
    std::uint16_t m_AxialSlice = 0;
    std::uint16_t m_CoronalSlice = 0;
    std::uint16_t m_SagittalSlice = 0;
    ROIRenderer2D* m_Axial = nullptr;
    ROIRenderer2D* m_Coronal = nullptr;
    ROIRenderer2D* m_Sagittal = nullptr;
};

/// Copies each 2D view's matrices into its ROI pass when the view changes.
class EventHandler2DTransformationToROI : public ModelObserver<Model2DTransformation, Model2DTransformationEvent>
{
public:
    EventHandler2DTransformationToROI() = default;
    EventHandler2DTransformationToROI(const EventHandler2DTransformationToROI&) = delete;
    EventHandler2DTransformationToROI& operator=(const EventHandler2DTransformationToROI&) = delete;

    /// Subscribes to the events 2, 3, 1.
    void setModel2DTransformation(Model2DTransformation* model);
    // Each pass must be given to the setter of its own view. update() picks among the three by the
    // view that changed, so a swapped pair would be drawn with each other's matrices.
    void setRendererROIAxial(ROIRenderer2D* r) { m_Axial = r; }
    void setRendererROICoronal(ROIRenderer2D* r) { m_Coronal = r; }
    void setRendererROISagittal(ROIRenderer2D* r) { m_Sagittal = r; }
    void update(Model2DTransformation* model, Model2DTransformationEvent event) override;

private:
    ModelWatch<Model2DTransformation, Model2DTransformationEvent> m_Model;
    ROIRenderer2D* m_Axial = nullptr;
    ROIRenderer2D* m_Coronal = nullptr;
    ROIRenderer2D* m_Sagittal = nullptr;
};

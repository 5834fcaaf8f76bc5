/*
 * Creates the text passes of the 3D and 2D views and fills the 2D ones from the acquisition and
 * the slice model. initWithAcquisition finds the slice model first, because the captions take
 * their starting values from it, then builds the captions, and last the handler that keeps them
 * current. The members own the passes, while the renderers and the handler get plain pointers.
 */
#include "modules/visualization/submodules/captions/VisSubModuleTextRenderer.h"

#include "acquisitions/model/felnAcquisitionAbstract.h"
#include "modules/visualization/submodules/captions/EventHandlerSlice2DToText.h"
#include "modules/visualization/submodules/slicing/Model2DSlice.h"
#include "modules/visualization/submodules/slicing/submodule/VisSubModule2D3DSlicing.h"
#include "renderer/RenderingSurface.h"
#include "renderer/felnAbstractRender.h"
#include "renderer/text/TextRenderer2DView.h"
#include "renderer/text/TextRenderer3DView.h"
#include "shell/modules/visualization/ViewPassRelease.h"
#include "shell/modules/visualization/VisualizationModule.h"

#include <cstdint>
#include <iostream>

namespace
{
using IntervalGetter = void (Model2DSlice::*)(std::uint16_t&, std::uint16_t&) const;
using SliceGetter = std::uint16_t (Model2DSlice::*)(Model2DSlice::VoxelOrder) const;
} // namespace

VisSubModuleTextRendererBase::VisSubModuleTextRendererBase() : VisualizationSubModule(SUB_MODULE_NAME) {}

VisSubModuleTextRendererBase::~VisSubModuleTextRendererBase()
{
    // The handler points to the 2D captions, so it stops observing the model before they are
    // deleted.
    m_EventHandler.reset();
    deletePassIn(m_Module, VisualizationModule::VIEW_3D, m_Caption3D);
    deletePassIn(m_Module, VisualizationModule::VIEW_AXIAL, m_CaptionAxial);
    deletePassIn(m_Module, VisualizationModule::VIEW_CORONAL, m_CaptionCoronal);
    deletePassIn(m_Module, VisualizationModule::VIEW_SAGITTAL, m_CaptionSagittal);
}

// A null acquisition leaves the caption texts unset, but the captions are still created. spacing
// must hold three values, since indices 0 to 2 are read.
void VisSubModuleTextRendererBase::initWithAcquisition(VisualizationModule* module,
                                                       const felnAcquisitionAbstract* acquisition,
                                                       const double spacing[3])
{
    m_Module = module;
    if (module == nullptr)
        return;
    // A missing slicing sub-module ends as a null model here, and the loop below then falls back
    // to its default values.
    auto* slicing = dynamic_cast<VisSubModule2D3DSlicingBase*>(
        module->getVisSubModule(VisSubModule2D3DSlicingBase::SUB_MODULE_NAME));
    m_Model2DSlice = slicing != nullptr ? slicing->getModel2DSlice() : nullptr;
    if (m_Model2DSlice == nullptr)
        std::cerr << "VisSubModuleTextRenderer::init -->> No slice model: the slice counters stay at 0!" << std::endl;

    if (felnAbstractRender* renderer = module->getRenderer3D())
    {
        m_Caption3D = std::make_unique<TextRenderer3DView>();
        renderer->addSubRenderer(m_Caption3D.get());
    }

    // One row per view, so that a single loop serves all three. caption is a reference to the
    // owning member, which means filling the row fills m_CaptionAxial and its siblings. The
    // getters are member pointers, called on the slice model.
    struct View
    {
        felnAbstractRender* renderer;
        std::unique_ptr<TextRenderer2DView>& caption;
        TextRenderer2DView::TAxis axis;
        IntervalGetter interval;
        SliceGetter slice;
        int spacingAxis;
    };
    // The last value picks the spacing along the axis the view's slices are stacked on: z for
    // axial, y for coronal, x for sagittal. With a spacing of 0.5, 0.6, 2.0 the axial caption gets
    // 2.0 and the sagittal one 0.5.
    View views[3] = {
        {module->getRendererAxial(), m_CaptionAxial, TextRenderer2DView::AXIAL, &Model2DSlice::getAxialInterval,
         &Model2DSlice::getAxialSlice, 2},
        {module->getRendererCoronal(), m_CaptionCoronal, TextRenderer2DView::CORONAL,
         &Model2DSlice::getCoronalInterval, &Model2DSlice::getCoronalSlice, 1},
        {module->getRendererSagittal(), m_CaptionSagittal, TextRenderer2DView::SAGITTAL,
         &Model2DSlice::getSagittalInterval, &Model2DSlice::getSagittalSlice, 0},
    };
    for (View& view : views)
    {
        if (view.renderer == nullptr)
            continue;
        // Used as they are when there is no slice model: slice 0, maximum 0 and radiological
        // order.
        std::uint16_t minimum = 0, maximum = 0, current = 0;
        bool radiological = true;
        if (m_Model2DSlice != nullptr)
        {
            (m_Model2DSlice->*view.interval)(minimum, maximum);
            // The handler compares slices in this same VIEW_ORDER; another order here would let
            // the counter jump at a later event.
            current = (m_Model2DSlice->*view.slice)(Model2DSlice::VIEW_ORDER);
            radiological = m_Model2DSlice->isRadiological();
        }
        view.caption = std::make_unique<TextRenderer2DView>();
        TextRenderer2DView& caption = *view.caption;
        if (acquisition != nullptr)
        {
            caption.setInstitutionName(acquisition->getInstitutionName());
            caption.setManufacturesModel(acquisition->getManufacturesModel());
            caption.setSerieDescription(acquisition->getSeriesDescription());
            caption.setPatientID(acquisition->getPatientID());
            caption.setPatientBirthDate(acquisition->getPatientBirthDate());
            caption.setStudyDescription(acquisition->getStudyDescription());
        }
        caption.setAxis(view.axis);
        // The interval getter delivers both ends, but the caption takes only the upper one.
        caption.setMaxSlice(maximum);
        caption.setPixelSpacing(static_cast<float>(spacing[view.spacingAxis]));
        caption.setCurrentSlice(current);
        caption.setVoxelOrder(radiological ? TextRenderer2DView::RADIOLOGICAL : TextRenderer2DView::NEUROLOGICAL);
        // Added once it is filled, so the renderer never holds a caption without its starting
        // values.
        view.renderer->addSubRenderer(view.caption.get());
    }

    m_EventHandler = std::make_unique<EventHandlerSlice2DToText>();
    // Records the slices the captions were just given, so the first event passes on only real
    // changes. The model may be null here, and so may the captions of absent views.
    m_EventHandler->setModel2DSlice(m_Model2DSlice);
    m_EventHandler->setRendererAxial(m_CaptionAxial.get());
    m_EventHandler->setRendererCoronal(m_CaptionCoronal.get());
    m_EventHandler->setRendererSagittal(m_CaptionSagittal.get());
}

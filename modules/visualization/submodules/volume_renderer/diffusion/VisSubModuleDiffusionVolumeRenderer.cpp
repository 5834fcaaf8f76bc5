/*
 * Turns a diffusion series into a displayed volume by reusing the single-volume steps. Init copies
 * the acquisition's description into a VolumeSource with the first volume's buffer and passes it
 * to initWithVolume, which calls back into createExtraModels, createVolumeEventHandler and
 * createExtraEventHandlers; the DWI controller follows once that has succeeded. Later, when the
 * views are configured, createVolumePass and createSlicePass supply the diffusion passes, and
 * onSlicePassCreated hands the slice passes to the volume handler. The destructor drops handler,
 * panel binding and controller before it gives up the model.
 */
#include "modules/visualization/submodules/volume_renderer/diffusion/VisSubModuleDiffusionVolumeRenderer.h"

#include "acquisitions/model/felnDiffAcquisition.h"
#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"
#include "modules/visualization/submodules/volume_renderer/diffusion/ControllerDiffusionTool.h"
#include "modules/visualization/submodules/volume_renderer/diffusion/DiffusionRaycastingVolumeRenderer3D.h"
#include "modules/visualization/submodules/volume_renderer/diffusion/DiffusionSliceRenderer.h"
#include "modules/visualization/submodules/volume_renderer/diffusion/EventHandlerDiffusion.h"
#include "modules/visualization/submodules/volume_renderer/diffusion/ModelDiffusionUI.h"
#include "modules/visualization/submodules/volume_renderer/diffusion/ToolDiffusion.h"
#include "modules/visualization/submodules/volume_renderer/diffusion/UIFactoryDiffusionRendererQt.h"
#include "shell/framework/MainWindow.h"
#include "shell/modules/visualization/VisualizationModule.h"

#include <iostream>

namespace
{
const char* const TOOL_CLASS = "ToolDiffusion";
} // namespace

struct VisSubModuleDiffusionVolumeRendererBase::OwnedModel
{
    // Shared rather than unique because releaseWhenModuleIsGone takes a std::shared_ptr<void>,
    // which still deletes the object as a ModelDiffusionUI.
    std::shared_ptr<ModelDiffusionUI> diffusion;
};

VisSubModuleDiffusionVolumeRendererBase::VisSubModuleDiffusionVolumeRendererBase() = default;

VisSubModuleDiffusionVolumeRendererBase::~VisSubModuleDiffusionVolumeRendererBase()
{
    // Both observe the DWI model, which stays until the module is gone. The
    // single DWI panel must never be handed this module's controller again.
    m_EventHandlerDiffusion.reset();
    // This body runs before the base destructor, so the module, its window and the volume model
    // can still be reached here.
    VisualizationModule* module = getModule();
    MainWindow* window = module != nullptr ? module->getMainWindow() : nullptr;
    if (m_ControllerDiffusion && window != nullptr)
        if (auto* tool = dynamic_cast<ToolDiffusion*>(window->getToolUniqueWindowFloat(TOOL_CLASS)))
            tool->removeController(module->getVisualizationTab(), m_ControllerDiffusion.get());
    // The panel keeps a plain pointer to the controller, so it is deleted after removeController,
    // not before.
    m_ControllerDiffusion.reset();
    if (m_Model)
        releaseWhenModuleIsGone(std::move(m_Model->diffusion));
}

ModelDiffusionUI* VisSubModuleDiffusionVolumeRendererBase::getModelDiffusionUI() const
{
    return m_Model ? m_Model->diffusion.get() : nullptr;
}

DiffusionVolumeEventHandler* VisSubModuleDiffusionVolumeRendererBase::getEventHandlerDiffusionVolume() const
{
    // The static_cast is valid because createVolumeEventHandler below makes this type, and a null
    // handler stays null.
    return static_cast<DiffusionVolumeEventHandler*>(getEventHandlerVolume());
}

void VisSubModuleDiffusionVolumeRendererBase::initWithDiffusionAcquisition(VisualizationModule* module,
                                                                           felnDiffAcquisition* acquisition)
{
    if (module == nullptr || acquisition == nullptr)
    {
        std::cerr << "VisSubModuleDiffusionVolumeRenderer::init -->> The module has no diffusion acquisition!"
                  << std::endl;
        return;
    }
    // Stored before initWithVolume, because createExtraModels runs inside that call and builds the
    // ModelDiffusionUI from it.
    m_Acquisition = acquisition;
    VolumeSource source;
    for (std::uint16_t axis = 0; axis < 3; ++axis)
    {
        // Axes 0 to 2 are the spatial ones; dimension 3, read below, counts the volumes of the
        // series.
        source.dimensions[axis] = acquisition->getDimensions(axis);
        source.spacing[axis] = acquisition->getPixelSpacing(axis);
    }
    // A series without volumes has no first buffer to show; asking for it
    // would only add the acquisition's own complaint to ours.
    if (acquisition->getDimensions(3) > 0)
    {
        source.voxels = acquisition->getImageBuffer(0);
        source.bufferBytes = acquisition->getImageBufferLength();
    }
    source.bitsAllocated = acquisition->getBitsAllocated();
    source.umin = acquisition->getUmin();
    source.umax = acquisition->getUmax();
    source.rawUmin = acquisition->getRawUmin();
    source.windowCentres = acquisition->getVOILUTWindowCenter();
    source.windowWidths = acquisition->getVOILUTWindowWidth();
    // The controller needs the ModelDiffusionUI, which exists only after initWithVolume has
    // succeeded; a rejected buffer therefore leaves the DWI panel without a binding for this
    // module.
    if (initWithVolume(module, source, "VisSubModuleDiffusionVolumeRenderer"))
        createController();
}

void VisSubModuleDiffusionVolumeRendererBase::createExtraModels(ModelVolume& volume)
{
    // Raw diffusion-weighted volumes hide only the zero background.
    (void)volume.setThreshold(1);
    // The base calls this at the end of createModel, so the threshold set above comes after the
    // base's setThresholdInterval(0, umax) and before a handler is attached.
    m_Model = std::make_unique<OwnedModel>();
    m_Model->diffusion = std::make_shared<ModelDiffusionUI>(m_Acquisition);
}

void VisSubModuleDiffusionVolumeRendererBase::createExtraEventHandlers()
{
    if (m_EventHandlerDiffusion)
        return;
    m_EventHandlerDiffusion = std::make_unique<EventHandlerDiffusion>();
    // Both getters already return the models here, since createModel runs before
    // createEventHandlers.
    m_EventHandlerDiffusion->setModelVolume(getModelVolume());
    m_EventHandlerDiffusion->setModelDiffusion(getModelDiffusionUI());
    m_EventHandlerDiffusion->setRenderingSurfaceSet(getModule()->getRenderingSurfaceSet());
}

void VisSubModuleDiffusionVolumeRendererBase::createController()
{
    // The transfer-function and noise-threshold controllers come with the
    // structural steps. The DWI panel is one dialog of the "Diffusion" menu
    // for the whole application: the first diffusion module creates it, every
    // module binds its own controller to it for its own tab.
    m_ControllerDiffusion = std::make_unique<ControllerDiffusionTool>();
    m_ControllerDiffusion->setModelDiffusionUI(getModelDiffusionUI());
    MainWindow* window = getModule()->getMainWindow();
    if (window == nullptr)
        return;
    // The factory is registered first, since the dialog call names it by the string its
    // constructor passes to UIFactoryQt.
    window->addUIFactory(std::make_unique<UIFactoryDiffusionRendererQt>());
    window->createMenuToolBaseUniqueAddingDialog("Diffusion", "DWI", TOOL_CLASS, "UIFactoryDiffusionRendererQt");
    // A missing panel or one of another type gives null here, and the controller then stays
    // unbound.
    if (auto* tool = dynamic_cast<ToolDiffusion*>(window->getToolUniqueWindowFloat(TOOL_CLASS)))
        tool->setController(getModule()->getVisualizationTab(), m_ControllerDiffusion.get());
}

std::unique_ptr<RaycastingVolumeRenderer3D> VisSubModuleDiffusionVolumeRendererBase::createVolumePass(
    const std::uint16_t dimensions[3], const float scaleFactors[4],
    std::shared_ptr<OpenGLVolumeRenderingResource> resource)
{
    return std::make_unique<DiffusionRaycastingVolumeRenderer3D>(dimensions, scaleFactors, std::move(resource));
}

std::unique_ptr<SliceRenderer> VisSubModuleDiffusionVolumeRendererBase::createSlicePass(
    std::shared_ptr<OpenGLVolumeRenderingResource> resource)
{
    return std::make_unique<DiffusionSliceRenderer>(std::move(resource));
}

std::unique_ptr<EventHandlerVolume> VisSubModuleDiffusionVolumeRendererBase::createVolumeEventHandler()
{
    return std::make_unique<DiffusionVolumeEventHandler>();
}

void VisSubModuleDiffusionVolumeRendererBase::onSlicePassCreated(SliceView view, SliceRenderer* pass)
{
    // The pass comes from createSlicePass above, so its real type is DiffusionSliceRenderer.
    auto* diffusionPass = static_cast<DiffusionSliceRenderer*>(pass);
    // configureSliceView returns early without models, and the handlers are built in the same init
    // as the models, so the handler exists by now.
    DiffusionVolumeEventHandler* handler = getEventHandlerDiffusionVolume();
    switch (view)
    {
    case SliceView::AXIAL:
        handler->setAxialSliceRenderer(diffusionPass);
        break;
    case SliceView::CORONAL:
        handler->setCoronalSliceRenderer(diffusionPass);
        break;
    case SliceView::SAGITTAL:
        handler->setSagittalSliceRenderer(diffusionPass);
        break;
    }
}

/*
 * Builds and owns what is needed to show one 16-bit volume: models, OpenGL resource, event
 * handlers, panel controllers and the four view passes. initWithAcquisition fills a VolumeSource,
 * and initWithVolume checks it and runs the creation steps in a fixed order. The configure methods
 * then add a pass to the renderer of a view, and the surface-created methods send it the state
 * held in the models. Virtual methods for passes, handlers and extra models let a derived
 * sub-module replace parts of this. When the checks fail, m_Models stays empty and the view
 * methods do nothing.
 */
#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleSingleVolumeRenderer.h"

#include "acquisitions/model/felnAcquisition.h"
#include "modules/visualization/submodules/volume_renderer/3d_renderer/RaycastingVolumeRenderer3D.h"
#include "modules/visualization/submodules/volume_renderer/EventHandler2DRendering.h"
#include "modules/visualization/submodules/volume_renderer/EventHandler3DRendering.h"
#include "modules/visualization/submodules/volume_renderer/EventHandlerVolume.h"
#include "modules/visualization/submodules/volume_renderer/Model2DRendering.h"
#include "modules/visualization/submodules/volume_renderer/Model3DRendering.h"
#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"
#include "modules/visualization/submodules/volume_renderer/OpenGLVolumeRenderingResource.h"
#include "modules/visualization/submodules/volume_renderer/SliceRenderer.h"
#include "modules/visualization/submodules/volume_renderer/submodule/UIFactoryVolumeRenderer.h"
#include "modules/visualization/submodules/volume_renderer/threshold/ControllerThresholdTool.h"
#include "modules/visualization/submodules/volume_renderer/threshold/ToolNoiseThreshold3D.h"
#include "modules/visualization/submodules/volume_renderer/transfer_function/ControllerTransferFunctionTool.h"
#include "modules/visualization/submodules/volume_renderer/transfer_function/ToolTransferFunction.h"
#include "modules/visualization/submodules/volume_renderer/transfer_function/ModelTransferFunction.h"
#include "renderer/RenderingSurface.h"
#include "renderer/RenderingSurfaceSet.h"
#include "renderer/felnAbstractRender.h"
#include "shell/framework/MainWindow.h"
#include "shell/modules/visualization/ViewPassRelease.h"
#include "shell/modules/visualization/VisualizationModule.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cstddef>
#include <iostream>

// Kept in one struct so that the destructor can hand the models over to the event loop as one
// piece. Members die in reverse order, so the volume model goes last.
struct VisSubModuleSingleVolumeRendererBase::OwnedModels
{
    std::unique_ptr<ModelVolume> volume;
    std::unique_ptr<ModelTransferFunction> transferFunction;
    std::unique_ptr<Model3DRendering> rendering3D;
    std::unique_ptr<Model2DRendering> rendering2D;
};

namespace
{
// Sub-modules are destroyed in list order, so siblings that come after this
// one may still unsubscribe from the models in their destructors. The module
// is destroyed within one call of the GUI thread; the models go when control
// is back in the event loop. A posted event that is never delivered (the
// application ends first) frees them when it is discarded. Without an
// application object there is no later moment and the models stay allocated.
template <class Models>
void releaseWhenModuleIsGone(std::unique_ptr<Models> models)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!models || application == nullptr)
    {
        (void)models.release();
        return;
    }
    // Capturing a shared_ptr keeps the lambda copyable, which a unique_ptr would not. The local
    // share ends with this function, so the one in the posted lambda decides when the models die.
    std::shared_ptr<Models> shared(std::move(models));
    // Qt::QueuedConnection forces the call through the event queue; a direct call would free the
    // models at once, while sibling sub-modules may still use them.
    QMetaObject::invokeMethod(
        application, [shared]() mutable { shared.reset(); }, Qt::QueuedConnection);
}
} // namespace

// Type-erased entry for derived sub-modules. The shared_ptr<void> remembers the deleter of the
// real type, and the unique_ptr around it fits the template above. Without the leading :: the name
// would find this member again instead of the template.
void VisSubModuleSingleVolumeRendererBase::releaseWhenModuleIsGone(std::shared_ptr<void> object)
{
    ::releaseWhenModuleIsGone(std::make_unique<std::shared_ptr<void>>(std::move(object)));
}

VisSubModuleSingleVolumeRendererBase::VisSubModuleSingleVolumeRendererBase()
    : VisSubModuleBaseVolumeRenderer(SUB_MODULE_NAME)
{
}

VisSubModuleSingleVolumeRendererBase::~VisSubModuleSingleVolumeRendererBase()
{
    // The handlers were given pointers to models and passes, so they go first, while both still
    // exist. The volume handler was also given the OpenGL resource.
    m_EventHandlerVolume.reset();
    m_EventHandler2DRendering.reset();
    m_EventHandler3DRendering.reset();
    removeControllers();

    RenderingSurfaceSet* views = m_Module != nullptr ? m_Module->getRenderingSurfaceSet() : nullptr;
    // Read before the passes are deleted: it records whether at least one of them was initialised
    // and so may have used the textures.
    const bool drawn = (m_VolumeRenderer3D && m_VolumeRenderer3D->isInitialized()) ||
                       (m_SliceRendererAxial && m_SliceRendererAxial->isInitialized()) ||
                       (m_SliceRendererCoronal && m_SliceRendererCoronal->isInitialized()) ||
                       (m_SliceRendererSagittal && m_SliceRendererSagittal->isInitialized());
    deletePassIn(views != nullptr ? views->getRenderingSurface3D() : nullptr, m_VolumeRenderer3D);
    deletePassIn(views != nullptr ? views->getRenderingSurfaceAxial() : nullptr, m_SliceRendererAxial);
    deletePassIn(views != nullptr ? views->getRenderingSurfaceCoronal() : nullptr, m_SliceRendererCoronal);
    deletePassIn(views != nullptr ? views->getRenderingSurfaceSagittal() : nullptr, m_SliceRendererSagittal);

    // The last share of the resource deletes its textures, which every
    // context of the tab shares.
    if (drawn && views != nullptr && m_Resource.use_count() == 1)
        views->getRenderingSurface3D()->setRenderingContext();
    // The handler and passes that were given the resource are gone, so this is normally its last
    // share. That is why the count is tested against 1 after the deletePassIn calls: tested
    // earlier, their shares would still count and the context would not be made current.
    m_Resource.reset();

    ::releaseWhenModuleIsGone(std::move(m_Models));
}

void VisSubModuleSingleVolumeRendererBase::initWithAcquisition(VisualizationModule* module,
                                                               felnAcquisition* acquisition)
{
    // Set before the checks, so that the destructor can reach the module's window and views even
    // after a failed init.
    m_Module = module;
    if (module == nullptr || acquisition == nullptr)
    {
        std::cerr << "VisSubModuleSingleVolumeRenderer::init -->> The module has no structural acquisition!"
                  << std::endl;
        return;
    }
    VolumeSource source;
    for (std::uint16_t axis = 0; axis < 3; ++axis)
    {
        source.dimensions[axis] = acquisition->getDimensions(axis);
        source.spacing[axis] = acquisition->getPixelSpacing(axis);
    }
    source.voxels = acquisition->getImageBuffer();
    source.bufferBytes = acquisition->getImageBufferLength();
    source.bitsAllocated = acquisition->getBitsAllocated();
    source.umin = acquisition->getUmin();
    source.umax = acquisition->getUmax();
    source.rawUmin = acquisition->getRawUmin();
    source.windowCentres = acquisition->getVOILUTWindowCenter();
    source.windowWidths = acquisition->getVOILUTWindowWidth();
    // MONOCHROME1 is the DICOM grey scale whose lowest value is shown white; createModel passes
    // the flag on to setInvertedGrey.
    source.invertedGrey = acquisition->isMonochrome1();
    initWithVolume(module, source, "VisSubModuleSingleVolumeRenderer");
}

bool VisSubModuleSingleVolumeRendererBase::initWithVolume(VisualizationModule* module, const VolumeSource& source,
                                                          const char* className)
{
    m_Module = module;
    if (module == nullptr)
        return false;
    // Starting from a std::size_t keeps the product out of a narrower type. A 256 x 256 x 160
    // volume has 10,485,760 voxels and so needs at least 20,971,520 bytes; a larger buffer is
    // accepted too.
    std::size_t voxels = 1;
    for (std::uint16_t axis = 0; axis < 3; ++axis)
        voxels *= source.dimensions[axis];
    const std::uint16_t bits = source.bitsAllocated;
    // The volume model reads the buffer as x * y * z 16-bit values and scales
    // by 2^bits - 1: anything else would read past the buffer or divide by 0.
    if (voxels == 0 || source.voxels == nullptr || source.bufferBytes < voxels * sizeof(std::uint16_t) || bits == 0 ||
        bits > 16)
    {
        std::cerr << className << "::init -->> The acquisition has no 16-bit voxel buffer of "
                  << source.dimensions[0] << " x " << source.dimensions[1] << " x " << source.dimensions[2]
                  << " voxels (" << source.bufferBytes << " bytes, " << bits << " bits allocated); nothing is shown!"
                  << std::endl;
        return false;
    }
    // The order matters: the resource takes its data from the volume model, the handlers need
    // models and resource, and the controllers need the models.
    createModel(source);
    createOpenGLResource();
    createEventHandlers();
    createControllers();
    return true;
}

void VisSubModuleSingleVolumeRendererBase::createModel(const VolumeSource& source)
{
    m_Models = std::make_unique<OwnedModels>();
    m_Models->volume = std::make_unique<ModelVolume>(source.dimensions, source.spacing);
    m_Models->transferFunction = std::make_unique<ModelTransferFunction>();
    m_Models->transferFunction->setAcquisitionMinMax(source.umin, source.umax);
    ModelVolume& volume = *m_Models->volume;
    // The hub gets its references at once, because other code, such as the diffusion sub-module's
    // createExtraEventHandlers, looks the models up through its getters.
    setModelVolume(&volume);
    setModelTransferFunction(m_Models->transferFunction.get());

    float scaleFactors[4];
    volume.getScaleFactors(scaleFactors);
    m_Models->rendering3D = std::make_unique<Model3DRendering>(scaleFactors, source.dimensions);
    m_Models->rendering3D->setStateManager(m_Module->getStateManager());
    setModel3DRendering(m_Models->rendering3D.get());
    m_Models->rendering2D = std::make_unique<Model2DRendering>(scaleFactors);
    setModel2DRendering(m_Models->rendering2D.get());

    // Nobody observes the model yet: the events of creation are not notified.
    volume.setGrayscaleVolumeData(reinterpret_cast<const std::uint16_t*>(source.voxels), source.bitsAllocated,
                                  source.umax);
    // Starts with the full range 0 .. umax; createExtraModels may set a threshold afterwards, as
    // the diffusion sub-module does with 1.
    volume.setThresholdInterval(0, source.umax);
    // Made here rather than in createOpenGLResource because its texture limit is needed below to
    // size the transfer-function table.
    m_Resource = std::make_shared<OpenGLVolumeRenderingResource>();
    volume.estimateDefaultRanges(source.rawUmin, source.umax, source.windowCentres, source.windowWidths);
    volume.setInvertedGrey(source.invertedGrey);
    const int textureSize = m_Resource->getMax1D2DTextureSize();
    if (printsTextureSize())
        std::cout << "VisSubModuleSingleVolumeRenderer: getMax1D2DTextyureSize() = " << textureSize << std::endl;
    // A quarter of the texture limit: 4096 entries with the usual 16384.
    volume.createDefaultTransferFunctionBuffer(static_cast<std::uint16_t>(textureSize / 4), source.umax);
    // Runs last, so an override finds the finished volume model and can change it before the
    // OpenGL resource takes its data.
    createExtraModels(volume);
}

void VisSubModuleSingleVolumeRendererBase::createOpenGLResource()
{
    // Normally skipped, since createModel has already made the resource to ask for its texture
    // limit.
    if (!m_Resource)
        m_Resource = std::make_shared<OpenGLVolumeRenderingResource>();
    ModelVolume& volume = *m_Models->volume;
    std::uint16_t dimensions[3];
    volume.getDimensions(dimensions);
    m_Resource->setVolumeDimension(dimensions);
    m_Resource->setGrayscaleVolumeData(volume.getMappedGrayscaleVolume());
    // The resource shares the default table with the model.
    m_Resource->setTransferFunctionData(volume.getTransferFunction());
    m_Resource->setSampleInterpolation(OpenGLVolumeRenderingResource::LINEAR);
    volume.setIsVolumeLoadedAsTexture(true);
}

void VisSubModuleSingleVolumeRendererBase::createEventHandlers()
{
    RenderingSurfaceSet* views = m_Module->getRenderingSurfaceSet();
    // An existing handler is kept, so a repeated call does not attach a second one. The passes are
    // missing at this point; configure3DView and configureSliceView hand them in later.
    if (!m_EventHandlerVolume)
    {
        // Virtual, so the diffusion sub-module puts its own handler type here and gets the same
        // wiring.
        m_EventHandlerVolume = createVolumeEventHandler();
        m_EventHandlerVolume->setModelVolume(m_Models->volume.get());
        m_EventHandlerVolume->setRenderingSurfaceSet(views);
        m_EventHandlerVolume->setOpenGLVolumeRenderingResource(m_Resource);
    }
    if (!m_EventHandler2DRendering)
    {
        m_EventHandler2DRendering = std::make_unique<EventHandler2DRendering>();
        m_EventHandler2DRendering->setModel2DRendering(m_Models->rendering2D.get());
        m_EventHandler2DRendering->setRenderingSurfaceSet(views);
    }
    if (!m_EventHandler3DRendering)
    {
        m_EventHandler3DRendering = std::make_unique<EventHandler3DRendering>();
        m_EventHandler3DRendering->setModel3DRendering(m_Models->rendering3D.get());
        m_EventHandler3DRendering->setRenderingSurfaceSet(views);
    }
    createExtraEventHandlers();
}

// Default pass for structural volumes. An override returns a subclass, and configure3DView wires
// it up in the same way. The caller keeps ownership and lends the renderer a plain pointer.
std::unique_ptr<RaycastingVolumeRenderer3D> VisSubModuleSingleVolumeRendererBase::createVolumePass(
    const std::uint16_t dimensions[3], const float scaleFactors[4],
    std::shared_ptr<OpenGLVolumeRenderingResource> resource)
{
    return std::make_unique<RaycastingVolumeRenderer3D>(dimensions, scaleFactors, std::move(resource));
}

std::unique_ptr<SliceRenderer> VisSubModuleSingleVolumeRendererBase::createSlicePass(
    std::shared_ptr<OpenGLVolumeRenderingResource> resource)
{
    return std::make_unique<SliceRenderer>(std::move(resource));
}

std::unique_ptr<EventHandlerVolume> VisSubModuleSingleVolumeRendererBase::createVolumeEventHandler()
{
    return std::make_unique<EventHandlerVolume>();
}

namespace
{
// Used for creating the panels and for finding them again; if the two differed, getTool would not
// find them and the controllers would stay unbound.
const char* const TOOL_TAB = "Exploration";
} // namespace

void VisSubModuleSingleVolumeRendererBase::createControllers()
{
    m_ControllerTransferFunction = std::make_unique<ControllerTransferFunctionTool>();
    m_ControllerTransferFunction->setModelVolume(m_Models->volume.get());
    m_ControllerTransferFunction->setModelTransferFunction(m_Models->transferFunction.get());
    m_ControllerTransferFunction->setRenderingSurfaceSet(m_Module->getRenderingSurfaceSet());
    m_ControllerTransferFunction->setStateManager(m_Module->getStateManager());

    m_ControllerThreshold = std::make_unique<ControllerThresholdTool>();
    m_ControllerThreshold->setModelVolume(m_Models->volume.get());

    // The panels are made once for the whole window and serve every module;
    // each module binds its own controllers to its own tab. Without them the
    // models, passes and handlers work all the same.
    MainWindow* window = m_Module->getMainWindow();
    // The controllers above exist even without a window; they are just not bound to a panel.
    if (window == nullptr)
        return;
    // Registered before createTool, which needs a factory that knows the two tool class names.
    window->addUIFactory(std::make_unique<UIFactoryVolumeRenderer>());
    window->createTool(ControllerTransferFunctionTool::TOOL_CLASS, TOOL_TAB, 0, 1, 1, 1);
    window->createTool(ControllerThresholdTool::TOOL_CLASS, TOOL_TAB, 1, 1, 1, 1);
    VisualizationTab* tab = m_Module->getVisualizationTab();
    if (auto* tool = dynamic_cast<ToolTransferFunction*>(window->getTool(ControllerTransferFunctionTool::TOOL_CLASS, TOOL_TAB)))
        tool->setController(tab, m_ControllerTransferFunction.get());
    if (auto* tool = dynamic_cast<ToolNoiseThreshold3D*>(window->getTool(ControllerThresholdTool::TOOL_CLASS, TOOL_TAB)))
        tool->setController(tab, m_ControllerThreshold.get());
}

void VisSubModuleSingleVolumeRendererBase::removeControllers()
{
    MainWindow* window = m_Module != nullptr ? m_Module->getMainWindow() : nullptr;
    VisualizationTab* tab = m_Module != nullptr ? m_Module->getVisualizationTab() : nullptr;
    if (window != nullptr && m_ControllerTransferFunction)
        if (auto* tool = dynamic_cast<ToolTransferFunction*>(window->getTool(ControllerTransferFunctionTool::TOOL_CLASS, TOOL_TAB)))
            tool->removeController(tab, m_ControllerTransferFunction.get());
    // Deleted after the panel has let go of it, since the panel was given a plain pointer. The
    // second controller follows the same order.
    m_ControllerTransferFunction.reset();
    if (window != nullptr && m_ControllerThreshold)
        if (auto* tool = dynamic_cast<ToolNoiseThreshold3D*>(window->getTool(ControllerThresholdTool::TOOL_CLASS, TOOL_TAB)))
            tool->removeController(tab, m_ControllerThreshold.get());
    m_ControllerThreshold.reset();
}

void VisSubModuleSingleVolumeRendererBase::configure3DView()
{
    felnAbstractRender* renderer = m_Module != nullptr ? m_Module->getRenderer3D() : nullptr;
    // Returns when init failed, the module has no 3D renderer, or the pass exists already; without
    // the last test a repeated call would replace a pass the renderer still refers to.
    if (!m_Models || renderer == nullptr || m_VolumeRenderer3D)
        return;
    std::uint16_t dimensions[3];
    float scaleFactors[4];
    m_Models->volume->getDimensions(dimensions);
    m_Models->volume->getScaleFactors(scaleFactors);
    m_VolumeRenderer3D = createVolumePass(dimensions, scaleFactors, m_Resource);
    setRaycastingVolumeRenderer3D(m_VolumeRenderer3D.get());
    // The renderer gets a plain pointer while m_VolumeRenderer3D keeps ownership, which is why the
    // destructor gives up the pass through deletePassIn with the matching surface.
    renderer->addSubRenderer(m_VolumeRenderer3D.get());
    m_EventHandlerVolume->setRaycastingVolumeRenderer3D(m_VolumeRenderer3D.get());
    m_EventHandler3DRendering->setRaycastingVolumeRenderer3D(m_VolumeRenderer3D.get());
}

void VisSubModuleSingleVolumeRendererBase::configureAxialView()
{
    configureSliceView(SliceView::AXIAL);
}

void VisSubModuleSingleVolumeRendererBase::configureCoronalView()
{
    configureSliceView(SliceView::CORONAL);
}

void VisSubModuleSingleVolumeRendererBase::configureSagittalView()
{
    configureSliceView(SliceView::SAGITTAL);
}

void VisSubModuleSingleVolumeRendererBase::configureSliceView(SliceView view)
{
    if (!m_Models || m_Module == nullptr)
        return;
    felnAbstractRender* renderer = nullptr;
    // Points at the member for the chosen view, so the creation code after the switch is shared by
    // the three views.
    std::unique_ptr<SliceRenderer>* slot = nullptr;
    switch (view)
    {
    case SliceView::AXIAL:
        renderer = m_Module->getRendererAxial();
        slot = &m_SliceRendererAxial;
        break;
    case SliceView::CORONAL:
        renderer = m_Module->getRendererCoronal();
        slot = &m_SliceRendererCoronal;
        break;
    case SliceView::SAGITTAL:
        renderer = m_Module->getRendererSagittal();
        slot = &m_SliceRendererSagittal;
        break;
    }
    if (renderer == nullptr || *slot)
        return;
    *slot = createSlicePass(m_Resource);
    SliceRenderer* pass = slot->get();
    renderer->addSubRenderer(pass);
    switch (view)
    {
    case SliceView::AXIAL:
        setSliceRendererAxial(pass);
        m_EventHandler2DRendering->setAxialSliceRenderer(pass);
        break;
    case SliceView::CORONAL:
        setSliceRendererCoronal(pass);
        m_EventHandler2DRendering->setCoronalSliceRenderer(pass);
        break;
    case SliceView::SAGITTAL:
        setSliceRendererSagittal(pass);
        m_EventHandler2DRendering->setSagittalSliceRenderer(pass);
        break;
    }
    // Called after the base wiring; the diffusion sub-module uses it to give the pass to its
    // volume handler under its own type.
    onSlicePassCreated(view, pass);
}

void VisSubModuleSingleVolumeRendererBase::on3DRenderingSurfaceCreated()
{
    // No pass means init failed or configure3DView has not added one. With a pass, m_Models is set
    // too, which send3DState relies on.
    if (!m_VolumeRenderer3D)
        return;
    if (m_VolumeRenderer3D->isInitialized())
    {
        send3DState();
        return;
    }
    // A view whose renderer was not initialised before its ready call (only
    // views without a GL widget do that): hand the state over once it is.
    std::weak_ptr<char> alive = m_Alive;
    // The listener may run after this object is gone. The weak_ptr has then expired, and the
    // captured this is not touched.
    m_VolumeRenderer3D->addInitializationListener([this, alive]() {
        if (!alive.expired())
            send3DState();
    });
}

void VisSubModuleSingleVolumeRendererBase::send3DState()
{
    float left, right, bottom, top, front, back;
    // The pass starts from the model's current box, threshold and plane highlighting, so changes
    // made before the view was ready are not lost.
    m_Models->rendering3D->getProxyGeometryDim(left, right, bottom, top, front, back);
    m_VolumeRenderer3D->setClippingValues(left, right, bottom, top, front, back);
    m_VolumeRenderer3D->setStateThreshold(m_Models->volume->getThresholdState());
    // The mapped threshold is sent because the resource holds the mapped volume, so both are on
    // the same scale.
    m_VolumeRenderer3D->setNoiseThreshold(m_Models->volume->getMappedThreshold());
    m_VolumeRenderer3D->setHighlightPlanesActivated(m_Models->rendering3D->isHighlightedPlanesActivated());
}

void VisSubModuleSingleVolumeRendererBase::onAxialRenderingSurfaceCreated()
{
    onSliceRenderingSurfaceCreated(SliceView::AXIAL);
}

void VisSubModuleSingleVolumeRendererBase::onCoronalRenderingSurfaceCreated()
{
    onSliceRenderingSurfaceCreated(SliceView::CORONAL);
}

void VisSubModuleSingleVolumeRendererBase::onSagittalRenderingSurfaceCreated()
{
    onSliceRenderingSurfaceCreated(SliceView::SAGITTAL);
}

void VisSubModuleSingleVolumeRendererBase::onSliceRenderingSurfaceCreated(SliceView view)
{
    if (!m_Models)
        return;
    Model2DRendering& model = *m_Models->rendering2D;
    Model2DRendering::SliceData* data = nullptr;
    SliceRenderer* pass = nullptr;
    switch (view)
    {
    case SliceView::AXIAL:
        data = &model.getAxialData();
        pass = m_SliceRendererAxial.get();
        break;
    case SliceView::CORONAL:
        data = &model.getCoronalData();
        pass = m_SliceRendererCoronal.get();
        break;
    case SliceView::SAGITTAL:
        data = &model.getSagittalData();
        pass = m_SliceRendererSagittal.get();
        break;
    }
    if (pass == nullptr)
        return;
    // Four corners of the slice plane, filled in by getPlanePos. Unlike the 3D state, they are
    // handed over without asking whether the pass is initialised.
    glm::vec3 corners[4];
    data->getPlanePos(corners[0], corners[1], corners[2], corners[3]);
    pass->setPlanePos(corners[0], corners[1], corners[2], corners[3]);
}

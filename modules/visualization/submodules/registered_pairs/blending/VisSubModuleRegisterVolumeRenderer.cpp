/*
 * Builds and runs the blended 3D and slice views of a registered pair. initPair() checks the
 * source, then makes the models, takes shares of the two modules' GL resources and creates event
 * handlers and panel controllers. The configure methods later add one pass to each view's renderer
 * and connect it to those handlers and controllers; the surface-created calls then send the
 * models' state to the pass. A null m_Models marks a pair that was turned down, and the later
 * steps then do nothing. Objects refer to one another by plain pointer, so the order of teardown
 * in the destructor matters.
 */
#include "modules/visualization/submodules/registered_pairs/blending/VisSubModuleRegisterVolumeRenderer.h"

#include "modules/visualization/submodules/registered_pairs/blending/ControllerVolumeBlendingTool.h"
#include "modules/visualization/submodules/registered_pairs/blending/DiffusionRegisterSliceRenderer.h"
#include "modules/visualization/submodules/registered_pairs/blending/RegisterRaycastingVolumeRenderer3D.h"
#include "modules/visualization/submodules/registered_pairs/blending/RegisteredDiffusionRaycastingVolumeRenderer3D.h"
#include "modules/visualization/submodules/registered_pairs/blending/ToolVolumeBlending.h"
#include "modules/visualization/submodules/registered_pairs/blending/UIFactoryRegisteredVolumeQt.h"
#include "modules/visualization/submodules/volume_renderer/EventHandler2DRendering.h"
#include "modules/visualization/submodules/volume_renderer/EventHandler3DRendering.h"
#include "modules/visualization/submodules/volume_renderer/Model2DRendering.h"
#include "modules/visualization/submodules/volume_renderer/Model3DRendering.h"
#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"
#include "modules/visualization/submodules/volume_renderer/OpenGLVolumeRenderingResource.h"
#include "modules/visualization/submodules/volume_renderer/diffusion/ControllerDiffusionTool.h"
#include "modules/visualization/submodules/volume_renderer/diffusion/EventHandlerDiffusion.h"
#include "modules/visualization/submodules/volume_renderer/diffusion/EventHandlerDiffusionVolume.h"
#include "modules/visualization/submodules/volume_renderer/diffusion/ModelDiffusionUI.h"
#include "modules/visualization/submodules/volume_renderer/diffusion/ToolDiffusion.h"
#include "modules/visualization/submodules/volume_renderer/diffusion/UIFactoryDiffusionRendererQt.h"
#include "modules/visualization/submodules/volume_renderer/submodule/VisSubModuleSingleVolumeRenderer.h"
#include "renderer/RenderingSurface.h"
#include "renderer/RenderingSurfaceSet.h"
#include "renderer/felnAbstractRender.h"
#include "shell/framework/MainWindow.h"
#include "shell/modules/visualization/ViewPassRelease.h"
#include "shell/modules/visualization/VisualizationModule.h"

#include <iostream>
#include <stdexcept>

using RegisterDiffusionVolumeEventHandler =
    EventHandlerDiffusionVolume<RegisteredDiffusionRaycastingVolumeRenderer3D, DiffusionRegisterSliceRenderer>;

// The models sit in one struct so that the destructor can hand them over as a single object that
// outlives this sub-module. Members are destroyed in reverse order, so the volume model goes last.
struct VisSubModuleRegisterVolumeRendererBase::OwnedModels
{
    std::unique_ptr<ModelVolume> volume;
    std::unique_ptr<Model3DRendering> rendering3D;
    std::unique_ptr<Model2DRendering> rendering2D;
    std::unique_ptr<ModelDiffusionUI> diffusion;
};

namespace
{
const char* const TOOL_TAB = "Exploration";
const char* const DIFFUSION_TOOL = "ToolDiffusion";
constexpr int AXIAL = 0, CORONAL = 1, SAGITTAL = 2;

// Runs a setter of a slice pass that stores its value and then, before the
// pass is initialised, throws: the value reaches the program at initialisation.
template <class Setter>
void keptBeforeInitialization(Setter set)
{
    // Only std::runtime_error is swallowed, the type checkInitialized() throws; anything else
    // still reaches the caller.
    try
    {
        set();
    }
    catch (const std::runtime_error&)
    {
    }
}

RenderingSurface* sliceView(RenderingSurfaceSet* views, int view)
{
    if (views == nullptr)
        return nullptr;
    // Any value other than AXIAL and CORONAL ends up at the sagittal surface, so callers must pass
    // 0 to 2.
    return view == AXIAL     ? views->getRenderingSurfaceAxial()
           : view == CORONAL ? views->getRenderingSurfaceCoronal()
                             : views->getRenderingSurfaceSagittal();
}

// The GL resource of a module's volume sub-module (empty without one).
std::shared_ptr<OpenGLVolumeRenderingResource> volumeResourceOf(VisualizationModule* module)
{
    if (module == nullptr)
        return nullptr;
    // The cast gives null both when the module has no such sub-module and when it has one of
    // another type; the result is an empty pointer in either case.
    auto* volume = dynamic_cast<VisSubModuleSingleVolumeRendererBase*>(
        module->getVisSubModule(VisSubModuleBaseVolumeRenderer::SUB_MODULE_NAME));
    return volume != nullptr ? volume->getOpenGLVolumeRenderingResource() : nullptr;
}
} // namespace

VisSubModuleRegisterVolumeRendererBase::VisSubModuleRegisterVolumeRendererBase(bool diffusion)
    : VisSubModuleBaseVolumeRenderer(SUB_MODULE_NAME), m_Diffusion(diffusion)
{
}

VisSubModuleRegisterVolumeRendererBase::~VisSubModuleRegisterVolumeRendererBase()
{
    // The controllers and handlers hold plain pointers to the passes and models, so they go first,
    // while everything they point to still exists.
    removeControllers();
    m_EventHandlerVolume.reset();
    m_EventHandler2DRendering.reset();
    m_EventHandler3DRendering.reset();
    m_EventHandlerDiffusion.reset();

    RenderingSurfaceSet* views = m_Module != nullptr ? m_Module->getRenderingSurfaceSet() : nullptr;
    // Each pass is released together with the surface it was drawn in, since its GL objects belong
    // to that view. Without a module or surface set the surface argument is null.
    deletePassIn(views != nullptr ? views->getRenderingSurface3D() : nullptr, m_Renderer3D);
    for (int view = AXIAL; view <= SAGITTAL; ++view)
        deletePassIn(sliceView(views, view), m_Slices[view]);

    // A last share deletes its textures, which every context of the window shares.
    const bool lastShare = m_ReferenceResource.use_count() == 1 || m_FloatingResource.use_count() == 1;
    // The passes hold shares of both resources too, so the count can reach 1 only after they are
    // gone. An empty resource counts 0 and asks for no context. When a share here is the last one,
    // a context must be current before the resets below, because they delete the textures.
    if (lastShare && views != nullptr && views->getRenderingSurface3D() != nullptr)
        views->getRenderingSurface3D()->setRenderingContext();
    m_ReferenceResource.reset();
    m_FloatingResource.reset();

    // The models are not destroyed here but passed on as one shared object, to be let go after the
    // module. m_Models is null when initPair() turned the pair down.
    if (m_Models)
        VisSubModuleSingleVolumeRendererBase::releaseWhenModuleIsGone(
            std::shared_ptr<OwnedModels>(std::move(m_Models)));
}

void VisSubModuleRegisterVolumeRendererBase::initPair(VisualizationModule* module, const PairSource& source)
{
    m_Module = module;
    m_Source = source;
    const char* name = m_Diffusion ? "VisSubModuleRegisterDiffusionVolumeRenderer" : "VisSubModuleRegisterVolumeRenderer";
    // Every axis of both volumes needs at least one voxel: floating dimensions of 256, 256, 0 turn
    // the pair down.
    const bool hasGeometry = source.referenceDims[0] > 0 && source.referenceDims[1] > 0 &&
                             source.referenceDims[2] > 0 && source.floatingDims[0] > 0 &&
                             source.floatingDims[1] > 0 && source.floatingDims[2] > 0;
    // A diffusion pair also needs its diffusion source, which createModel() passes to the
    // diffusion model. Returning here leaves m_Models null, which is what the view methods test.
    if (module == nullptr || !hasGeometry || (m_Diffusion && source.diffusion == nullptr))
    {
        std::cerr << name << "::init -->> The pair has no reference and floating acquisitions; nothing is shown!"
                  << std::endl;
        return;
    }
    // The order matters: the event handlers need the models and the reference resource, and the
    // diffusion controller needs the diffusion model.
    createModel();
    createOpenGLResource();
    createEventHandlers();
    createControllers();
}

void VisSubModuleRegisterVolumeRendererBase::createModel()
{
    m_Models = std::make_unique<OwnedModels>();
    if (m_Diffusion)
        m_Models->diffusion = std::make_unique<ModelDiffusionUI>(m_Source.diffusion);
    // The volume model comes before the rendering models because its scale factors, derived from
    // the reference's dimensions and spacing, are what they are built from. The floating volume
    // has no model here.
    m_Models->volume = std::make_unique<ModelVolume>(m_Source.referenceDims, m_Source.referenceSpacing);
    setModelVolume(m_Models->volume.get());
    float scaleFactors[4];
    m_Models->volume->getScaleFactors(scaleFactors);
    m_Models->rendering3D = std::make_unique<Model3DRendering>(scaleFactors, m_Source.referenceDims);
    m_Models->rendering3D->setStateManager(m_Module->getStateManager());
    setModel3DRendering(m_Models->rendering3D.get());
    m_Models->rendering2D = std::make_unique<Model2DRendering>(scaleFactors);
    setModel2DRendering(m_Models->rendering2D.get());
}

void VisSubModuleRegisterVolumeRendererBase::createOpenGLResource()
{
    // Shares of the modules' own resources are taken, so no volume is uploaded twice and the
    // textures stay alive as long as the pair shows them.
    m_ReferenceResource = volumeResourceOf(m_Source.reference);
    m_FloatingResource = volumeResourceOf(m_Source.floating);
    // This is only a warning; the pair is still set up with an empty resource. If both are empty,
    // the message names the reference.
    if (!m_ReferenceResource || !m_FloatingResource)
        std::cerr << "VisSubModuleRegisterVolumeRenderer::createOpenGLResource -->> The "
                  << (!m_ReferenceResource ? "reference" : "floating")
                  << " module shows no volume: its part of the blended views stays empty!" << std::endl;
}

// Creates each handler at most once, as the null tests skip those that exist. The volume handler
// is made for every pair, so configure3DView() uses it without a test; the 2D and 3D handlers of a
// plain pair depend on the module having a matching renderer.
void VisSubModuleRegisterVolumeRendererBase::createEventHandlers()
{
    RenderingSurfaceSet* views = m_Module->getRenderingSurfaceSet();
    if (!m_EventHandlerVolume)
    {
        if (m_Diffusion)
        {
            // This concrete type matters later: configureSliceView() casts back to it to register
            // the diffusion slice passes.
            m_EventHandlerVolume = std::make_unique<RegisterDiffusionVolumeEventHandler>();
            // Data the pair's volume model receives goes into the reference's textures.
            m_EventHandlerVolume->setOpenGLVolumeRenderingResource(m_ReferenceResource);
        }
        else
        {
            m_EventHandlerVolume = std::make_unique<EventHandlerVolume>();
        }
        m_EventHandlerVolume->setModelVolume(m_Models->volume.get());
        m_EventHandlerVolume->setRenderingSurfaceSet(views);
    }
    if (!m_EventHandler2DRendering && (m_Diffusion || m_Module->getRendererAxial() != nullptr ||
                                       m_Module->getRendererCoronal() != nullptr ||
                                       m_Module->getRendererSagittal() != nullptr))
    {
        m_EventHandler2DRendering = std::make_unique<EventHandler2DRendering>();
        m_EventHandler2DRendering->setModel2DRendering(m_Models->rendering2D.get());
        m_EventHandler2DRendering->setRenderingSurfaceSet(views);
    }
    if (!m_EventHandler3DRendering && (m_Diffusion || m_Module->getRenderer3D() != nullptr))
    {
        m_EventHandler3DRendering = std::make_unique<EventHandler3DRendering>();
        m_EventHandler3DRendering->setModel3DRendering(m_Models->rendering3D.get());
        m_EventHandler3DRendering->setRenderingSurfaceSet(views);
    }
    if (m_Diffusion && !m_EventHandlerDiffusion)
    {
        m_EventHandlerDiffusion = std::make_unique<EventHandlerDiffusion>();
        m_EventHandlerDiffusion->setModelVolume(m_Models->volume.get());
        m_EventHandlerDiffusion->setModelDiffusion(m_Models->diffusion.get());
        m_EventHandlerDiffusion->setRenderingSurfaceSet(views);
    }
}

void VisSubModuleRegisterVolumeRendererBase::createControllers()
{
    // Made even without a main window, because the configure and surface-created methods use
    // m_Blending unchecked once m_Models is set.
    m_Blending = std::make_unique<ControllerVolumeBlendingTool>();
    m_Blending->setRenderingSurfaceSet(m_Module->getRenderingSurfaceSet());
    if (m_Diffusion)
    {
        m_ControllerDiffusion = std::make_unique<ControllerDiffusionTool>();
        m_ControllerDiffusion->setModelDiffusionUI(m_Models->diffusion.get());
    }
    MainWindow* window = m_Module->getMainWindow();
    if (window == nullptr)
        return;
    VisualizationTab* tab = m_Module->getVisualizationTab();
    // The factory is added first, so that the window can make the panel when createTool() asks for
    // it.
    window->addUIFactory(std::make_unique<UIFactoryRegisteredVolumeQt>());
    window->createTool(ControllerVolumeBlendingTool::TOOL_CLASS, TOOL_TAB, 0, 7, 2, 1);
    // The panel is shared by the application's tabs, so the controller is registered under this
    // pair's tab. The cast gives null if the window has no such panel, and the pair then works
    // without one.
    if (auto* tool = dynamic_cast<ToolVolumeBlending*>(window->getTool(ControllerVolumeBlendingTool::TOOL_CLASS, TOOL_TAB)))
        tool->setController(tab, m_Blending.get());
    if (m_Diffusion)
    {
        window->addUIFactory(std::make_unique<UIFactoryDiffusionRendererQt>());
        window->createMenuToolBaseUniqueAddingDialog("Diffusion", "DWI", DIFFUSION_TOOL, "UIFactoryDiffusionRendererQt");
        if (auto* tool = dynamic_cast<ToolDiffusion*>(window->getToolUniqueWindowFloat(DIFFUSION_TOOL)))
            tool->setController(tab, m_ControllerDiffusion.get());
    }
}

// Takes the controllers out of the panels before deleting them. The panels belong to the window,
// outlive this sub-module and keep plain pointers, so the reverse order would leave them pointing
// at deleted controllers.
void VisSubModuleRegisterVolumeRendererBase::removeControllers()
{
    MainWindow* window = m_Module != nullptr ? m_Module->getMainWindow() : nullptr;
    VisualizationTab* tab = m_Module != nullptr ? m_Module->getVisualizationTab() : nullptr;
    // Without m_Blending nothing was registered, as for a pair that initPair() turned down.
    if (window != nullptr && m_Blending)
        if (auto* tool = dynamic_cast<ToolVolumeBlending*>(window->getTool(ControllerVolumeBlendingTool::TOOL_CLASS, TOOL_TAB)))
            tool->removeController(tab, m_Blending.get());
    if (window != nullptr && m_ControllerDiffusion)
        if (auto* tool = dynamic_cast<ToolDiffusion*>(window->getToolUniqueWindowFloat(DIFFUSION_TOOL)))
            tool->removeController(tab, m_ControllerDiffusion.get());
    m_Blending.reset();
    m_ControllerDiffusion.reset();
}

ModelDiffusionUI* VisSubModuleRegisterVolumeRendererBase::getModelDiffusionUI() const
{
    return m_Models ? m_Models->diffusion.get() : nullptr;
}

RegisterSliceRenderer* VisSubModuleRegisterVolumeRendererBase::getRegisterSliceRenderer(int view) const
{
    // The range is checked here because the index comes from outside; the result is also null for
    // a view that has not been configured.
    return view >= AXIAL && view <= SAGITTAL ? m_Slices[view].get() : nullptr;
}

void VisSubModuleRegisterVolumeRendererBase::configure3DView()
{
    felnAbstractRender* renderer = m_Module != nullptr ? m_Module->getRenderer3D() : nullptr;
    // A set m_Renderer3D makes a second call harmless: the pass is added to the view's renderer
    // only once.
    if (!m_Models || renderer == nullptr || m_Renderer3D)
        return;
    float scaleFactors[4];
    m_Models->volume->getScaleFactors(scaleFactors);
    // The passes take four components, with the last fixed at 1: a 256 x 256 x 128 volume is
    // passed as 256, 256, 128, 1.
    const std::uint16_t reference[4] = {m_Source.referenceDims[0], m_Source.referenceDims[1],
                                        m_Source.referenceDims[2], 1};
    const std::uint16_t floating[4] = {m_Source.floatingDims[0], m_Source.floatingDims[1], m_Source.floatingDims[2],
                                       1};
    if (m_Diffusion)
        m_Renderer3D = std::make_unique<RegisteredDiffusionRaycastingVolumeRenderer3D>(
            reference, floating, scaleFactors, m_ReferenceResource, m_FloatingResource);
    else
        m_Renderer3D = std::make_unique<RegisterRaycastingVolumeRenderer3D>(reference, floating, scaleFactors,
                                                                            m_ReferenceResource, m_FloatingResource);
    setRaycastingVolumeRenderer3D(m_Renderer3D.get());
    // The view's renderer, the handlers and the blending controller all get a plain pointer;
    // m_Renderer3D stays the owner.
    renderer->addSubRenderer(m_Renderer3D.get());
    m_EventHandlerVolume->setRaycastingVolumeRenderer3D(m_Renderer3D.get());
    // This handler can be null: a plain pair gets one only if the 3D renderer existed when the
    // handlers were created.
    if (m_EventHandler3DRendering)
        m_EventHandler3DRendering->setRaycastingVolumeRenderer3D(m_Renderer3D.get());
    m_Blending->setRenderer3D(m_Renderer3D.get());
}

void VisSubModuleRegisterVolumeRendererBase::configureAxialView()
{
    configureSliceView(AXIAL);
}

void VisSubModuleRegisterVolumeRendererBase::configureCoronalView()
{
    configureSliceView(CORONAL);
}

void VisSubModuleRegisterVolumeRendererBase::configureSagittalView()
{
    configureSliceView(SAGITTAL);
}

// Creates one slice pass and connects it to its view. The view indexes m_Slices unchecked, so it
// must be 0 to 2; the three callers pass the constants. A view that already has a pass is left
// alone.
void VisSubModuleRegisterVolumeRendererBase::configureSliceView(int view)
{
    if (!m_Models || m_Module == nullptr || m_Slices[view])
        return;
    felnAbstractRender* renderer = view == AXIAL     ? m_Module->getRendererAxial()
                                   : view == CORONAL ? m_Module->getRendererCoronal()
                                                     : m_Module->getRendererSagittal();
    if (renderer == nullptr)
        return;
    const float reference[4] = {static_cast<float>(m_Source.referenceDims[0]),
                                static_cast<float>(m_Source.referenceDims[1]),
                                static_cast<float>(m_Source.referenceDims[2]), 1.0f};
    const float floating[4] = {static_cast<float>(m_Source.floatingDims[0]),
                               static_cast<float>(m_Source.floatingDims[1]),
                               static_cast<float>(m_Source.floatingDims[2]), 1.0f};
    // Keeps the derived type at hand, since m_Slices stores only the base type and the diffusion
    // handler is given the derived one.
    DiffusionRegisterSliceRenderer* diffusionPass = nullptr;
    if (m_Diffusion)
    {
        auto pass = std::make_unique<DiffusionRegisterSliceRenderer>(reference, floating, m_ReferenceResource,
                                                                     m_FloatingResource);
        diffusionPass = pass.get();
        m_Slices[view] = std::move(pass);
    }
    else
    {
        m_Slices[view] =
            std::make_unique<RegisterSliceRenderer>(reference, floating, m_ReferenceResource, m_FloatingResource);
    }
    RegisterSliceRenderer* pass = m_Slices[view].get();
    renderer->addSubRenderer(pass);
    // Null for a plain pair, whose handler is an ordinary EventHandlerVolume; the cases below then
    // skip the diffusion registration, and diffusionPass is never passed on.
    auto* diffusionHandler = dynamic_cast<RegisterDiffusionVolumeEventHandler*>(m_EventHandlerVolume.get());
    switch (view)
    {
    case AXIAL:
        setSliceRendererAxial(pass);
        if (m_EventHandler2DRendering)
            m_EventHandler2DRendering->setAxialSliceRenderer(pass);
        m_Blending->setRendererAxial(pass);
        if (diffusionHandler != nullptr)
            diffusionHandler->setAxialSliceRenderer(diffusionPass);
        break;
    case CORONAL:
        setSliceRendererCoronal(pass);
        if (m_EventHandler2DRendering)
            m_EventHandler2DRendering->setCoronalSliceRenderer(pass);
        m_Blending->setRendererCoronal(pass);
        if (diffusionHandler != nullptr)
            diffusionHandler->setCoronalSliceRenderer(diffusionPass);
        break;
    default:
        setSliceRendererSagittal(pass);
        if (m_EventHandler2DRendering)
            m_EventHandler2DRendering->setSagittalSliceRenderer(pass);
        m_Blending->setRendererSagittal(pass);
        if (diffusionHandler != nullptr)
            diffusionHandler->setSagittalSliceRenderer(diffusionPass);
        break;
    }
}

void VisSubModuleRegisterVolumeRendererBase::on3DRenderingSurfaceCreated()
{
    if (!m_Renderer3D)
        return;
    // The 3D setters throw before initialisation and, unlike the slice passes, keep nothing, so
    // the state is sent only once the renderer is ready.
    if (m_Renderer3D->isInitialized())
    {
        send3DState();
        return;
    }
    // A view whose renderer was not initialised before its ready call: hand
    // the state over once it is.
    std::weak_ptr<char> alive = m_Alive;
    m_Renderer3D->addInitializationListener([this, alive]() {
        if (!alive.expired())
            send3DState();
    });
}

// Sends the complete state to the 3D pass in one go: clipping, thresholds, register, highlighted
// planes and blending. It needs an initialised m_Renderer3D, which both callers in
// on3DRenderingSurfaceCreated() ensure.
void VisSubModuleRegisterVolumeRendererBase::send3DState()
{
    float left, right, bottom, top, front, back;
    m_Models->rendering3D->getProxyGeometryDim(left, right, bottom, top, front, back);
    m_Renderer3D->setClippingValues(left, right, bottom, top, front, back);
    if (m_Diffusion)
    {
        m_Renderer3D->setStateThreshold(m_Models->volume->getThresholdState());
        m_Renderer3D->setNoiseThreshold(m_Models->volume->getMappedThreshold());
    }
    // The register is asked for at this moment, so the view starts with the current one. Without a
    // source function the identity is used, which leaves the two volumes unshifted.
    m_Renderer3D->setRegistrationMatrixInv(m_Source.inverseRegister ? m_Source.inverseRegister() : glm::mat4(1.0f));
    m_Renderer3D->setHighlightPlanesActivated(m_Models->rendering3D->isHighlightedPlanesActivated());
    // A blending change made before the view existed is kept by the controller.
    m_Renderer3D->setBlendingFactor(m_ReferenceAlone ? 100.0f : static_cast<float>(m_Blending->getBlendingFactor()));
}

void VisSubModuleRegisterVolumeRendererBase::onAxialRenderingSurfaceCreated()
{
    onSliceRenderingSurfaceCreated(AXIAL);
}

void VisSubModuleRegisterVolumeRendererBase::onCoronalRenderingSurfaceCreated()
{
    onSliceRenderingSurfaceCreated(CORONAL);
}

void VisSubModuleRegisterVolumeRendererBase::onSagittalRenderingSurfaceCreated()
{
    onSliceRenderingSurfaceCreated(SAGITTAL);
}

void VisSubModuleRegisterVolumeRendererBase::onSliceRenderingSurfaceCreated(int view)
{
    // The slot is empty when the view had no renderer at configuration; there is then nothing to
    // set up.
    RegisterSliceRenderer* pass = m_Slices[view].get();
    if (!m_Models || pass == nullptr)
        return;
    Model2DRendering& model = *m_Models->rendering2D;
    Model2DRendering::SliceData& data = view == AXIAL     ? model.getAxialData()
                                        : view == CORONAL ? model.getCoronalData()
                                                          : model.getSagittalData();
    glm::vec3 corners[4];
    data.getPlanePos(corners[0], corners[1], corners[2], corners[3]);
    // The corners come from the 2D model, so the pass starts on the plane the model holds for this
    // view.
    pass->setPlanePos(corners[0], corners[1], corners[2], corners[3]);
    // Before initialisation the slice pass keeps what it is given and says so
    // by an exception; its initialize() uploads what it kept.
    const glm::mat4 inverse = m_Source.inverseRegister ? m_Source.inverseRegister() : glm::mat4(1.0f);
    // Once the reference is shown alone, a view that becomes ready later gets 100 percent too,
    // whatever the controller holds.
    const float percent = m_ReferenceAlone ? 100.0f : static_cast<float>(m_Blending->getBlendingFactor());
    // Each setter has its own wrapper: the first throws after storing its value, and in a shared
    // one that exception would skip the second.
    keptBeforeInitialization([&] { pass->setRegistrationMatrixInv(inverse); });
    keptBeforeInitialization([&] { pass->setBlendingFactor(percent); });
}

// Switches the pair to the reference colour only, for good: nothing here clears m_ReferenceAlone,
// and further calls return at once.
void VisSubModuleRegisterVolumeRendererBase::showReferenceAlone()
{
    if (m_ReferenceAlone || !m_Models)
        return;
    m_ReferenceAlone = true;
    // The controller is cut off from the passes first, so moving the panel's percentage no longer
    // reaches them and cannot bring the floating volume back.
    m_Blending->setRenderer3D(nullptr);
    m_Blending->setRendererAxial(nullptr);
    m_Blending->setRendererCoronal(nullptr);
    m_Blending->setRendererSagittal(nullptr);
    RenderingSurfaceSet* views = m_Module->getRenderingSurfaceSet();
    if (m_Renderer3D && m_Renderer3D->isInitialized())
    {
        // The 3D setter works on its program directly and needs this view's context to be current.
        // The slice passes below need none, as their setter only stores the value for the next
        // draw.
        if (views != nullptr && views->getRenderingSurface3D() != nullptr)
            views->getRenderingSurface3D()->setRenderingContext();
        m_Renderer3D->setBlendingFactor(100.0f);
    }
    for (auto& pass : m_Slices)
    {
        // Uninitialised passes are skipped because the setter would throw.
        if (pass && pass->isInitialized())
            pass->setBlendingFactor(100.0f);
    }
    if (views != nullptr)
    {
        // The redraw is what makes the stored slice factor of 1.0 reach the programs.
        views->update3DRendering();
        views->update2DRendering();
    }
}

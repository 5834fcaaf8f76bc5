/*
 * Connects one module's models, mouse handler and state manager to the shared panel. Tables and
 * control points go down into the volume model, while events of the transfer-function model come
 * up through update() and reach the panel only if getTool() yields one. Windowing can be switched
 * directly through setWindowingState() or by the state manager through
 * handleWindowingTFStateChanged(); both paths meet in m_Windowing, which stops them from calling
 * each other endlessly. Calls that need a model test its pointer first, so the models may be set
 * late or cleared.
 */
#include "modules/visualization/submodules/volume_renderer/transfer_function/ControllerTransferFunctionTool.h"

#include "modules/visualization/submodules/volume_renderer/ModelVolume.h"
#include "modules/visualization/submodules/volume_renderer/felnTFBuffer.h"
#include "modules/visualization/submodules/volume_renderer/transfer_function/ControllerMouseHandlerRendering.h"
#include "modules/visualization/submodules/volume_renderer/transfer_function/ToolTransferFunction.h"
#include "shell/core/EventNotifier.h"
#include "shell/core/ModelWatch.h"
#include "shell/core/StateManager.h"

#include <iostream>
#include <memory>
#include <utility>

namespace
{
using Event = ModelTransferFunctionEvent;
// update() has one case for each of these events; a new one needs both an entry here and a case
// there.
constexpr Event SUBSCRIBED[] = {Event::WINDOWING_DELTA, Event::FILE_LOADED, Event::FILE_SAVED,
                                Event::EQUALIZATION};
} // namespace

ControllerTransferFunctionTool::ControllerTransferFunctionTool()
    : ControllerTool(TOOL_CLASS), m_Handler(std::make_unique<ControllerMouseHandlerRendering>())
{
    m_Handler->setControllerRenderingToolTab(this);
}

ControllerTransferFunctionTool::~ControllerTransferFunctionTool()
{
    // The subscription is given up before the feature it belongs to is removed, in the same order
    // as in setStateManager().
    if (m_StateManager != nullptr)
    {
        m_Subscription.reset();
        m_StateManager->removeFeature(WINDOWING_FEATURE);
    }
    // Released here and not with the members, because the handler holds a pointer to this
    // controller and must go while the controller's own members still exist.
    m_Handler.reset();
}

void ControllerTransferFunctionTool::setModelVolume(ModelVolume* model)
{
    m_ModelVolume = model;
    m_Handler->setModelVolume(model);
}

void ControllerTransferFunctionTool::setModelTransferFunction(ModelTransferFunction* model)
{
    watchModel(this, m_ModelTransferFunction, model, SUBSCRIBED);
    // The handler gets the same pointer that is watched above, so the motion it writes into the
    // model comes back here as WINDOWING_DELTA.
    m_Handler->setModelTransferFunction(model);
}

void ControllerTransferFunctionTool::setRenderingSurfaceSet(RenderingSurfaceSet* views)
{
    m_Views = views;
    m_Handler->setRenderingSurfaceSet(views);
}

void ControllerTransferFunctionTool::subscribeToFeature()
{
    m_Subscription = StateManager::Subscription(
        *m_StateManager, WINDOWING_FEATURE, CREATE_SLOT(this, &ControllerTransferFunctionTool::handleWindowingTFStateChanged));
}

void ControllerTransferFunctionTool::setStateManager(StateManager* manager)
{
    // Setting the same manager again must not pass through the removal below, which would drop the
    // feature together with its current state.
    if (manager == m_StateManager)
        return;
    if (m_StateManager != nullptr)
    {
        m_Subscription.reset();
        m_StateManager->removeFeature(WINDOWING_FEATURE);
    }
    m_StateManager = manager;
    if (m_StateManager == nullptr)
        return;
    // If the feature is already registered, only the callback is added, and m_Windowing copies the
    // current activation because later state changes are compared with it.
    if (m_StateManager->isAdded(WINDOWING_FEATURE))
    {
        subscribeToFeature();
        m_Windowing = m_StateManager->isActivated(WINDOWING_FEATURE);
        return;
    }
    m_StateManager->addStateWithRestrictions(WINDOWING_FEATURE,
                                             {"2D_TRANSFORMATION", "MULTIPLANAR", "ROI", "MOVABLE_CURSOR"});
    subscribeToFeature();
}

void ControllerTransferFunctionTool::update(ModelTransferFunction* model, ModelTransferFunctionEvent event)
{
    // Null when no tool is set or the tool is of another class; the event is then dropped, not
    // stored for later.
    auto* tool = dynamic_cast<ToolTransferFunction*>(getTool());
    switch (event)
    {
    case Event::WINDOWING_DELTA:
        if (tool != nullptr)
            tool->updateWindowing();
        break;
    case Event::FILE_LOADED:
        if (tool != nullptr)
            tool->loadFileTF(model->filePathTFLoaded());
        break;
    case Event::FILE_SAVED:
        if (tool != nullptr)
            tool->saveFileTF(model->filePathTFSaved());
        break;
    case Event::EQUALIZATION:
        std::cout << "virtual void ControllerTransferFunctionTool::update(ModelTransferFunction*, "
                     "ModelTransferFunctionEvent)EQUALIZE_CHANGED: "
                  << static_cast<int>(event) << std::endl;
        if (tool != nullptr)
            tool->updateEqualized(model->equalizated());
        break;
    }
}

void ControllerTransferFunctionTool::updateTransferFunctionTexture(std::unique_ptr<unsigned char[]> table,
                                                                   unsigned int entries)
{
    // The table is owned by the argument, so this early return frees it.
    if (m_ModelVolume == nullptr)
        return;
    // The table must hold four bytes per entry, in RGBA order. The count is narrowed to 16 bits,
    // so it must not exceed 65535: 4096 passes unchanged, while 65536 would become 0.
    auto buffer = std::make_shared<felnTFBuffer>(std::move(table), static_cast<std::uint16_t>(entries),
                                                 felnTFBuffer::TF_FORMAT_RGBA_UBYTE);
    const ModelVolumeEvent changed = m_ModelVolume->setTransferFunction(std::move(buffer));
    m_ModelVolume->notify(changed, nullptr);
}

void ControllerTransferFunctionTool::updateTransferFunctionPoints(std::vector<float> red, std::vector<float> green,
                                                                  std::vector<float> blue, std::vector<float> alpha)
{
    if (m_ModelVolume != nullptr)
        m_ModelVolume->setTransferFunctionPoints(std::move(red), std::move(green), std::move(blue), std::move(alpha));
}

void ControllerTransferFunctionTool::getTransferFunctionPoints(std::vector<float>& red, std::vector<float>& green,
                                                               std::vector<float>& blue,
                                                               std::vector<float>& alpha) const
{
    if (m_ModelVolume != nullptr)
        m_ModelVolume->getTransferFunctionPoints(red, green, blue, alpha);
}

std::vector<float> ControllerTransferFunctionTool::getDefaultTransferFunctionPoints() const
{
    return m_ModelVolume != nullptr ? m_ModelVolume->getDefaultTransferFunctionPoints() : std::vector<float>();
}

// Without a model the arguments keep their values, here and in the three getters below, so callers
// should initialise them.
void ControllerTransferFunctionTool::getWindowingDelta(int& dx, int& dy) const
{
    if (m_ModelTransferFunction != nullptr)
        m_ModelTransferFunction->getWindowingDelta(dx, dy);
}

void ControllerTransferFunctionTool::getAcquisitionMinMax(int& minimum, int& maximum) const
{
    if (m_ModelTransferFunction != nullptr)
        m_ModelTransferFunction->getAcquisitionMinMax(minimum, maximum);
}

void ControllerTransferFunctionTool::getWindowingSteps(int& centreStep, int& widthStep) const
{
    if (m_ModelTransferFunction != nullptr)
        m_ModelTransferFunction->getWindowingSteps(centreStep, widthStep);
}

void ControllerTransferFunctionTool::getWindowingFunction(int& centre, int& width) const
{
    if (m_ModelTransferFunction != nullptr)
        m_ModelTransferFunction->getWindowingFunction(centre, width);
}

void ControllerTransferFunctionTool::updateWindowingFunction(int centre, int width)
{
    if (m_ModelTransferFunction != nullptr)
        m_ModelTransferFunction->updateWindowingFunction(centre, width);
}

// Only the maximum counts, since the ramp divides by it: a range of -1000 to 0 is refused, and
// -1000 to 500 is accepted.
bool ControllerTransferFunctionTool::isWindowingPossible() const
{
    if (m_ModelTransferFunction == nullptr)
        return false;
    int minimum = 0;
    int maximum = 0;
    m_ModelTransferFunction->getAcquisitionMinMax(minimum, maximum);
    return maximum > 0;
}

void ControllerTransferFunctionTool::setWindowingState(bool on)
{
    // A refused request carries on as a switch-off instead of returning, so that a feature already
    // activated in the manager is deactivated again and the handler is detached.
    if (on && !isWindowingPossible())
    {
        std::cout << "ControllerTransferFunctionTool::setWindowingState -->> The acquisition's maximum is 0: "
                     "windowing stays off!"
                  << std::endl;
        on = false;
    }
    // Stored before the manager is called: a state change reported during that call then finds the
    // flag already equal and does not come back into this method.
    m_Windowing = on;
    m_Handler->setStateWindowing(on);
    if (m_StateManager == nullptr)
        return;
    if (on)
        m_StateManager->activateFeature(WINDOWING_FEATURE, m_Subscription.id());
    else
        m_StateManager->deactivateFeature(WINDOWING_FEATURE, m_Subscription.id(), true);
}

void ControllerTransferFunctionTool::handleWindowingTFStateChanged(std::string, FeatureState state)
{
    // Acts only when the manager's state differs from the flag, so the echo of our own switch ends
    // here. The panel is refreshed in either case.
    if (state == FeatureState::ACTIVATED && !m_Windowing)
        setWindowingState(true);
    else if (state == FeatureState::DEACTIVATED && m_Windowing)
        setWindowingState(false);
    if (auto* tool = dynamic_cast<ToolTransferFunction*>(getTool()))
        tool->updateTransferFunction();
}

void ControllerTransferFunctionTool::useIntensityMap(ModelVolumeEvent (ModelVolume::*use)())
{
    if (m_ModelVolume == nullptr)
        return;
    const ModelVolumeEvent changed = (m_ModelVolume->*use)();
    // Choosing the map already in use yields NOTHING_CHANGED, which spares the observers a
    // needless update.
    if (changed != ModelVolumeEvent::NOTHING_CHANGED)
        m_ModelVolume->notify(changed, nullptr);
}

void ControllerTransferFunctionTool::useNormalizedVolume()
{
    useIntensityMap(&ModelVolume::useNormalizedVolume);
}

void ControllerTransferFunctionTool::useEqualizedVolume()
{
    useIntensityMap(&ModelVolume::useEqualizedVolume);
}

bool ControllerTransferFunctionTool::equalizated() const
{
    return m_ModelTransferFunction != nullptr && m_ModelTransferFunction->equalizated();
}

void ControllerTransferFunctionTool::setEqualizated(bool equalized)
{
    // The comparison also ends a possible loop: the model is changed before it notifies, so a
    // receiver that writes the same value back during the notification returns here.
    if (m_ModelTransferFunction == nullptr || m_ModelTransferFunction->equalizated() == equalized)
        return;
    const ModelTransferFunctionEvent changed = m_ModelTransferFunction->setEqualizated(equalized);
    m_ModelTransferFunction->notify(changed, nullptr);
}

void ControllerTransferFunctionTool::setFilePathLoaded(std::string path)
{
    if (m_ModelTransferFunction != nullptr)
        m_ModelTransferFunction->setFilePathTFLoaded(path);
}

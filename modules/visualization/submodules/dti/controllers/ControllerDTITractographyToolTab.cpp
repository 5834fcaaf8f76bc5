/*
 * Carries tractography commands from the panel to ModelDTI and answers questions about bundles and
 * tracking parameters. Tracking, parameter changes and deletion go through inContext, which makes
 * the 3D view's context current, runs the operation and notifies the observers; adding, selecting,
 * showing and renaming bundles change the model and notify without touching the context. Model
 * events return through update, which refreshes the tool. Without a model, commands do nothing and
 * queries give a neutral answer or leave their output arguments alone.
 */
#include "modules/visualization/submodules/dti/controllers/ControllerDTITractographyToolTab.h"

#include "modules/visualization/submodules/dti/controllers/ToolTractography.h"
#include "renderer/RenderingSurface.h"
#include "renderer/RenderingSurfaceSet.h"
#include "shell/core/ModelWatch.h"

namespace
{
// Each event here has a case in update(); one added to the switch alone would not be subscribed
// to.
const ModelDTIEvent kTractographySubscribed[] = {ModelDTIEvent::TENSOR_FIELD_COMPUTED, ModelDTIEvent::FIBER_BUNDLE_EDITION_INDEX,
                                     ModelDTIEvent::FIBER_BUNDLE_TRACKED, ModelDTIEvent::FIBER_BUNDLE_OUTDATED,
                                     ModelDTIEvent::FIBER_BUNDLE_ADDED};
} // namespace

ControllerDTITractographyToolTab::ControllerDTITractographyToolTab() : ControllerTool(TOOL_CLASS_NAME) {}

void ControllerDTITractographyToolTab::setModelDTI(ModelDTI* model)
{
    if (!watchModel(this, m_model, model, kTractographySubscribed) || model == nullptr)
        return;
    // The field may have been computed before this subscription, in which case its event was
    // missed and the flag has to be set here.
    if (m_model->isDTIComputed())
        m_tractographyEnabled = true;
}

void ControllerDTITractographyToolTab::update(ModelDTI*, ModelDTIEvent event)
{
    // Recorded before the tool is looked up, so the flag is set even when there is no tool to
    // refresh.
    if (event == ModelDTIEvent::TENSOR_FIELD_COMPUTED)
        m_tractographyEnabled = true;
    auto* tool = dynamic_cast<ToolTractography*>(getTool());
    if (tool == nullptr)
        return;
    switch (event)
    {
    case ModelDTIEvent::TENSOR_FIELD_COMPUTED:
        tool->updateComponents();
        break;
    case ModelDTIEvent::FIBER_BUNDLE_TRACKED:
    case ModelDTIEvent::FIBER_BUNDLE_EDITION_INDEX:
    case ModelDTIEvent::FIBER_BUNDLE_ADDED:
    case ModelDTIEvent::FIBER_BUNDLE_OUTDATED:
        tool->updateTractography();
        break;
    default:
        break;
    }
}

// The model is checked first, so operations can take it by reference. A missing 3D view does not
// stop the operation; it then runs in whatever context is current.
template <class Operation>
void ControllerDTITractographyToolTab::inContext(Operation operation)
{
    if (m_model == nullptr)
        return;
    if (m_views != nullptr && m_views->getRenderingSurface3D() != nullptr)
        m_views->getRenderingSurface3D()->setRenderingContext();
    operation(*m_model);
    // Comes last so that observers read the model after the change.
    m_model->notify(this);
}

void ControllerDTITractographyToolTab::computeGlobalTractography()
{
    // Fiber buffers belong to the context they were made in, so tracking has to run with the 3D
    // view's context current.
    inContext([](ModelDTI& m) { m.computeGlobalTractography(); });
}

void ControllerDTITractographyToolTab::computeTractographyFromROIs()
{
    inContext([](ModelDTI& m) { m.computeTractographyFromROIs(); });
}

void ControllerDTITractographyToolTab::setFiberLengthMin(uint32_t steps)
{
    inContext([steps](ModelDTI& m) { m.setFiberLengthMin(steps); });
}

void ControllerDTITractographyToolTab::setFiberLengthMax(uint32_t steps)
{
    inContext([steps](ModelDTI& m) { m.setFiberLengthMax(steps); });
}

void ControllerDTITractographyToolTab::setStoppingCriteriaAngle(uint16_t degrees)
{
    inContext([degrees](ModelDTI& m) { m.setStoppingCriterionAngle(degrees); });
}

void ControllerDTITractographyToolTab::setStoppingCriteriaFA(float fa)
{
    inContext([fa](ModelDTI& m) { m.setStoppingCriterionFA(fa); });
}

void ControllerDTITractographyToolTab::setSeedCreationParameters(float fa)
{
    inContext([fa](ModelDTI& m) { m.setSeedCreationFA(fa); });
}

void ControllerDTITractographyToolTab::setWpunctParameter(float wpunct)
{
    inContext([wpunct](ModelDTI& m) { m.setWpunct(wpunct); });
}

void ControllerDTITractographyToolTab::setROIPlaneAngle(float degrees)
{
    inContext([degrees](ModelDTI& m) { m.setROIPlaneAngle(degrees); });
}

void ControllerDTITractographyToolTab::setActivatedROIPlaneFilter(bool on)
{
    // The switch is handed to the model as a number, 1 for on and 0 for off.
    inContext([on](ModelDTI& m) { m.setActivatedROIPlaneFilter(on ? 1.0f : 0.0f); });
}

// Does not set the context, unlike deletion, which may release fiber buffers.
void ControllerDTITractographyToolTab::addFiberBundle(bool visible, std::string name, bool makeCurrent)
{
    if (m_model == nullptr)
        return;
    m_model->addFiberBundle(visible, std::move(name), makeCurrent);
    m_model->notify(nullptr);
}

void ControllerDTITractographyToolTab::setCurrentFiberBundleEditinIndex(int16_t position)
{
    if (m_model == nullptr)
        return;
    // The position goes on unchecked; what happens to one out of range is up to the model.
    m_model->setCurrentFiberBundleEditionIndex(position);
    m_model->notify(nullptr);
}

void ControllerDTITractographyToolTab::setFiberBundleVisible(int16_t position, bool visible)
{
    if (m_model == nullptr)
        return;
    m_model->setFiberBundleVisible(position, visible);
    m_model->notify(nullptr);
}

void ControllerDTITractographyToolTab::deleteFiberBundle(uint16_t position)
{
    // The bundle's fibers may go with it: their buffers are released in the
    // context they were made in.
    inContext([position](ModelDTI& m) { m.deleteFiberBundleByIndex(static_cast<int16_t>(position)); });
}

void ControllerDTITractographyToolTab::setFiberBundleName(int16_t position, std::string name)
{
    if (m_model == nullptr)
        return;
    m_model->setFiberBundleName(position, std::move(name));
    m_model->notify(this);
}

void ControllerDTITractographyToolTab::getTrackingParameters(uint32_t& minLength, uint32_t& maxLength,
                                                             uint16_t& angle, float& stoppingFA, float& seedFA,
                                                             float& wpunct) const
{
    // Without a model nothing is written, so the caller's starting values remain and must be set
    // beforehand.
    if (m_model != nullptr)
        m_model->getCurrentTrackingParameters(minLength, maxLength, angle, stoppingFA, seedFA, wpunct);
}

void ControllerDTITractographyToolTab::getROIPlaneFilterParameters(bool& on, int& angle) const
{
    if (m_model != nullptr)
        m_model->getROIPlaneFilterParameters(on, angle);
}

int16_t ControllerDTITractographyToolTab::getCurrentFiberBundleEditinIndex() const
{
    // Without a model the answer is -1, which is not a valid list position.
    return m_model != nullptr ? m_model->getCurrentFiberBundleEditionIndex() : -1;
}

bool ControllerDTITractographyToolTab::isFiberBundleVisible(int16_t position) const
{
    return m_model != nullptr && m_model->isFiberBundleVisible(position);
}

bool ControllerDTITractographyToolTab::isFiberBundleReconstructed(int16_t position) const
{
    return m_model != nullptr && m_model->isFiberBundleReconstructed(position);
}

uint16_t ControllerDTITractographyToolTab::getFiberBundlesCount() const
{
    // A count of 0 without a model lets a loop over the positions end at once.
    return m_model != nullptr ? m_model->getFiberBundleCount() : 0;
}

std::string ControllerDTITractographyToolTab::getFiberBundleName(int16_t position) const
{
    return m_model != nullptr ? m_model->getFiberBundleName(position) : std::string();
}

int16_t ControllerDTITractographyToolTab::getFiberBundleID(int16_t position) const
{
    // The argument is the bundle's place in the list, which is not the same thing as the ID
    // returned.
    return m_model != nullptr ? m_model->getFiberBundleID(position) : -1;
}

void ControllerDTITractographyToolTab::getFiberBundleTrackingParameters(int16_t position, uint32_t& minLength,
                                                                        uint32_t& maxLength, uint16_t& angle,
                                                                        float& stoppingFA, float& seedFA,
                                                                        float& wpunct) const
{
    // Reads the parameters of the bundle at this position, whereas getTrackingParameters asks for
    // the current ones.
    if (m_model != nullptr)
        m_model->getFiberBundleTrackingParameters(position, minLength, maxLength, angle, stoppingFA, seedFA, wpunct);
}

bool ControllerDTITractographyToolTab::isFiberBundleUpdated(uint16_t position) const
{
    // True without a model, unlike the other yes-or-no queries here, which then give false: no
    // bundle is reported as out of date when there is none.
    return m_model == nullptr || m_model->isFiberBundleUpdated(position);
}

// Neither this nor the automatic switch below notifies observers or sets the context; a caller
// that needs a refresh has to see to it.
void ControllerDTITractographyToolTab::enableROIBasedFiberTracking(bool on)
{
    if (m_model != nullptr)
        m_model->enableROIBasedFiberTracking(on);
}

void ControllerDTITractographyToolTab::setAutomaticROIFiberTrackingEnabled(bool on)
{
    if (m_model != nullptr)
        m_model->setAutomaticFiberTrackingEnabled(on);
}

bool ControllerDTITractographyToolTab::isAutomaticROIFiberTrackingEnabled() const
{
    return m_model != nullptr && m_model->isAutomaticFiberTrackingEnabled();
}

std::string ControllerDTITractographyToolTab::getLastTrackingError() const
{
    // Without a model the text is empty, as is the note below.
    return m_model != nullptr ? m_model->getLastTrackingError() : std::string();
}

std::string ControllerDTITractographyToolTab::getLastTrackingNote() const
{
    return m_model != nullptr ? m_model->getLastTrackingNote() : std::string();
}

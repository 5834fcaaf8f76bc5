/*
 * Keeps a six-sided clipping box over a voxel volume, with the on/off state of its feature.
 * Setters clamp a position to its axis interval, push the opposite side along when the two would
 * cross, and queue events for the caller to deliver; a change coming from the StateManager is
 * notified at once instead. Left/right and bottom/top are stored in the frame of m_Orientation, so
 * which side holds the larger number depends on it, and the getters convert to the frame asked
 * for. The intervals must be set before resetClipping, which copies them into the positions.
 */
#include "modules/visualization/submodules/slicing/Model3DClipping.h"

#include "shell/core/StateManager.h"

#include <iostream>

Model3DClipping::Model3DClipping()
{
    resetClipping();
}

void Model3DClipping::warnIfNotifying(const char* operation) const
{
    if (isNotifying())
        std::cerr << "Model3DClipping::" << operation << " -->> A notification is in progress!" << std::endl;
}

std::uint16_t Model3DClipping::clamp(std::uint16_t value, const std::uint16_t interval[2])
{
    return value < interval[0] ? interval[0] : (value > interval[1] ? interval[1] : value);
}

// STORED falls in with VOLUME and RADIOLOGICAL here, so inFrameX has to test for it before asking.
bool Model3DClipping::sameXSense(Orientation a, Orientation b)
{
    const auto sense = [](Orientation o) { return o == NEUROLOGICAL ? 1 : 0; };
    return sense(a) == sense(b);
}

bool Model3DClipping::sameYSense(Orientation a, Orientation b)
{
    const auto sense = [](Orientation o) { return o == VOLUME ? 0 : 1; };
    return sense(a) == sense(b);
}

// Mirrors as max + 1 - stored, which maps the interval onto itself when its minimum is 1: with 1
// to 10, stored 3 becomes 8, and 8 becomes 3 again.
std::uint16_t Model3DClipping::inFrameX(std::uint16_t stored, Orientation orientation) const
{
    if (orientation == STORED || sameXSense(orientation, m_Orientation))
        return stored;
    return static_cast<std::uint16_t>(m_LeftRightInterval[1] + 1 - stored);
}

std::uint16_t Model3DClipping::inFrameY(std::uint16_t stored, Orientation orientation) const
{
    if (orientation == STORED || sameYSense(orientation, m_Orientation))
        return stored;
    return static_cast<std::uint16_t>(m_BottomTopInterval[1] + 1 - stored);
}

void Model3DClipping::setStateManager(StateManager* manager)
{
    if (manager == nullptr || manager == m_StateManager)
        return;
    if (m_StateManager != nullptr)
    {
        // The callback captures this and belongs to the old manager, so the subscription ends
        // before the feature is removed and the pointer replaced.
        m_Subscription.reset();
        m_StateManager->removeFeature(FEATURE);
    }
    m_StateManager = manager;
    const bool added = manager->addStateWithRestrictions(FEATURE, {"2DSLICE_TO_3DCLIPPING_SYNC", "2D_SLICE", "MULTIPLANAR"});
    m_Subscription = StateManager::Subscription(*manager, FEATURE, [this](std::string name, FeatureState state) {
        handle3DClippingStateChanged(std::move(name), state);
    });
    // When the manager did not add the feature, m_Activated follows the state the manager reports;
    // no event is queued.
    if (!added)
        m_Activated = manager->isActivated(FEATURE);
}

// The interval setters neither move the positions nor queue an event, so a position can lie
// outside until it is set again or resetClipping runs.
void Model3DClipping::setLeftRightInterval(std::uint16_t min, std::uint16_t max)
{
    m_LeftRightInterval[0] = min;
    m_LeftRightInterval[1] = max;
}

void Model3DClipping::setBottomTopInterval(std::uint16_t min, std::uint16_t max)
{
    m_BottomTopInterval[0] = min;
    m_BottomTopInterval[1] = max;
}

void Model3DClipping::setBackFrontInterval(std::uint16_t min, std::uint16_t max)
{
    m_BackFrontInterval[0] = min;
    m_BackFrontInterval[1] = max;
}

void Model3DClipping::getLeftRightInterval(std::uint16_t& min, std::uint16_t& max) const
{
    min = m_LeftRightInterval[0];
    max = m_LeftRightInterval[1];
}

void Model3DClipping::getBottomTopInterval(std::uint16_t& min, std::uint16_t& max) const
{
    min = m_BottomTopInterval[0];
    max = m_BottomTopInterval[1];
}

void Model3DClipping::getBackFrontInterval(std::uint16_t& min, std::uint16_t& max) const
{
    min = m_BackFrontInterval[0];
    max = m_BackFrontInterval[1];
}

void Model3DClipping::resetClipping()
{
    warnIfNotifying("resetClipping");
    const std::uint16_t* x = m_LeftRightInterval;
    const std::uint16_t* y = m_BottomTopInterval;
    // With x 1 to 10 and y 1 to 20, RADIOLOGICAL gives left 1, right 10, bottom 20, top 1;
    // NEUROLOGICAL gives left 10, right 1, bottom 20, top 1.
    switch (m_Orientation)
    {
    case VOLUME:
        m_Left = x[0], m_Right = x[1], m_Bottom = y[0], m_Top = y[1];
        break;
    case NEUROLOGICAL:
        m_Left = x[1], m_Right = x[0], m_Bottom = y[1], m_Top = y[0];
        break;
    case RADIOLOGICAL:
        m_Left = x[0], m_Right = x[1], m_Bottom = y[1], m_Top = y[0];
        break;
    case STORED:
        break;
    }
    m_Back = m_BackFrontInterval[0];
    m_Front = m_BackFrontInterval[1];
    addEvent(Model3DClippingEvent::POSITIONS);
}

void Model3DClipping::setLeftClipping(std::uint16_t value)
{
    warnIfNotifying("setLeftClipping");
    const std::uint16_t c = clamp(value, m_LeftRightInterval);
    if (c == m_Left)
        return;
    m_Left = c;
    // In the neurological frame left holds the larger number, so crossing means falling below
    // right. In the other frames, with left 3 and right 6 in 1 to 10, a value of 8 sets left to 8
    // and then right to 8; the nested call finds the two equal and does not call back.
    if (m_Orientation == NEUROLOGICAL ? c < m_Right : c > m_Right)
        setRightClipping(c);
    addEvent(Model3DClippingEvent::POSITIONS);
}

void Model3DClipping::setRightClipping(std::uint16_t value)
{
    warnIfNotifying("setRightClipping");
    const std::uint16_t c = clamp(value, m_LeftRightInterval);
    if (c == m_Right)
        return;
    m_Right = c;
    if (m_Orientation == NEUROLOGICAL ? c > m_Left : c < m_Left)
        setLeftClipping(c);
    addEvent(Model3DClippingEvent::POSITIONS);
}

void Model3DClipping::setBottomClipping(std::uint16_t value)
{
    warnIfNotifying("setBottomClipping");
    const std::uint16_t c = clamp(value, m_BottomTopInterval);
    if (c == m_Bottom)
        return;
    m_Bottom = c;
    // Bottom is the larger number in the neurological and radiological frames, as resetClipping
    // sets it, so the comparison flips there.
    if (m_Orientation == NEUROLOGICAL || m_Orientation == RADIOLOGICAL ? c < m_Top : c > m_Top)
        setTopClipping(c);
    addEvent(Model3DClippingEvent::POSITIONS);
}

void Model3DClipping::setTopClipping(std::uint16_t value)
{
    warnIfNotifying("setTopClipping");
    const std::uint16_t c = clamp(value, m_BottomTopInterval);
    if (c == m_Top)
        return;
    m_Top = c;
    if (m_Orientation == NEUROLOGICAL || m_Orientation == RADIOLOGICAL ? c > m_Bottom : c < m_Bottom)
        setBottomClipping(c);
    addEvent(Model3DClippingEvent::POSITIONS);
}

void Model3DClipping::setBackClipping(std::uint16_t value)
{
    warnIfNotifying("setBackClipping");
    const std::uint16_t c = clamp(value, m_BackFrontInterval);
    if (c == m_Back)
        return;
    m_Back = c;
    // The z axis has the same sense in every frame, so back stays at or below front whatever the
    // orientation.
    if (c > m_Front)
        setFrontClipping(c);
    addEvent(Model3DClippingEvent::POSITIONS);
}

void Model3DClipping::setFrontClipping(std::uint16_t value)
{
    warnIfNotifying("setFrontClipping");
    const std::uint16_t c = clamp(value, m_BackFrontInterval);
    if (c == m_Front)
        return;
    m_Front = c;
    if (c < m_Back)
        setBackClipping(c);
    addEvent(Model3DClippingEvent::POSITIONS);
}

std::uint16_t Model3DClipping::getLeftClipping(Orientation orientation) const
{
    return inFrameX(m_Left, orientation);
}

std::uint16_t Model3DClipping::getRightClipping(Orientation orientation) const
{
    return inFrameX(m_Right, orientation);
}

std::uint16_t Model3DClipping::getBottomClipping(Orientation orientation) const
{
    return inFrameY(m_Bottom, orientation);
}

std::uint16_t Model3DClipping::getTopClipping(Orientation orientation) const
{
    return inFrameY(m_Top, orientation);
}

std::uint16_t Model3DClipping::getBackClipping(Orientation) const
{
    return m_Back;
}

std::uint16_t Model3DClipping::getFrontClipping(Orientation) const
{
    return m_Front;
}

void Model3DClipping::setActivated(bool activated)
{
    if (!m_Enabled || activated == m_Activated)
        return;
    // Set before the manager is told, so that handle3DClippingStateChanged, if called back from
    // there, finds the state already taken and does not notify a second time.
    m_Activated = activated;
    if (m_StateManager != nullptr)
    {
        if (activated)
            m_StateManager->activateFeature(FEATURE, m_Subscription.id());
        else
            m_StateManager->deactivateFeature(FEATURE, m_Subscription.id(), true);
    }
    addEvent(Model3DClippingEvent::ACTIVATION);
}

void Model3DClipping::setOrientation(const Orientation& orientation)
{
    if (orientation == m_Orientation)
        return;
    const bool mirror = ((m_Orientation == VOLUME || m_Orientation == RADIOLOGICAL) && orientation == NEUROLOGICAL) ||
                        m_Orientation == NEUROLOGICAL;
    if (mirror)
    {
        // With a maximum of 10, left 3 and right 8 become left 8 and right 3: the same voxels,
        // with left now the larger number, as the setters expect in the neurological frame.
        const std::uint16_t max = m_LeftRightInterval[1];
        m_Left = static_cast<std::uint16_t>(max + 1 - m_Left);
        m_Right = static_cast<std::uint16_t>(max + 1 - m_Right);
    }
    m_Orientation = orientation;
    addEvent(Model3DClippingEvent::ORIENTATION);
    addEvent(Model3DClippingEvent::POSITIONS);
}

void Model3DClipping::handle3DClippingStateChanged(std::string, FeatureState state)
{
    switch (state)
    {
    case FeatureState::ACTIVATED:
        if (!m_Activated)
        {
            m_Activated = true;
            notify(Model3DClippingEvent::ACTIVATION, nullptr);
        }
        break;
    case FeatureState::DEACTIVATED:
        if (m_Activated)
        {
            m_Activated = false;
            notify(Model3DClippingEvent::ACTIVATION, nullptr);
        }
        break;
    case FeatureState::ENABLED:
        m_Enabled = true;
        break;
    case FeatureState::DISABLED:
        // Disabling also switches the clipping off, and a later ENABLED does not switch it on
        // again; setActivated has no effect in between.
        m_Enabled = false;
        if (m_Activated)
        {
            m_Activated = false;
            notify(Model3DClippingEvent::ACTIVATION, nullptr);
        }
        break;
    }
}

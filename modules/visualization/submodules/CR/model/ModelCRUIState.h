#pragma once

#include "shell/core/FeatureState.h"
#include "shell/core/ModelSubject.h"
#include "shell/core/StateManager.h"

#include <cstdint>
#include <string>

enum class ModelCRUIStateEvent : std::int32_t
{
    NOTHING = 0,
    SINGLE_LAYER = 1,
    SHOW_LINE = 2,
    MODE = 3,
    CR = 4,
    SLICE_SELECTION = 5,
    POINT_SELECTION = 6,
    PAINTING = 7,
    CRYSTAL_EFFECT = 8
};

/// What the user interface of curvilinear reformatting shows in one module:
/// the feature "CR" and its three sub-interactions ("CR_SLICE_SELECTION",
/// "CR_POINT_SELECTION", "CR_PAINTING") in the module's state manager, the
/// mode chosen in the panel and the display flags. Setters return the event
/// to notify; when another feature's activation switches a CR feature off,
/// the state handlers notify at once. The state manager must outlive the
/// model. GUI thread only.
class ModelCRUIState : public ModelSubject<ModelCRUIState, ModelCRUIStateEvent>
{
public:
    enum CRMode : std::int32_t
    {
        NONE = 0,
        MANUAL = 1,
        SEMI_AUTOMATIC = 2,
        TEMPORAL = 3
    };

    static constexpr const char* FEATURE_CR = "CR";
    static constexpr const char* FEATURE_SLICE_SELECTION = "CR_SLICE_SELECTION";
    static constexpr const char* FEATURE_POINT_SELECTION = "CR_POINT_SELECTION";
    static constexpr const char* FEATURE_PAINTING = "CR_PAINTING";

    ModelCRUIState() = default;
    /// Unsubscribes and removes the four features from the state manager held.
    ~ModelCRUIState() override;
    ModelCRUIState(const ModelCRUIState&) = delete;
    ModelCRUIState& operator=(const ModelCRUIState&) = delete;

    /// Registers the four features (those registered already are left alone
    /// and not subscribed to) after leaving the previous manager.
    void setStateManager(StateManager* manager);

    bool isCRActivated() const { return m_crActivated; }
    bool isCREnabled() const { return m_crEnabled; }
    bool isSliceSelectionActivated() const { return m_sliceSelectionActivated; }
    bool isPointSelectionActivated() const { return m_pointSelectionActivated; }
    bool isPaintingActivated() const { return m_paintingActivated; }
    CRMode getModeCR() const { return m_mode; }
    bool is2DLineRendererActivated() const { return m_lineRendererActivated; }
    bool isSingleLayerActivated() const { return m_singleLayerActivated; }
    bool getCrystalEffectEnabled() const { return m_crystalEffectEnabled; }

    /// 0 unless CR is enabled and the value differs.
    ModelCRUIStateEvent setCRActivated(bool activated);
    /// The three sub-features: 0 unless CR is on and the value differs.
    ModelCRUIStateEvent setSliceSelectionActivated(bool activated);
    ModelCRUIStateEvent setPointSelectionActivated(bool activated);
    ModelCRUIStateEvent setPaitingActivated(bool activated);
    ModelCRUIStateEvent setCRMode(const CRMode& mode);
    ModelCRUIStateEvent set2DLineRendererActivated(bool activated);
    ModelCRUIStateEvent setSingleLayerActivated(bool activated);

    // Called by the state manager.
    void handleCRStateChanged(std::string name, FeatureState state);
    void handleSliceSelectionStateChanged(std::string name, FeatureState state);
    void handlePointSelectionStateChanged(std::string name, FeatureState state);
    void handlePaintingStateChanged(std::string name, FeatureState state);

    int getSubscriptionId(const std::string& feature) const;

private:
    void leaveStateManager();
    void switchFeature(const char* name, int id, bool on);
    /// A sub-feature's setter: refused while CR is off or when nothing changes.
    ModelCRUIStateEvent setSubFeature(bool& flag, const char* name, int id, bool activated, ModelCRUIStateEvent event);
    void followSubFeature(bool& flag, FeatureState state, ModelCRUIStateEvent event);

    bool m_pointSelectionActivated = false;
    bool m_sliceSelectionActivated = false;
    bool m_paintingActivated = false;
    bool m_crActivated = false;
    bool m_crEnabled = true;
    bool m_crystalEffectEnabled = false;
    StateManager* m_stateManager = nullptr;
    StateManager::Subscription m_crSubscription;
    StateManager::Subscription m_sliceSelectionSubscription;
    StateManager::Subscription m_paintingSubscription;
    StateManager::Subscription m_pointSelectionSubscription;
    CRMode m_mode = NONE;
    bool m_lineRendererActivated = true;
    bool m_singleLayerActivated = false;
};

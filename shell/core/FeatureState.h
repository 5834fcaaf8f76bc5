#pragma once

/// The change announced to the subscribers of a feature.
enum class FeatureState : int
{
    ACTIVATED = 0,   ///< the feature became active
    DEACTIVATED = 1, ///< the feature became inactive
    ENABLED = 2,     ///< the feature may be activated again
    DISABLED = 3     ///< the feature may no longer be activated
};

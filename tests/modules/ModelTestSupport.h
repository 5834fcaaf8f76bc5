#pragma once

// What the model and handler tests of the sub-modules share.

#include "shell/core/ModelObserver.h"

#include <vector>

namespace feln_test
{
/// Records the events of a model M it is subscribed to, in the order they come.
template <class M, class E>
struct EventRecorder : ModelObserver<M, E>
{
    std::vector<E> events;
    void update(M*, E e) override { events.push_back(e); }
};

/// The rendering models' scale factors (x, y, z, w) of a volume of unit voxels.
inline const float UNIT_SCALE[4] = {1, 1, 1, 1};
} // namespace feln_test

#pragma once

// What the coordinated handlers' tests check after every copy: the guard that
// keeps a pair's tabs from echoing each other's changes is idle again.

#include "modules/visualization/submodules/registered_pairs/RegisterCoordinationData.h"

#include <gtest/gtest.h>

namespace feln_test
{
inline void expectIdle(const RegisterCoordinationData& guard)
{
    EXPECT_FALSE(guard.isCoordinating());
    EXPECT_EQ(guard.getCoordinationDirection(), RegisterCoordinationData::NONE);
}
} // namespace feln_test

/*
 * Pins the shrink factor to 0.75 for an ordinary group, and for a zero group to minus infinity or,
 * without penalty, 0.
 */
#include <gtest/gtest.h>

#include "admm/frame.h"

namespace tolvex {
namespace {

TEST(ShrinkFactor, FollowsFormulaAndPinsTheZeroGroup) {
  EXPECT_DOUBLE_EQ(admm::shrink_factor(4.0, 1.0, 2.0), 1.0 - 1.0 / (2.0 * 2.0));
  EXPECT_EQ(admm::shrink_factor(0.0, 0.5, 1.0), -INFINITY);
  EXPECT_EQ(admm::shrink_factor(0.0, 0.0, 1.0), 0.0);  // not 0/0
  EXPECT_EQ(admm::shrink_factor(9.0, 0.0, 1.0), 1.0);
}

}  // namespace
}  // namespace tolvex

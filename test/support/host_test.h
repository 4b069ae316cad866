// Fixture for tests that run the core against the host double: every test
// starts with a clean double and must give back every block it obtained.
#ifndef TOLVEX_TEST_HOST_TEST_H
#define TOLVEX_TEST_HOST_TEST_H

#include <gtest/gtest.h>

#include "host_double.h"

namespace tolvex {
namespace test {

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset();
    live_ = live_allocations();
  }
  void TearDown() override {
    EXPECT_EQ(live_allocations(), live_) << "scratch leaked";
    reset();
  }

  long live_ = 0;  // blocks outstanding when the test began
};

}  // namespace test
}  // namespace tolvex

#endif

// Coordinate descent through the block fit: interrupts and failed
// allocations unwind without a leak, and the descent leaves ADMM's fields
// of Info empty.
#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <vector>

#include "cd/regression_cd.h"
#include "core/types.h"
#include "drivers/block_fit.h"
#include "fixtures.h"
#include "host_double.h"
#include "host_test.h"

namespace tolvex {
namespace {

using test::Stack;

class DescentTest : public test::HostTest {};

Info descend(int method, const Stack &S, int p, int K, double lambda,
             const Settings &set, Stack &Z) {
  Z.assign(S.size(), 0.0);
  Stack U(S.size(), 1.0);
  Info info = method == 1
                  ? cd::pseudo_cd(S.data(), Z.data(), U.data(), p, K, lambda,
                                  nullptr, set)
                  : cd::space_cd_row(S.data(), Z.data(), U.data(), p, K,
                                     lambda, nullptr, set, nullptr);
  for (double u : U) EXPECT_EQ(u, 0.0);
  return info;
}

Settings descent_settings() {
  Settings set = test::settings(1.0, 1e-5, 1e-3, 500);
  set.solver = Solver::coordinate_descent;
  return set;
}

TEST_F(DescentTest, ConvergesWithoutRhoOrFactorisations) {
  const int p = 7, K = 3;
  const Stack S = test::covariance_stack(p, K, 4);
  for (int method : {1, 2}) {
    SCOPED_TRACE(method);
    Stack Z;
    const Info info = descend(method, S, p, K, 0.05, descent_settings(), Z);
    EXPECT_EQ(info.status, Status::converged);
    EXPECT_GT(info.iterations, 1);
    EXPECT_LE(info.primal_residual, info.primal_tolerance);
    EXPECT_TRUE(std::isnan(info.rho));
    EXPECT_EQ(info.factorisations, 0);
    // diagonal zero, and "space" symmetric
    for (int k = 0; k < K; ++k)
      for (int i = 0; i < p; ++i) {
        EXPECT_EQ(test::at(Z, p, k, i, i), 0.0);
        if (method == 2) {
          for (int j = 0; j < p; ++j)
            EXPECT_EQ(test::at(Z, p, k, i, j), test::at(Z, p, k, j, i));
        }
      }
  }
}

// An interrupt at the third check, mid-descent, and an allocation that
// fails: each unwinds, nothing leaks.
TEST_F(DescentTest, InterruptAndFailedAllocationUnwind) {
  const int p = 8, K = 2;
  const Stack S = test::covariance_stack(p, K, 6);
  Settings set = descent_settings();
  set.descent_tolerance = 0.0;  // never settles: only the interrupt stops it
  set.max_step = 1 << 30;
  for (int method : {1, 2}) {
    SCOPED_TRACE(method);
    Stack Z;
    const long before = test::interrupt_checks();
    test::interrupt_after(2);
    EXPECT_THROW(descend(method, S, p, K, 0.02, set, Z), Interrupted);
    EXPECT_EQ(test::interrupt_checks() - before, 3);
    EXPECT_EQ(test::live_allocations(), live_);
    test::reset();
    for (int successes = 0; successes < 4; ++successes) {
      test::fail_allocation_after(successes);
      EXPECT_THROW(descend(method, S, p, K, 0.02, descent_settings(), Z),
                   std::bad_alloc);
      EXPECT_EQ(test::live_allocations(), live_);
      test::reset();
    }
  }
}

}  // namespace
}  // namespace tolvex

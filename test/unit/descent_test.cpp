// Coordinate descent through the block fit: interrupts and failed
// allocations unwind without a leak, and the descent leaves ADMM's fields
// of Info empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <random>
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

// K copies of one matrix, each with the signs of its own variables flipped
// at random (S_k = D_k S D_k), have at lambda the fit of the one at
// lambda / sqrt(K), flipped alike (D_k Z D_k): the flips leave every loss
// and group norm as it is, and the group norm of K equal coefficients is
// sqrt(K) times one. The gradient sums take the K matrices in passes of up
// to fifteen, so each K of the table reaches another split of them (two,
// nine, eight and eight, eight and nine, eight, eight and fifteen); the
// flips make a matrix read in another's place show.
TEST_F(DescentTest, FlippedCopiesGiveTheFitOfOneAtEveryWidthOfTheSums) {
  const int p = 9;
  const Stack one = test::covariance_stack(p, 1, 11);
  const double lambda = 0.25 * test::largest_group_norm(one, p, 1);
  Settings set = descent_settings();
  set.descent_tolerance = 1e-13;
  set.max_step = 100000;
  std::mt19937 gen(5);
  for (int method : {1, 2}) {
    SCOPED_TRACE(method);
    Stack Z1;
    descend(method, one, p, 1, lambda, set, Z1);
    double scale = 0.0;
    int edges = 0;
    for (double v : Z1) {
      scale = std::max(scale, std::fabs(v));
      edges += v != 0.0;
    }
    ASSERT_GT(edges, 0);
    ASSERT_LT(edges, p * (p - 1));
    for (int K : {2, 9, 16, 17, 31}) {
      SCOPED_TRACE(K);
      std::vector<double> sign(static_cast<std::size_t>(p) * K);
      for (double &v : sign) v = gen() % 2 ? 1.0 : -1.0;
      Stack S(one.size() * K);
      for (int k = 0; k < K; ++k)
        for (int j = 0; j < p; ++j)
          for (int i = 0; i < p; ++i)
            test::at(S, p, k, i, j) =
                sign[k * p + i] * sign[k * p + j] * test::at(one, p, 0, i, j);
      Stack Z;
      descend(method, S, p, K, lambda * std::sqrt(static_cast<double>(K)),
              set, Z);
      for (int k = 0; k < K; ++k)
        for (int j = 0; j < p; ++j)
          for (int i = 0; i < p; ++i) {
            const double want = sign[k * p + i] * sign[k * p + j] *
                                test::at(Z1, p, 0, i, j);
            const double got = test::at(Z, p, k, i, j);
            EXPECT_EQ(got != 0.0, want != 0.0) << k << " " << i << " " << j;
            EXPECT_NEAR(got, want, 1e-9 * scale) << k << " " << i << " " << j;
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

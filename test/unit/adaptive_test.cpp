// Adaptive rho and interrupts, through the typed core API.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "admm/local_glasso.h"
#include "core/types.h"
#include "drivers/block_fit.h"
#include "fixtures.h"
#include "host_double.h"
#include "host_test.h"
#include "pseudo/pseudo_glasso.h"
#include "space/space.h"
#include "tolvex.h"

namespace tolvex {
namespace {

using test::Stack;

class AdaptiveTest : public test::HostTest {};

// One block fit of method `method` from zeros; S is copied (pseudo
// overwrites it).
struct Fit {
  Stack Z, U;
  Info info;
};

Fit solve(int method, const Stack &S, int p, int K, double lambda,
          const Settings &set, Stack Z0 = {}, Stack U0 = {}) {
  Fit r;
  r.Z = Z0.empty() ? Stack(S.size(), 0.0) : Z0;
  r.U = U0.empty() ? Stack(S.size(), 0.0) : U0;
  Stack Sc = S;
  if (method == 0)
    r.info = local_glasso(Sc.data(), r.Z.data(), r.U.data(), p, K, lambda,
                          nullptr, set);
  else if (method == 1)
    r.info = pseudo_glasso(Sc.data(), r.Z.data(), r.U.data(), p, K, lambda,
                           nullptr, set);
  else
    r.info = space_row(Sc.data(), r.Z.data(), r.U.data(), p, K, lambda,
                       nullptr, set);
  return r;
}

// A rho far from the data's scale: the adaptive run moves it, converges,
// and lands on the optimum of the fixed-rho run.
TEST_F(AdaptiveTest, ConvergesToTheFixedRhoOptimumForEveryMethod) {
  const int p = 8, K = 3;
  const Stack S = test::covariance_stack(p, K, 31);
  const double lambda = 0.3 * test::largest_group_norm(S, p, K);
  for (int method : {0, 1, 2}) {
    SCOPED_TRACE(method);
    Settings fixed = test::settings(1.0, 1e-10, 1e-9, 200000);
    fixed.warn_at_step_limit = false;
    Settings adaptive = fixed;
    adaptive.rho = 1000.0;
    adaptive.adaptive_rho = true;
    const Fit a = solve(method, S, p, K, lambda, adaptive);
    const Fit f = solve(method, S, p, K, lambda, fixed);
    EXPECT_EQ(a.info.status, Status::converged);
    EXPECT_GT(a.info.rho_changes, 0);
    EXPECT_LT(a.info.rho, 1000.0);
    for (std::size_t e = 0; e < a.Z.size(); ++e) EXPECT_NEAR(a.Z[e], f.Z[e], 1e-6);
    if (method > 0) {
      EXPECT_GT(a.info.factorisations, K);
    }
  }
}

// A run whose rho changes once equals the two runs it is made of, chained by
// hand with U rescaled by old / new, bit for bit.
// On returns-like data (variances near 1e-4) at tight tolerances the
// adaptive rule under "ggl" must not lose to the well-chosen fixed rho
// (mean variance)^2: balancing the tolerances alone settled on a rho that
// took twice the fixed rule's iterations there.
TEST_F(AdaptiveTest, GglOnSmallScaleDataIsNoSlowerThanAWellChosenFixedRho) {
  const int p = 20, K = 3;
  Stack S = test::covariance_stack(p, K, 71);
  for (double &v : S) v *= 1e-4;
  double mean = 0.0;
  for (int k = 0; k < K; ++k)
    for (int i = 0; i < p; ++i) mean += test::at(S, p, k, i, i);
  mean /= p * K;
  int fixed_total = 0, adaptive_total = 0;
  for (double fraction : {0.5, 0.3, 0.15, 0.08}) {
    const double lambda = fraction * test::largest_group_norm(S, p, K);
    Settings fixed = test::settings(mean * mean, 1e-6, 1e-4, 20000);
    Settings adaptive = fixed;
    adaptive.rho = 0.5 * mean * mean;
    adaptive.adaptive_rho = true;
    fixed_total += solve(0, S, p, K, lambda, fixed).info.iterations;
    adaptive_total += solve(0, S, p, K, lambda, adaptive).info.iterations;
  }
  EXPECT_LE(adaptive_total, fixed_total)
      << adaptive_total << " against " << fixed_total;
}

TEST_F(AdaptiveTest, OneChangeOfRhoIsTwoRunsChainedByHand) {
  const int p = 6, K = 2;
  const Stack S = test::covariance_stack(p, K, 5);
  const double lambda = 0.2 * test::largest_group_norm(S, p, K);
  // Tolerances far below reach, but not zero: the "ggl" rule balances the
  // residuals against them.
  const double kEps = 1e-14;
  for (int method : {0, 1}) {
    SCOPED_TRACE(method);
    Settings set = test::settings(50.0, kEps, kEps, 0);
    set.warn_at_step_limit = false;
    set.adaptive_rho = true;
    set.max_rho_changes = 1;
    // The iteration after which rho moved, and where it moved to.
    int at = 0;
    double moved_to = 0.0;
    for (int n = 5; n <= 200 && at == 0; n += 5) {
      set.max_step = n;
      const Fit r = solve(method, S, p, K, lambda, set);
      if (r.info.rho_changes == 1) {
        at = n;
        moved_to = r.info.rho;
      }
    }
    ASSERT_GT(at, 0);
    set.max_step = at + 40;
    const Fit whole = solve(method, S, p, K, lambda, set);

    Settings first = test::settings(50.0, kEps, kEps, at);
    first.warn_at_step_limit = false;
    Fit hand = solve(method, S, p, K, lambda, first);
    for (double &u : hand.U) u *= 50.0 / moved_to;
    Settings second = test::settings(moved_to, kEps, kEps, 40);
    second.warn_at_step_limit = false;
    hand = solve(method, S, p, K, lambda, second, hand.Z, hand.U);
    EXPECT_EQ(whole.Z, hand.Z);
    EXPECT_EQ(whole.U, hand.U);
  }
}

// The host double reports an interrupt at the fourth check: the solver
// unwinds without a leak and the .C routine hands the host an interrupt.
TEST_F(AdaptiveTest, InterruptUnwindsEverySolverAndReachesTheHost) {
  const int p = 6, K = 2;
  const Stack S = test::covariance_stack(p, K, 9);
  const double lambda = 0.05;
  for (int method : {0, 1, 2}) {
    SCOPED_TRACE(method);
    const long before = test::interrupt_checks();
    test::interrupt_after(3);
    EXPECT_THROW(solve(method, S, p, K, lambda, test::settings(1.0, 0.0, 0.0, 1000)),
                 Interrupted);
    EXPECT_EQ(test::interrupt_checks() - before, 4);
    EXPECT_EQ(test::live_allocations(), live_);
    test::interrupt_after(3);
    Stack out(S.size(), 0.0);
    const std::vector<int> members = {0, 1, 2, 3, 4, 5}, boundaries = {0, 6};
    const std::vector<int> out_index = {0, 1};
    const int pp = p, KK = K, g = 2, blocks = 1, max_step = 1000;
    const double rho = 1.0, eps = 0.0;
    EXPECT_THROW(ADMM_simple(S.data(), out.data(), &pp, &KK, out_index.data(),
                             &g, members.data(), boundaries.data(), &blocks,
                             &lambda, &method, &rho, &eps, &eps, &max_step),
                 test::HostInterrupt);
    EXPECT_EQ(test::live_allocations(), live_);
    test::reset();
  }
}

}  // namespace
}  // namespace tolvex

// The group graphical lasso solver and the loop it shares with the others.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "admm/local_glasso.h"
#include "fixtures.h"
#include "host_double.h"
#include "host_test.h"
#include "tolvex.h"

namespace tolvex {
namespace {

using test::at;
using test::Stack;

struct Problem {
  int p, K;
  Stack S, Z, U;
  double lambda = 0.1, rho = 1.0, eps_abs = 1e-5, eps_rel = 1e-3;
  int max_step = 500;

  Problem(int p_, int K_, unsigned seed)
      : p(p_), K(K_), S(test::covariance_stack(p_, K_, seed)),
        Z(S.size(), 0.0), U(S.size(), 0.0) {}

  int run() {
    return local_glasso(S.data(), Z.data(), U.data(), p, K, lambda, nullptr,
                        test::settings(rho, eps_abs, eps_rel, max_step))
        .iterations;
  }
};

class GlassoTest : public test::HostTest {};

const std::string kWarning0 =
    "Warning: algorithm does not converge at max step = 0!\n";

TEST_F(GlassoTest, StepLimitExitsAndWarning) {
  struct Case {
    int max_step;
    double eps;  // both tolerances
    int iterations;
    bool warned;
  };
  const Case cases[] = {
      {0, 1e-3, 0, true},     // nothing runs, still warned
      {-1, 1e-3, 0, false},   // nothing runs, silent
      {1, 1e6, 1, true},      // met the test in its only step: still warned
      {1, 1e-12, 1, true},
      {3, 1e-14, 3, true},
      {1000, 1e6, 1, false},  // converged early
  };
  for (const Case &c : cases) {
    test::reset();
    Problem pr(5, 2, 7);
    pr.max_step = c.max_step;
    pr.eps_abs = pr.eps_rel = c.eps;
    EXPECT_EQ(pr.run(), c.iterations) << "max_step " << c.max_step;
    ASSERT_EQ(test::printed().size(), c.warned ? 1u : 0u) << "max_step " << c.max_step;
    if (c.warned) {
      const std::string expected = "Warning: algorithm does not converge at max step = " +
                                   std::to_string(c.max_step) + "!\n";
      EXPECT_EQ(test::printed()[0], expected);
    }
  }
}

TEST_F(GlassoTest, ConvergedFitStopsWithoutWarning) {
  Problem pr(6, 3, 11);
  const int n = pr.run();
  EXPECT_GT(n, 1);
  EXPECT_LT(n, pr.max_step);
  EXPECT_TRUE(test::printed().empty());
  // The same problem with the cap at exactly n iterations ends at the cap.
  Problem again(6, 3, 11);
  again.max_step = n;
  EXPECT_EQ(again.run(), n);
  EXPECT_EQ(test::printed().size(), 1u);
  EXPECT_EQ(again.Z, pr.Z);
}

TEST_F(GlassoTest, NoIterationMirrorsLowerTriangles) {
  for (int max_step : {0, -1}) {
    Problem pr(4, 2, 3);
    for (std::size_t e = 0; e < pr.Z.size(); ++e) {
      pr.Z[e] = 0.25 * static_cast<double>(e);
      pr.U[e] = -1.0 * static_cast<double>(e);
    }
    const Stack Z0 = pr.Z, U0 = pr.U;
    pr.max_step = max_step;
    pr.run();
    for (int k = 0; k < pr.K; ++k)
      for (int j = 0; j < pr.p; ++j)
        for (int i = 0; i < pr.p; ++i) {
          const int r = std::max(i, j), c = std::min(i, j);
          EXPECT_EQ(at(pr.Z, pr.p, k, i, j), at(Z0, pr.p, k, r, c));
          EXPECT_EQ(at(pr.U, pr.p, k, i, j), at(U0, pr.p, k, r, c));
        }
  }
  EXPECT_EQ(test::printed(), std::vector<std::string>{kWarning0});
}

TEST_F(GlassoTest, ReturnsSymmetricStacksWithZeroDualDiagonal) {
  Problem pr(7, 3, 5);
  // A warm start with a non-zero diagonal in U must not survive an iteration.
  for (double &u : pr.U) u = 0.5;
  pr.max_step = 4;
  pr.run();
  for (int k = 0; k < pr.K; ++k)
    for (int j = 0; j < pr.p; ++j) {
      EXPECT_EQ(at(pr.U, pr.p, k, j, j), 0.0);
      for (int i = 0; i < pr.p; ++i) {
        EXPECT_EQ(at(pr.Z, pr.p, k, i, j), at(pr.Z, pr.p, k, j, i));
        EXPECT_EQ(at(pr.U, pr.p, k, i, j), at(pr.U, pr.p, k, j, i));
      }
    }
}

TEST_F(GlassoTest, StrictUpperTrianglesHaveNoInfluence) {
  Problem clean(6, 2, 9), dirty(6, 2, 9);
  // Same lower triangles of the warm start, junk above the diagonal.
  for (std::size_t e = 0; e < clean.Z.size(); ++e)
    clean.Z[e] = dirty.Z[e] = 0.01 * static_cast<double>(e % 7);
  for (int k = 0; k < 2; ++k)
    for (int j = 1; j < 6; ++j)
      for (int i = 0; i < j; ++i) {
        at(dirty.S, 6, k, i, j) = 1e3;
        at(dirty.Z, 6, k, i, j) = -42.0;
        at(dirty.U, 6, k, i, j) = NAN;
      }
  clean.run();
  dirty.run();
  EXPECT_EQ(clean.Z, dirty.Z);
  EXPECT_EQ(clean.U, dirty.U);
}

TEST_F(GlassoTest, ZeroGroupAtLambdaZeroStaysZero) {
  // A diagonal S keeps every off-diagonal relaxed sum exactly 0; with
  // lambda = 0 the shrink factor would be 0/0 without the zero-group rule.
  const int p = 3, K = 2;
  Stack S(p * p * K, 0.0), Z(S.size(), 0.0), U(S.size(), 0.0);
  const double diag[] = {1.0, 2.0, 4.0, 0.5, 3.0, 5.0};
  for (int k = 0; k < K; ++k)
    for (int i = 0; i < p; ++i) at(S, p, k, i, i) = diag[k * p + i];
  const double lambda = 0.0, rho = 1.0, eps_abs = 1e-12, eps_rel = 1e-12;
  const int max_step = 2000;
  ADMM_local_glasso(S.data(), Z.data(), U.data(), &p, &K, &lambda, &rho,
                    &eps_abs, &eps_rel, &max_step);
  for (int k = 0; k < K; ++k)
    for (int j = 0; j < p; ++j)
      for (int i = 0; i < p; ++i) {
        if (i == j) {
          EXPECT_NEAR(at(Z, p, k, i, i), 1.0 / diag[k * p + i], 1e-8);
        } else {
          EXPECT_EQ(at(Z, p, k, i, j), 0.0);
          EXPECT_EQ(at(U, p, k, i, j), 0.0);
        }
      }
}

TEST_F(GlassoTest, OrderOneReducesToTheScalarProblem) {
  // p = 1: Z takes the relaxed sum, U is reset, and the fit tends to 1/S.
  Problem pr(1, 3, 2);
  pr.eps_abs = pr.eps_rel = 1e-13;
  pr.max_step = 5000;
  pr.run();
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(pr.Z[k], 1.0 / pr.S[k], 1e-9);
    EXPECT_EQ(pr.U[k], 0.0);
  }
}

// Stationarity of sum_k tr(S_k Z_k) - log det Z_k + lambda sum_{i!=j} ||Z(i,j)||:
// (S_k - Z_k^-1)(i,i) = 0; for a non-zero group
// (S_k - Z_k^-1)(i,j) = -lambda Z_k(i,j) / ||Z(i,j)||; for a zero group the
// norm over k of (S_k - Z_k^-1)(i,j) is at most lambda.
TEST_F(GlassoTest, TightFitMeetsOptimalityConditions) {
  for (double lambda : {0.05, 0.15, 0.4}) {
    Problem pr(8, 3, 21);
    pr.lambda = lambda;
    pr.eps_abs = pr.eps_rel = 1e-11;
    pr.max_step = 20000;
    pr.run();
    const int p = pr.p, K = pr.K;
    std::vector<Stack> W;
    for (int k = 0; k < K; ++k)
      W.push_back(test::inverse(Stack(pr.Z.begin() + k * p * p, pr.Z.begin() + (k + 1) * p * p), p));
    int zero_groups = 0, live_groups = 0;
    for (int j = 0; j < p; ++j) {
      for (int k = 0; k < K; ++k)
        EXPECT_NEAR(at(pr.S, p, k, j, j) - W[k][j + j * p], 0.0, 1e-7);
      for (int i = j + 1; i < p; ++i) {
        double norm = 0.0, grad = 0.0;
        for (int k = 0; k < K; ++k) {
          norm += at(pr.Z, p, k, i, j) * at(pr.Z, p, k, i, j);
          const double g = at(pr.S, p, k, i, j) - W[k][i + j * p];
          grad += g * g;
        }
        norm = std::sqrt(norm);
        if (norm == 0.0) {
          ++zero_groups;
          EXPECT_LE(std::sqrt(grad), lambda * (1 + 1e-6));
        } else {
          ++live_groups;
          for (int k = 0; k < K; ++k)
            EXPECT_NEAR(at(pr.S, p, k, i, j) - W[k][i + j * p],
                        -lambda * at(pr.Z, p, k, i, j) / norm, 1e-6);
        }
      }
    }
    EXPECT_GT(live_groups, 0) << lambda;
    if (lambda > 0.1) {
      EXPECT_GT(zero_groups, 0) << lambda;
    }
  }
}

TEST_F(GlassoTest, PenaltyAboveEveryGroupNormGivesTheDiagonalSolution) {
  Problem pr(6, 4, 13);
  pr.lambda = test::largest_group_norm(pr.S, pr.p, pr.K);
  pr.eps_abs = pr.eps_rel = 1e-12;
  pr.max_step = 5000;
  pr.run();
  for (int k = 0; k < pr.K; ++k)
    for (int j = 0; j < pr.p; ++j)
      for (int i = 0; i < pr.p; ++i) {
        if (i == j) {
          EXPECT_NEAR(at(pr.Z, pr.p, k, i, i), 1.0 / at(pr.S, pr.p, k, i, i), 1e-8);
        } else {
          EXPECT_EQ(at(pr.Z, pr.p, k, i, j), 0.0);
        }
      }
}

TEST_F(GlassoTest, ScratchThatCannotBeObtainedIsAnErrorWithoutLeaks) {
  for (int granted = 0; granted < 8; ++granted) {
    test::reset();
    Problem pr(4, 2, 1);
    const long before = test::live_allocations();
    test::fail_allocation_after(granted);
    int p = pr.p, K = pr.K;
    try {
      ADMM_local_glasso(pr.S.data(), pr.Z.data(), pr.U.data(), &p, &K,
                        &pr.lambda, &pr.rho, &pr.eps_abs, &pr.eps_rel,
                        &pr.max_step);
      ADD_FAILURE() << "no error with " << granted << " allocations granted";
    } catch (const test::HostError &e) {
      EXPECT_NE(std::string(e.what()).find("cannot allocate"), std::string::npos);
    }
    EXPECT_EQ(test::live_allocations(), before);
  }
}

}  // namespace
}  // namespace tolvex

namespace tolvex {
namespace {

// Divide and conquer gives the fit of dsyevr to rounding, in as many
// iterations or nearly.
TEST_F(GlassoTest, DivideAndConquerEigensolverGivesTheSameFit) {
  for (int K : {1, 3}) {
    Problem a(9, K, 17), b(9, K, 17);
    Settings set = test::settings(1.0, 1e-9, 1e-9, 5000);
    const Info ia = local_glasso(a.S.data(), a.Z.data(), a.U.data(), 9, K,
                                 0.1, nullptr, set);
    set.divide_and_conquer = true;
    const Info ib = local_glasso(b.S.data(), b.Z.data(), b.U.data(), 9, K,
                                 0.1, nullptr, set);
    EXPECT_EQ(ia.status, Status::converged);
    EXPECT_EQ(ib.status, Status::converged);
    EXPECT_NEAR(ia.iterations, ib.iterations, 2);
    for (std::size_t e = 0; e < a.Z.size(); ++e) EXPECT_NEAR(a.Z[e], b.Z[e], 1e-7);
  }
}

}  // namespace
}  // namespace tolvex

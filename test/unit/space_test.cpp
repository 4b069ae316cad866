// SPACE: the partial-correlation solver for fixed d, the update of d, and the
// method-2 row that alternates them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "drivers/block_fit.h"
#include "fixtures.h"
#include "host_double.h"
#include "host_test.h"
#include "space/space.h"
#include "tolvex.h"

namespace tolvex {
namespace {

using test::at;
using test::Stack;

const std::string kWarning0 =
    "Warning: algorithm does not converge at max step = 0!\n";
const std::string kWarning1 =
    "Warning: algorithm does not converge at max step = 1!\n";

// Diagonal terms that are positive and differ from variable to variable.
std::vector<double> random_d(int p, int K, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(0.3, 2.5);
  std::vector<double> d(static_cast<std::size_t>(p) * K);
  for (double &x : d) x = u(gen);
  return d;
}

// The start of the method-2 row: 1 / S_k(i,i).
std::vector<double> inverse_variances(const Stack &S, int p, int K) {
  std::vector<double> d(static_cast<std::size_t>(p) * K);
  for (int k = 0; k < K; ++k)
    for (int i = 0; i < p; ++i) d[k * p + i] = 1.0 / at(S, p, k, i, i);
  return d;
}

double W(const Stack &S, const std::vector<double> &d, int p, int k, int i,
         int l) {
  return std::sqrt(d[k * p + i] * d[k * p + l]) * at(S, p, k, i, l);
}

struct Problem {
  int p, K;
  Stack S, Z, U;
  std::vector<double> d;
  double lambda = 0.1, rho = 1.0, eps_abs = 1e-6, eps_rel = 1e-6;
  int max_step = 5000;

  Problem(int p_, int K_, unsigned seed)
      : p(p_), K(K_), S(test::covariance_stack(p_, K_, seed)),
        Z(S.size(), 0.0), U(S.size(), 0.0), d(random_d(p_, K_, seed + 100)) {}

  int run() {
    return space_rho(S.data(), d.data(), Z.data(), U.data(), p, K, lambda,
                     nullptr, test::settings(rho, eps_abs, eps_rel, max_step))
        .iterations;
  }
  void run_c() {
    ADMM_SPACE_rho(S.data(), d.data(), Z.data(), U.data(), &p, &K, &lambda,
                   &rho, &eps_abs, &eps_rel, &max_step);
  }
};

class SpaceTest : public test::HostTest {};

void expect_zero_diagonals(const Stack &M, int p, int K) {
  for (int k = 0; k < K; ++k)
    for (int i = 0; i < p; ++i) EXPECT_EQ(at(M, p, k, i, i), 0.0);
}

// ---------------------------------------------------------------------------
// ADMM_SPACE_rho

// From Z = U = 0 with lambda = 0, one iteration gives V = 1.5 X and
// Z(t,l) = Z(l,t) = (V(t,l) + V(l,t)) / 2, where column j of X solves
// (W(-j,-j) + rho I) x = W(-j,j). The reference solves densely from scratch.
TEST_F(SpaceTest, FirstIterationMatchesDenseSolves) {
  struct Case {
    const char *name;
    bool unit_d;  // then W is S itself
    int p, K;
  };
  const Case cases[] = {{"d all 1", true, 5, 2},
                        {"random d", false, 6, 3},
                        {"p = 2", false, 2, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Problem pr(c.p, c.K, 7);
    if (c.unit_d) std::fill(pr.d.begin(), pr.d.end(), 1.0);
    pr.lambda = 0.0;
    pr.rho = 0.7;
    pr.max_step = 1;
    const Stack S0 = pr.S;
    const std::vector<double> d0 = pr.d;
    pr.run();
    EXPECT_EQ(pr.S, S0);
    EXPECT_EQ(pr.d, d0);
    const int p = c.p, m = p - 1;
    for (int k = 0; k < c.K; ++k) {
      // x[j][i] is the coefficient of variable i in the regression of j.
      std::vector<std::vector<double>> x(p, std::vector<double>(p, 0.0));
      for (int j = 0; j < p; ++j) {
        std::vector<int> rows;
        for (int i = 0; i < p; ++i)
          if (i != j) rows.push_back(i);
        std::vector<double> A(static_cast<std::size_t>(m) * m);
        for (int a = 0; a < m; ++a)
          for (int b = 0; b < m; ++b) {
            const double w = c.unit_d ? at(pr.S, p, k, rows[a], rows[b])
                                      : W(pr.S, pr.d, p, k, rows[a], rows[b]);
            A[a + b * m] = w + (a == b ? pr.rho : 0.0);
          }
        const std::vector<double> inv = test::inverse(A, m);
        for (int a = 0; a < m; ++a) {
          double s = 0.0;
          for (int b = 0; b < m; ++b) {
            const double w = c.unit_d ? at(pr.S, p, k, rows[b], j)
                                      : W(pr.S, pr.d, p, k, rows[b], j);
            s += inv[a + b * m] * w;
          }
          x[j][rows[a]] = s;
        }
      }
      for (int l = 0; l < p; ++l)
        for (int t = 0; t < p; ++t) {
          if (t == l) continue;
          const double z = 0.75 * (x[l][t] + x[t][l]);
          EXPECT_NEAR(at(pr.Z, p, k, t, l), z, 1e-12) << t << "," << l;
          EXPECT_NEAR(at(pr.U, p, k, t, l), 1.5 * x[l][t] - z, 1e-12);
        }
    }
  }
}

TEST_F(SpaceTest, OneIterationGivesExactlySymmetricZAndZeroDiagonals) {
  Problem pr(6, 3, 11);
  pr.lambda = 0.05;
  pr.max_step = 1;
  // Whatever the diagonals hold on entry is ignored and comes back as 0.
  for (int k = 0; k < pr.K; ++k)
    for (int i = 0; i < pr.p; ++i) {
      at(pr.Z, pr.p, k, i, i) = NAN;
      at(pr.U, pr.p, k, i, i) = 1e300;
    }
  EXPECT_EQ(pr.run(), 1);
  ASSERT_EQ(test::printed(), std::vector<std::string>{kWarning1});
  bool u_asymmetric = false;
  for (int k = 0; k < pr.K; ++k)
    for (int l = 0; l < pr.p; ++l)
      for (int t = 0; t < l; ++t) {
        EXPECT_EQ(at(pr.Z, pr.p, k, t, l), at(pr.Z, pr.p, k, l, t));
        if (at(pr.U, pr.p, k, t, l) != at(pr.U, pr.p, k, l, t))
          u_asymmetric = true;
      }
  EXPECT_TRUE(u_asymmetric);
  expect_zero_diagonals(pr.Z, pr.p, pr.K);
  expect_zero_diagonals(pr.U, pr.p, pr.K);
}

// Stationarity of the fitted problem: for a pair t < l and matrix k,
// g_k = [W(-l,-l) z_l - W(-l,l)]_t + [W(-t,-t) z_t - W(-t,t)]_l, and
// g = -2 lambda z / ||z|| on a non-zero pair, ||g|| <= 2 lambda on a zero one.
TEST_F(SpaceTest, TightFitMeetsOptimalityConditions) {
  Problem pr(7, 3, 3);
  const double largest = test::largest_group_norm(pr.S, pr.p, pr.K);
  pr.lambda = 0.15 * largest;
  pr.eps_abs = 1e-11;
  pr.eps_rel = 1e-11;
  pr.max_step = 100000;
  const int iterations = pr.run();
  EXPECT_LT(iterations, pr.max_step);
  EXPECT_TRUE(test::printed().empty());
  const int p = pr.p, K = pr.K;
  int zero_pairs = 0, edges = 0;
  for (int l = 1; l < p; ++l)
    for (int t = 0; t < l; ++t) {
      std::vector<double> g(K);
      double norm = 0.0, gnorm = 0.0;
      for (int k = 0; k < K; ++k) {
        double s = -W(pr.S, pr.d, p, k, t, l) - W(pr.S, pr.d, p, k, l, t);
        for (int i = 0; i < p; ++i) {
          if (i != l) s += W(pr.S, pr.d, p, k, t, i) * at(pr.Z, p, k, i, l);
          if (i != t) s += W(pr.S, pr.d, p, k, l, i) * at(pr.Z, p, k, i, t);
        }
        g[k] = s;
        norm += at(pr.Z, p, k, t, l) * at(pr.Z, p, k, t, l);
        gnorm += s * s;
      }
      norm = std::sqrt(norm);
      if (norm == 0.0) {
        ++zero_pairs;
        EXPECT_LE(std::sqrt(gnorm), 2.0 * pr.lambda + 1e-8);
      } else {
        ++edges;
        for (int k = 0; k < K; ++k)
          EXPECT_NEAR(g[k], -2.0 * pr.lambda * at(pr.Z, p, k, t, l) / norm,
                      1e-8);
      }
    }
  // The penalty is chosen so that both kinds of pair are checked.
  EXPECT_GT(zero_pairs, 0);
  EXPECT_GT(edges, 0);
}

// The state of the iteration is Z and U alone, so one-step calls trace the
// same path as one long call. From that path the stopping rule is recomputed
// independently: both residuals run over both triangles, the dual residual
// is not doubled and the dual-norm sum is. A small rho lets the primal test
// decide the stop, a large one the dual test.
TEST_F(SpaceTest, StopsWhereTheResidualsOfItsPathSay) {
  for (const double rho : {0.3, 1.0, 4.0, 12.0}) {
    SCOPED_TRACE(rho);
    Problem whole(6, 2, 5);
    whole.rho = rho;
    whole.lambda = 0.1 * test::largest_group_norm(whole.S, 6, 2);
    whole.eps_abs = 1e-6;
    whole.eps_rel = 1e-5;
    const int iterations = whole.run();
    ASSERT_GT(iterations, 5);
    ASSERT_LT(iterations, whole.max_step);

    Problem step = whole;
    std::fill(step.Z.begin(), step.Z.end(), 0.0);
    std::fill(step.U.begin(), step.U.end(), 0.0);
    step.max_step = 1;
    const int p = step.p, K = step.K;
    const double sqrt_kp = std::sqrt(static_cast<double>(K * p));
    double primal_gap = 1.0;
    int predicted = 0;
    for (int n = 1; n <= iterations + 5 && predicted == 0; ++n) {
      const Stack Z0 = step.Z, U0 = step.U;
      step.run();
      double dz = 0.0, u = 0.0, sx = 0.0, sz = 0.0, sxz = 0.0;
      for (int k = 0; k < K; ++k)
        for (int l = 0; l < p; ++l)
          for (int i = 0; i < p; ++i) {
            if (i == l) continue;
            const double z = at(step.Z, p, k, i, l), z0 = at(Z0, p, k, i, l);
            const double un = at(step.U, p, k, i, l), u0 = at(U0, p, k, i, l);
            // V = U + Z after the update, and V = U0 + 1.5 X - 0.5 Z0.
            const double x = ((un + z) - u0 + 0.5 * z0) / 1.5;
            dz += (z - z0) * (z - z0);
            u += un * un;
            sx += x * x;
            sz += z * z;
            sxz += (x - z) * (x - z);
          }
      const double dual_gap = std::sqrt(dz) * rho -
                              (std::sqrt(u + u) * (step.eps_rel * rho) +
                               sqrt_kp * step.eps_abs);
      if (dual_gap < 0.0) {
        const double mx = sx > sz ? sx + sx : sz + sz;
        primal_gap = std::sqrt(sxz) -
                     (std::sqrt(mx) * step.eps_rel + step.eps_abs * sqrt_kp);
      }
      if (!(dual_gap > 0.0 || primal_gap > 0.0)) predicted = n;
    }
    EXPECT_EQ(predicted, iterations);
    // One-step calls and the long call end in the same state, bit for bit.
    EXPECT_EQ(step.Z, whole.Z);
    EXPECT_EQ(step.U, whole.U);
  }
}

TEST_F(SpaceTest, PenaltyAboveEveryGroupNormZeroesTheFirstIterate) {
  Problem pr(5, 2, 9);
  pr.lambda = 1e6;
  pr.max_step = 1;
  pr.run();
  for (int k = 0; k < pr.K; ++k)
    for (int l = 0; l < pr.p; ++l)
      for (int i = 0; i < pr.p; ++i) EXPECT_EQ(at(pr.Z, pr.p, k, i, l), 0.0);
  // Every zeroed pair keeps its two relaxed sums in U, which differ.
  EXPECT_NE(at(pr.U, pr.p, 0, 1, 0), at(pr.U, pr.p, 0, 0, 1));
}

TEST_F(SpaceTest, NoIterationKeepsOffDiagonalsAndZeroesDiagonals) {
  struct Case {
    int max_step;
    std::vector<std::string> printed;
  };
  const Case cases[] = {{0, {kWarning0}}, {-1, {}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.max_step);
    test::reset();
    Problem pr(4, 2, 1);
    for (std::size_t e = 0; e < pr.Z.size(); ++e) {
      pr.Z[e] = 0.01 * static_cast<double>(e) - 0.3;
      pr.U[e] = 0.02 * static_cast<double>(e) + 0.1;
    }
    const Stack Z0 = pr.Z, U0 = pr.U;
    pr.max_step = c.max_step;
    EXPECT_EQ(pr.run(), 0);
    EXPECT_EQ(test::printed(), c.printed);
    for (int k = 0; k < pr.K; ++k)
      for (int l = 0; l < pr.p; ++l)
        for (int i = 0; i < pr.p; ++i) {
          if (i == l) continue;
          EXPECT_EQ(at(pr.Z, pr.p, k, i, l), at(Z0, pr.p, k, i, l));
          EXPECT_EQ(at(pr.U, pr.p, k, i, l), at(U0, pr.p, k, i, l));
        }
    expect_zero_diagonals(pr.Z, pr.p, pr.K);
    expect_zero_diagonals(pr.U, pr.p, pr.K);
  }
}

TEST_F(SpaceTest, FewerThanTwoVariablesOrNoMatrixTouchesNothing) {
  struct Case {
    int p, K;
  };
  for (const Case c : {Case{1, 2}, Case{0, 2}, Case{3, 0}, Case{3, -1}}) {
    SCOPED_TRACE(testing::Message() << "p = " << c.p << ", K = " << c.K);
    std::vector<double> S(9, 2.0), d(3, 1.5), Z(9, 0.25), U(9, -0.5);
    double lambda = 0.1, rho = 1.0, eps = 1e-4;
    int max_step = 10;
    ADMM_SPACE_rho(S.data(), d.data(), Z.data(), U.data(), &c.p, &c.K,
                   &lambda, &rho, &eps, &eps, &max_step);
    EXPECT_EQ(Z, std::vector<double>(9, 0.25));
    EXPECT_EQ(U, std::vector<double>(9, -0.5));
    ADMM_SPACE_d(S.data(), d.data(), Z.data(), &c.p, &c.K);
    if (c.p < 1 || c.K < 1) {
      EXPECT_EQ(d, std::vector<double>(3, 1.5));
    }
    EXPECT_TRUE(test::printed().empty());
  }
}

// W_k + rho I that cannot be factorised stops the call with an error before
// Z and U are touched, and leaves nothing allocated.
TEST_F(SpaceTest, SystemThatIsNotPositiveDefiniteIsAnError) {
  struct Case {
    const char *name;
    int bad_k;
    double s01, s11, d1;
    const char *column;
  };
  const Case cases[] = {
      {"indefinite S", 1, 3.0, 1.0, 1.0, "variable 2 of the block"},
      {"negative d", 0, 0.2, 1.0, -1.0, "variable 2 of the block"},
      {"NaN d", 1, 0.2, 1.0, NAN, "variable 2 of the block"},
      {"infinite variance", 0, 0.2, INFINITY, 1.0, "variable 2 of the block"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    test::reset();
    int p = 2, K = 2;
    Stack S = {1.0, 0.2, 0.2, 1.0, 1.0, 0.2, 0.2, 1.0};
    std::vector<double> d(4, 1.0);
    at(S, p, c.bad_k, 0, 1) = at(S, p, c.bad_k, 1, 0) = c.s01;
    at(S, p, c.bad_k, 1, 1) = c.s11;
    d[c.bad_k * p + 1] = c.d1;
    Stack Z = {9.0, 0.1, 0.2, 9.0, 9.0, 0.3, 0.4, 9.0};
    Stack U = {8.0, 0.5, 0.6, 8.0, 8.0, 0.7, 0.8, 8.0};
    const Stack Z0 = Z, U0 = U;
    double lambda = 0.1, rho = 1.0, eps = 1e-6;
    int max_step = 100;
    try {
      ADMM_SPACE_rho(S.data(), d.data(), Z.data(), U.data(), &p, &K, &lambda,
                     &rho, &eps, &eps, &max_step);
      ADD_FAILURE() << "no error";
    } catch (const test::HostError &e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("ADMM_SPACE_rho"), std::string::npos) << what;
      EXPECT_NE(what.find("matrix " + std::to_string(c.bad_k + 1)),
                std::string::npos)
          << what;
      EXPECT_NE(what.find(c.column), std::string::npos) << what;
      EXPECT_NE(what.find("not positive definite"), std::string::npos);
    }
    EXPECT_EQ(Z, Z0);
    EXPECT_EQ(U, U0);
    EXPECT_TRUE(test::printed().empty());
    EXPECT_EQ(test::live_allocations(), live_);
  }
}

TEST_F(SpaceTest, ScratchThatCannotBeObtainedIsAnErrorWithoutLeaks) {
  for (int successes = 0; successes < 5; ++successes) {
    SCOPED_TRACE(successes);
    test::reset();
    Problem pr(4, 2, 2);
    const Stack Z0 = pr.Z;
    test::fail_allocation_after(successes);
    EXPECT_THROW(pr.run_c(), test::HostError);
    EXPECT_EQ(pr.Z, Z0);
    EXPECT_EQ(test::live_allocations(), live_);
  }
  // ADMM_SPACE_d takes one buffer, its two columns.
  test::reset();
  for (int successes = 0; successes < 1; ++successes) {
    Problem pr(4, 2, 2);
    test::fail_allocation_after(successes);
    EXPECT_THROW(ADMM_SPACE_d(pr.S.data(), pr.d.data(), pr.Z.data(), &pr.p,
                              &pr.K),
                 test::HostError);
    EXPECT_EQ(test::live_allocations(), live_);
  }
}

// ---------------------------------------------------------------------------
// ADMM_SPACE_d

// The residual variance of variable j of matrix k, computed densely:
// (e_j - b)' S_k (e_j - b), b(i) = Z_k(i,j) sqrt(d_k(i)/d_k(j)), b(j) = 0.
double dense_residual_variance(const Stack &S, const Stack &Z,
                               const std::vector<double> &d, int p, int k,
                               int j) {
  std::vector<double> v(p);
  for (int i = 0; i < p; ++i)
    v[i] = i == j ? 1.0
                  : -at(Z, p, k, i, j) * std::sqrt(d[k * p + i] / d[k * p + j]);
  double q = 0.0;
  for (int i = 0; i < p; ++i)
    for (int m = 0; m < p; ++m) q += v[i] * v[m] * at(S, p, k, i, m);
  return q;
}

// K = 1, p = 2 with Z(1,0) = Z(0,1) = z, b = z sqrt(d(1)/d(0)):
// d(0) := 1 / (S00 - 2 b S01 + b^2 S11), d(1) likewise with 0 and 1
// exchanged; each uses the other's old value. Two matrices, each on its own
// run of d.
TEST_F(SpaceTest, DiagonalUpdateOfTwoVariablesHasItsClosedForm) {
  int p = 2, K = 2;
  Stack S = {2.0, 0.5, 0.5, 3.0, 1.5, -0.4, -0.4, 0.8};
  std::vector<double> d = {0.7, 1.3, 2.0, 0.6};
  const double z[2] = {0.3, -0.25};
  Stack Z = {0.0, z[0], z[0], 0.0, 0.0, z[1], z[1], 0.0};
  const std::vector<double> d0 = d;
  ADMM_SPACE_d(S.data(), d.data(), Z.data(), &p, &K);
  for (int k = 0; k < K; ++k) {
    const double a = d0[2 * k], c = d0[2 * k + 1];
    const double s00 = at(S, p, k, 0, 0), s11 = at(S, p, k, 1, 1),
                 s01 = at(S, p, k, 1, 0);
    const double b0 = z[k] * std::sqrt(c / a), b1 = z[k] * std::sqrt(a / c);
    EXPECT_NEAR(d[2 * k], 1.0 / (s00 - 2.0 * b0 * s01 + b0 * b0 * s11),
                1e-13);
    EXPECT_NEAR(d[2 * k + 1], 1.0 / (s11 - 2.0 * b1 * s01 + b1 * b1 * s00),
                1e-13);
  }
}

// On random stacks with a sparse symmetric Z (a nonzero diagonal in Z is not
// a coefficient) and unequal d, every new d is the reciprocal of the dense
// quadratic form of the old values; the guard never fires for a positive
// definite S.
TEST_F(SpaceTest, DiagonalUpdateIsTheReciprocalResidualVariance) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    int p = 9, K = 3;
    const Stack S = test::covariance_stack(p, K, seed);
    std::mt19937 gen(seed + 50);
    std::uniform_real_distribution<double> u(-0.6, 0.6);
    std::bernoulli_distribution edge(0.4);
    Stack Z(S.size(), 0.0);
    for (int k = 0; k < K; ++k) {
      for (int l = 1; l < p; ++l)
        for (int t = 0; t < l; ++t)
          if (edge(gen)) at(Z, p, k, t, l) = at(Z, p, k, l, t) = u(gen);
      at(Z, p, k, k, k) = 0.9;
    }
    std::vector<double> d = random_d(p, K, seed);
    const std::vector<double> d0 = d;
    ADMM_SPACE_d(S.data(), d.data(), Z.data(), &p, &K);
    for (int k = 0; k < K; ++k)
      for (int j = 0; j < p; ++j) {
        const double v = dense_residual_variance(S, Z, d0, p, k, j);
        ASSERT_GT(v, 0.0);
        EXPECT_NEAR(d[k * p + j] * v, 1.0, 1e-12) << k << "," << j;
      }
  }
}

// A column with no edges gives 1/S(j,j), whatever S and d hold where Z is 0
// (also -0.0); the strict upper triangle of S is never read.
TEST_F(SpaceTest, DiagonalUpdateSkipsZerosAndReadsTheLowerTriangle) {
  const int p = 4, K = 1;
  Stack S = test::covariance_stack(p, K, 4);
  const Stack clean = S;
  for (int l = 1; l < p; ++l)
    for (int i = 0; i < l; ++i) at(S, p, 0, i, l) = NAN;
  Stack Z(S.size(), 0.0);
  // Only variables 0 and 2 are joined; variable 3's entries are -0.0. The
  // elements of S that pair a joined variable with an unjoined one are poison.
  at(Z, p, 0, 2, 0) = at(Z, p, 0, 0, 2) = 0.4;
  at(Z, p, 0, 3, 0) = at(Z, p, 0, 0, 3) = -0.0;
  at(S, p, 0, 1, 0) = at(S, p, 0, 2, 1) = NAN;
  at(S, p, 0, 3, 0) = at(S, p, 0, 3, 2) = NAN;
  std::vector<double> d = {1.2, 0.9, 0.5, 1.7};
  const std::vector<double> d0 = d;
  int pp = p, KK = K;
  ADMM_SPACE_d(S.data(), d.data(), Z.data(), &pp, &KK);
  for (int j : {0, 2})
    EXPECT_NEAR(d[j] * dense_residual_variance(clean, Z, d0, p, 0, j), 1.0,
                1e-13);
  EXPECT_EQ(d[1], 1.0 / at(S, p, 0, 1, 1));
  EXPECT_EQ(d[3], 1.0 / at(S, p, 0, 3, 3));

  // A whole matrix without edges: every d becomes 1 / S(j,j).
  Stack none(S.size(), 0.0);
  ADMM_SPACE_d(S.data(), d.data(), none.data(), &pp, &KK);
  for (int j = 0; j < p; ++j) EXPECT_EQ(d[j], 1.0 / at(S, p, 0, j, j));
}

// The quadratic form is not negative for a positive semi-definite S, so
// what the guard meets is rounding and bad input: a variable whose
// denominator is not positive and finite, or whose reciprocal overflows,
// keeps its old d, so that d stays positive and the next fit finite.
TEST_F(SpaceTest, DenominatorThatIsNotPositiveKeepsTheOldValue) {
  struct Case {
    const char *name;
    double s00, s01, s11, z;
    bool kept0;
  };
  // S = [[s00, s01], [s01, s11]], d = (1, 1): the denominator of variable 0
  // is s00 - 2 z s01 + z^2 s11.
  const Case cases[] = {
      {"zero: a perfect regression", 1.0, 1.0, 1.0, 1.0, true},
      {"negative: S indefinite", 1.0, 2.0, 1.0, 1.0, true},
      {"NaN coefficient", 1.0, 0.5, 4.0, NAN, true},
      {"reciprocal overflows", 1e-310, 0.0, 1.0, 0.0, true},
      {"positive", 1.0, 0.5, 4.0, 0.1, false},  // 1 - 0.1 + 0.04
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int p = 2, K = 1;
    Stack S = {c.s00, c.s01, c.s01, c.s11};
    Stack Z = {0.0, c.z, c.z, 0.0};
    std::vector<double> d = {1.0, 1.0};
    ADMM_SPACE_d(S.data(), d.data(), Z.data(), &p, &K);
    const double expected =
        c.kept0 ? 1.0 : 1.0 / (c.s00 - 2.0 * c.z * c.s01 + c.z * c.z * c.s11);
    EXPECT_EQ(d[0], expected);
    EXPECT_TRUE(d[1] > 0.0 && std::isfinite(d[1]));
  }
}

// Two variables with correlation 0.6 and variances 1 and 4, no penalty: the
// row reaches their sample partial correlation, and it does not move when
// one variable changes units or the whole matrix is scaled.
TEST_F(SpaceTest, MethodTwoRowOfTwoVariablesIsFreeOfUnits) {
  struct Case {
    const char *name;
    double a0, a1;  // variable i is multiplied by a_i
  };
  const Case cases[] = {{"as given", 1.0, 1.0},
                        {"variable 1 times 1000", 1.0, 1000.0},
                        {"both times 0.01", 0.01, 0.01}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int p = 2, K = 1, max_step = 10000;
    double lambda = 0.0, rho = 1.0, eps = 1e-12;
    Stack S = {c.a0 * c.a0, 1.2 * c.a0 * c.a1, 1.2 * c.a0 * c.a1,
               4.0 * c.a1 * c.a1};
    const Stack S0 = S;
    Stack Z(4, 0.0), U(4, 0.0);
    space_row(S.data(), Z.data(), U.data(), p, K, lambda, nullptr,
              test::settings(rho, eps, eps, max_step));
    EXPECT_EQ(Z[1], Z[2]);
    EXPECT_NEAR(Z[1], 0.6, 1e-10);
    EXPECT_EQ(S, S0);
  }
}

// On ordinary random stacks at a moderate penalty, the updates between the
// fits keep d positive, finite and equal to the reciprocal residual
// variances, and every fit comes back finite.
TEST_F(SpaceTest, MethodTwoFitsOfRandomStacksStayFinite) {
  const int p = 10, K = 3;
  for (unsigned seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE(seed);
    Stack S = test::covariance_stack(p, K, seed);
    double lambda = 0.1 * test::largest_group_norm(S, p, K), rho = 1.0,
           eps_abs = 1e-6, eps_rel = 1e-6;
    int max_step = 2000, pp = p, KK = K;
    Stack Z(S.size(), 0.0), U(S.size(), 0.0);
    std::vector<double> d = inverse_variances(S, p, K);
    for (int pass = 0; pass < 3; ++pass) {
      space_rho(S.data(), d.data(), Z.data(), U.data(), pp, KK, lambda,
                nullptr, test::settings(rho, eps_abs, eps_rel, max_step));
      if (pass == 2) break;
      const std::vector<double> d0 = d;
      space_d(S.data(), d.data(), Z.data(), &pp, &KK);
      for (int k = 0; k < K; ++k)
        for (int j = 0; j < p; ++j) {
          const double x = d[k * p + j];
          EXPECT_TRUE(x > 0.0 && std::isfinite(x));
          EXPECT_NEAR(x * dense_residual_variance(S, Z, d0, p, k, j), 1.0,
                      1e-12);
        }
    }
    for (double x : Z) ASSERT_TRUE(std::isfinite(x));
  }
}

// ---------------------------------------------------------------------------
// The method-2 row through the drivers

// Three fits with two diagonal updates between them, d from the reciprocal
// variances of the block: the result of both block drivers equals that
// sequence run by hand on the gathered sub-stack (ADMM_cluster from zeros
// also hands back U).
TEST_F(SpaceTest, MethodTwoRowThroughTheDriversIsTheHandSequence) {
  const int p = 7, K = 3;
  const Stack S = test::covariance_stack(p, K, 21);
  const std::vector<int> members = {5, 1, 3, 0, 2, 4, 6};
  const std::vector<int> boundaries = {0, 3, 3, 7};  // includes an empty block
  const std::vector<int> out_index = {2, 0};
  int pp = p, KK = K, out_count = 2, block_count = 3, method = 2,
      max_step = 3000;
  double lambda = 0.08, rho = 1.0, eps_abs = 1e-5, eps_rel = 1e-4;
  Stack Z_out(static_cast<std::size_t>(p) * p * 2, -7.0);
  tolvex::Problem prob;
  prob.S = S.data();
  prob.p = pp;
  prob.K = KK;
  prob.method = method;
  prob.lambda = lambda;
  const Settings set = test::settings(rho, eps_abs, eps_rel, max_step);
  const drivers::Partition part{members.data(), boundaries.data(), block_count};
  drivers::FitStats stats;
  drivers::fit_cold(prob, part, out_index.data(), out_count, set,
                    Z_out.data(), &stats);
  Stack Zc(S.size(), 0.0), Uc(S.size(), 0.0);
  drivers::FitStats cluster_stats;
  drivers::fit_partition(prob, Zc.data(), Uc.data(), part, set,
                         &cluster_stats);

  long long iterations = 0;
  for (int b = 0; b < block_count; ++b) {
    int n = boundaries[b + 1] - boundaries[b];
    if (n == 0) continue;
    const int *m = members.data() + boundaries[b];
    Stack Sb(static_cast<std::size_t>(n) * n * K);
    drivers::gather(S.data(), Sb.data(), m, n, p, K);
    Stack Z(Sb.size(), 0.0), U(Sb.size(), 0.0);
    std::vector<double> d = inverse_variances(Sb, n, K);
    for (int pass = 0; pass < 3; ++pass) {
      if (pass > 0) space_d(Sb.data(), d.data(), Z.data(), &n, &KK);
      iterations += space_rho(Sb.data(), d.data(), Z.data(), U.data(), n,
                              KK, lambda, nullptr,
                              test::settings(rho, eps_abs, eps_rel, max_step))
                        .iterations;
    }
    for (int c = 0; c < n; ++c)
      for (int a = 0; a < n; ++a) {
        for (int j = 0; j < out_count; ++j)
          EXPECT_EQ(at(Z_out, p, j, m[a], m[c]),
                    at(Z, n, out_index[j], a, c));
        for (int k = 0; k < K; ++k) {
          EXPECT_EQ(at(Zc, p, k, m[a], m[c]), at(Z, n, k, a, c));
          EXPECT_EQ(at(Uc, p, k, m[a], m[c]), at(U, n, k, a, c));
        }
      }
  }
  EXPECT_EQ(stats.iterations, iterations);
  EXPECT_EQ(cluster_stats.iterations, iterations);
  // Between the blocks the caller's values stay.
  EXPECT_EQ(at(Z_out, p, 0, 5, 0), -7.0);
  EXPECT_EQ(at(Z_out, p, 1, 2, 3), -7.0);
}

TEST_F(SpaceTest, MethodTwoThroughTheDriversStopsOnAFailedFactorisation) {
  int p = 3, K = 1, out_index = 0, out_count = 1, block_count = 1,
      method = 2, max_step = 50;
  // Indefinite: eigenvalues of the scaled system go below -rho.
  Stack S = {1.0, 3.0, 0.0, 3.0, 1.0, 0.0, 0.0, 0.0, 1.0};
  const int members[] = {0, 1, 2}, boundaries[] = {0, 3};
  double lambda = 0.1, rho = 1.0, eps = 1e-6;
  Stack Z_out(9, -1.0);
  try {
    ADMM_simple(S.data(), Z_out.data(), &p, &K, &out_index, &out_count,
                members, boundaries, &block_count, &lambda, &method, &rho,
                &eps, &eps, &max_step);
    ADD_FAILURE() << "no error";
  } catch (const test::HostError &e) {
    EXPECT_NE(std::string(e.what()).find("ADMM_simple"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("not positive definite"),
              std::string::npos);
  }
  EXPECT_EQ(Z_out, Stack(9, -1.0));
  EXPECT_EQ(test::live_allocations(), live_);
}

}  // namespace
}  // namespace tolvex

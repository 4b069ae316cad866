// The pseudo-likelihood group lasso solver (method 1).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fixtures.h"
#include "host_double.h"
#include "host_test.h"
#include "pseudo/pseudo_glasso.h"
#include "tolvex.h"

namespace tolvex {
namespace {

using test::at;
using test::Stack;

constexpr double kSqrt2 = 1.4142135623730951;

struct Problem {
  int p, K;
  Stack S, S0, Z, U;  // S0: the input, since the solver factorises S in place
  double lambda = 0.1, rho = 1.0, eps_abs = 1e-6, eps_rel = 1e-6;
  int max_step = 5000;

  Problem(int p_, int K_, unsigned seed)
      : p(p_), K(K_), S(test::covariance_stack(p_, K_, seed)), S0(S),
        Z(S.size(), 0.0), U(S.size(), 0.0) {}

  int run() {
    return pseudo_glasso(S.data(), Z.data(), U.data(), p, K, lambda, nullptr,
                         test::settings(rho, eps_abs, eps_rel, max_step))
        .iterations;
  }
  void run_c() {
    ADMM_pseudo_glasso(S.data(), Z.data(), U.data(), &p, &K, &lambda, &rho,
                       &eps_abs, &eps_rel, &max_step);
  }
  // Off-diagonal warm start (and junk on the diagonals, which must not
  // matter); U = Z if asked.
  void warm_start(unsigned seed, double scale = 0.3, bool u_is_z = false) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-scale, scale);
    for (int k = 0; k < K; ++k)
      for (int j = 0; j < p; ++j)
        for (int i = 0; i < p; ++i) {
          at(Z, p, k, i, j) = i == j ? 99.0 : u(gen);
          at(U, p, k, i, j) = i == j ? -99.0 : u_is_z ? at(Z, p, k, i, j) : u(gen);
        }
  }
};

class PseudoTest : public test::HostTest {};

std::string warning(int max_step) {
  return "Warning: algorithm does not converge at max step = " +
         std::to_string(max_step) + "!\n";
}

// Matrix k of a stack without row and column j, plus c on its diagonal.
std::vector<double> minor_plus(const Stack &S, int p, int k, int j, double c) {
  const int m = p - 1;
  std::vector<double> a(static_cast<std::size_t>(m) * m);
  for (int col = 0; col < m; ++col)
    for (int row = 0; row < m; ++row)
      a[row + static_cast<std::size_t>(col) * m] =
          at(S, p, k, row < j ? row : row + 1, col < j ? col : col + 1) +
          (row == col ? c : 0.0);
  return a;
}

// Row t of the deleted system <-> variable t < j ? t : t + 1.
int variable(int t, int j) { return t < j ? t : t + 1; }

std::vector<double> solve(const std::vector<double> &a, int m,
                          const std::vector<double> &b) {
  const std::vector<double> inv = test::inverse(a, m);
  std::vector<double> x(m, 0.0);
  for (int c = 0; c < m; ++c)
    for (int r = 0; r < m; ++r) x[r] += inv[r + static_cast<std::size_t>(c) * m] * b[c];
  return x;
}

// Gradient of the loss of regression j of matrix k at Z: for row t (variable
// i), the entry of S_k(-j,-j) z - S_k(-j,j) where z is column j of Z_k
// without its diagonal.
double gradient(const Stack &S, const Stack &Z, int p, int k, int i, int j) {
  double g = -at(S, p, k, i, j);
  for (int l = 0; l < p; ++l)
    if (l != j) g += at(S, p, k, i, l) * at(Z, p, k, l, j);
  return g;
}

// From a warm start, one iteration by dense algebra: x = (S(-j,-j) + rho I)^-1
// (S(-j,j) + rho (z - u)), V = U + 1.5 X - 0.5 Z, pair groups over both
// triangles and all k with threshold sqrt(2) lambda.
TEST_F(PseudoTest, FirstIterationMatchesDenseAlgebra) {
  const int p = 7, K = 3;
  Problem pr(p, K, 31);
  pr.warm_start(5);
  const Stack Z0 = pr.Z, U0 = pr.U;

  Stack V(pr.S.size(), 0.0);
  for (int k = 0; k < K; ++k)
    for (int j = 0; j < p; ++j) {
      std::vector<double> b(p - 1);
      for (int t = 0; t < p - 1; ++t) {
        const int i = variable(t, j);
        b[t] = at(pr.S0, p, k, i, j) +
               pr.rho * (at(Z0, p, k, i, j) - at(U0, p, k, i, j));
      }
      const std::vector<double> x =
          solve(minor_plus(pr.S0, p, k, j, pr.rho), p - 1, b);
      for (int t = 0; t < p - 1; ++t) {
        const int i = variable(t, j);
        at(V, p, k, i, j) =
            at(U0, p, k, i, j) + 1.5 * x[t] - 0.5 * at(Z0, p, k, i, j);
      }
    }
  std::vector<double> norm(static_cast<std::size_t>(p) * p, 0.0);
  for (int l = 0; l < p; ++l)
    for (int t = 0; t < l; ++t) {
      double s = 0.0;
      for (int k = 0; k < K; ++k)
        s += at(V, p, k, t, l) * at(V, p, k, t, l) +
             at(V, p, k, l, t) * at(V, p, k, l, t);
      norm[t + l * p] = std::sqrt(s);
    }
  // A penalty at the median group norm, so both branches are taken.
  std::vector<double> norms;
  for (int l = 0; l < p; ++l)
    for (int t = 0; t < l; ++t) norms.push_back(norm[t + l * p]);
  std::sort(norms.begin(), norms.end());
  const double median =
      0.5 * (norms[norms.size() / 2 - 1] + norms[norms.size() / 2]);
  pr.lambda = median * pr.rho / kSqrt2;
  pr.max_step = 1;
  EXPECT_EQ(pr.run(), 1);
  EXPECT_EQ(test::printed(), std::vector<std::string>{warning(1)});

  int zero = 0, live = 0;
  for (int l = 0; l < p; ++l)
    for (int t = 0; t < l; ++t) {
      const double n = norm[t + l * p];
      const double f = 1.0 - kSqrt2 * pr.lambda / (n * pr.rho);
      (f <= 0.0 ? zero : live) += 1;
      for (int k = 0; k < K; ++k)
        for (const auto &e : {std::make_pair(t, l), std::make_pair(l, t)}) {
          const int r = e.first, c = e.second;
          const double v = at(V, p, k, r, c);
          const double z = f <= 0.0 ? 0.0 : v * f;
          EXPECT_NEAR(at(pr.Z, p, k, r, c), z, 1e-12) << k << " " << r << " " << c;
          EXPECT_NEAR(at(pr.U, p, k, r, c), v - z, 1e-12) << k << " " << r << " " << c;
          if (f <= 0.0) {
            EXPECT_EQ(at(pr.Z, p, k, r, c), 0.0);
          }
        }
    }
  EXPECT_GT(zero, 0);
  EXPECT_GT(live, 0);
  for (int k = 0; k < K; ++k)
    for (int i = 0; i < p; ++i) {
      EXPECT_EQ(at(pr.Z, p, k, i, i), 0.0);
      EXPECT_EQ(at(pr.U, p, k, i, i), 0.0);
    }
}

// Stationarity of the penalised pseudo-likelihood: for a non-zero group g,
// gradient_k(i,j) = -sqrt(2) lambda Z_k(i,j) / ||g|| for each member; for a
// zero group the norm of its gradients is at most sqrt(2) lambda. Both
// coefficients of a pair share their zero pattern but differ in value.
TEST_F(PseudoTest, TightFitMeetsOptimalityConditions) {
  for (double scale : {0.1, 0.4}) {
    SCOPED_TRACE(scale);
    test::reset();
    Problem pr(8, 3, 21);
    pr.lambda = scale * test::largest_group_norm(pr.S, pr.p, pr.K);
    pr.eps_abs = pr.eps_rel = 1e-11;
    pr.max_step = 100000;
    pr.run();
    EXPECT_TRUE(test::printed().empty()) << "did not converge";
    const int p = pr.p, K = pr.K;
    const double threshold = kSqrt2 * pr.lambda;
    int zero_groups = 0, live_groups = 0;
    for (int l = 0; l < p; ++l)
      for (int t = 0; t < l; ++t) {
        double norm = 0.0, grad = 0.0;
        for (int k = 0; k < K; ++k)
          for (const auto &e : {std::make_pair(t, l), std::make_pair(l, t)}) {
            const double z = at(pr.Z, p, k, e.first, e.second);
            const double g = gradient(pr.S0, pr.Z, p, k, e.first, e.second);
            norm += z * z;
            grad += g * g;
          }
        norm = std::sqrt(norm);
        if (norm == 0.0) {
          ++zero_groups;
          EXPECT_LE(std::sqrt(grad), threshold * (1 + 1e-6)) << t << ", " << l;
          continue;
        }
        ++live_groups;
        for (int k = 0; k < K; ++k) {
          EXPECT_NE(at(pr.Z, p, k, t, l), 0.0);
          EXPECT_NE(at(pr.Z, p, k, l, t), 0.0);
          EXPECT_NE(at(pr.Z, p, k, t, l), at(pr.Z, p, k, l, t));
          for (const auto &e : {std::make_pair(t, l), std::make_pair(l, t)})
            EXPECT_NEAR(gradient(pr.S0, pr.Z, p, k, e.first, e.second),
                        -threshold * at(pr.Z, p, k, e.first, e.second) / norm,
                        1e-7)
                << k << ": " << e.first << ", " << e.second;
        }
      }
    EXPECT_GT(zero_groups, 0);
    EXPECT_GT(live_groups, 0);
  }
}

// The stopping rule over both triangles: r_d = rho ||dZ||, r_p = ||X - Z||
// (neither doubled), e_d = sqrt(2) eps_rel rho ||U|| + sqrt(K p) eps_abs,
// e_p = sqrt(2) eps_rel max(||X||, ||Z||) + sqrt(K p) eps_abs. The walk is
// taken one call per step (Z and U are the whole state); X is recovered from
// V = U_old + 1.5 X - 0.5 Z_old, where V = U + Z for a live group and V = U
// for a zeroed one. A warm start under a large penalty zeroes groups whose
// old value was not zero.
TEST_F(PseudoTest, StopsWhereItsResidualsSay) {
  const int p = 6, K = 2;
  const Stack S = test::covariance_stack(p, K, 77);
  const double rho = 0.8;
  struct Case {
    double lambda_scale;
    double warm;  // scale of a warm start, 0 for a cold one
    double abs, rel;
  };
  const Case cases[] = {
      {0.1, 0.0, 1e-3, 1e-3},  {0.1, 0.0, 1e-5, 1e-3},
      {0.1, 0.0, 1e-3, 1e-6},  {0.1, 0.0, 1e-7, 1e-7},
      {0.1, 0.0, 1e-12, 1e-4}, {0.6, 0.3, 1e-2, 1e-12},
      {0.6, 0.3, 1e-12, 1e-2}, {0.6, 0.3, 1e-4, 1e-4},
      // A large warm start that the penalty wipes out in step 1: only the
      // old values make that step's dual residual.
      {10.0, 10.0, 6.0, 1e-12},
      // Z = 0 in step 2, so the primal tolerance rests on ||X|| alone.
      {10.0, 10.0, 1e-3, 0.8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.lambda_scale << " " << c.warm << " "
                                    << c.abs << " " << c.rel);
    const double lambda = c.lambda_scale * test::largest_group_norm(S, p, K);
    Problem start(p, K, 77);
    if (c.warm > 0) start.warm_start(13, c.warm, c.warm > 1);
    Stack Z = start.Z, U = start.U;
    const double sqrt_kp = std::sqrt(static_cast<double>(K * p));
    const double scale = sqrt_kp * std::max(c.abs, 1e-6);
    double primal_gap = 1.0;
    int expected = -1;
    double closest = INFINITY;  // how near a deciding gap came to 0
    for (int step = 1; step <= 3000 && expected < 0; ++step) {
      const Stack Z_old = Z, U_old = U;
      Stack S_run = S;
      const int one = 1;
      const double zero = 0.0;
      pseudo_glasso(S_run.data(), Z.data(), U.data(), p, K, lambda, nullptr,
                    test::settings(rho, zero, zero, one));
      double dz = 0, u = 0, x2 = 0, z2 = 0, xz = 0;
      for (int k = 0; k < K; ++k)
        for (int j = 0; j < p; ++j)
          for (int i = 0; i < p; ++i) {
            if (i == j) continue;
            const double z = at(Z, p, k, i, j), un = at(U, p, k, i, j);
            const bool zeroed = z == 0.0 && at(Z, p, k, j, i) == 0.0;
            const double v = zeroed ? un : un + z;
            const double x =
                (v - at(U_old, p, k, i, j) + 0.5 * at(Z_old, p, k, i, j)) / 1.5;
            const double d = z - at(Z_old, p, k, i, j);
            dz += d * d;
            u += un * un;
            x2 += x * x;
            z2 += z * z;
            xz += (x - z) * (x - z);
          }
      const double dual_gap =
          std::sqrt(dz) * rho -
          (std::sqrt(2 * u) * c.rel * rho + sqrt_kp * c.abs);
      closest = std::min(closest, std::fabs(dual_gap) / scale);
      if (dual_gap < 0) {
        primal_gap = std::sqrt(xz) - (std::sqrt(2 * std::max(x2, z2)) * c.rel +
                                      sqrt_kp * c.abs);
        closest = std::min(closest, std::fabs(primal_gap) / scale);
      }
      if (dual_gap <= 0 && primal_gap <= 0) expected = step;
    }
    ASSERT_GT(expected, 1);
    // The prediction is only sound if no gap came near a tie.
    ASSERT_GT(closest, 1e-6);
    test::reset();
    Problem pr = start;
    pr.lambda = lambda;
    pr.rho = rho;
    pr.eps_abs = c.abs;
    pr.eps_rel = c.rel;
    pr.max_step = 5000;
    EXPECT_EQ(pr.run(), expected);
    EXPECT_TRUE(test::printed().empty());
  }
}

TEST_F(PseudoTest, LambdaZeroGivesTheRegressionCoefficients) {
  Problem pr(6, 2, 8);
  pr.lambda = 0.0;
  pr.eps_abs = pr.eps_rel = 1e-12;
  pr.max_step = 100000;
  pr.run();
  EXPECT_TRUE(test::printed().empty());
  for (int k = 0; k < pr.K; ++k)
    for (int j = 0; j < pr.p; ++j) {
      std::vector<double> b(pr.p - 1);
      for (int t = 0; t < pr.p - 1; ++t)
        b[t] = at(pr.S0, pr.p, k, variable(t, j), j);
      const std::vector<double> beta =
          solve(minor_plus(pr.S0, pr.p, k, j, 0.0), pr.p - 1, b);
      for (int t = 0; t < pr.p - 1; ++t)
        EXPECT_NEAR(at(pr.Z, pr.p, k, variable(t, j), j), beta[t], 1e-8)
            << k << ": " << t << ", " << j;
      EXPECT_EQ(at(pr.Z, pr.p, k, j, j), 0.0);
    }
}

// With lambda = 0 a group whose relaxed sums are all 0 would get the factor
// 0/0; it must stay zero instead of turning Z into NaN.
TEST_F(PseudoTest, ZeroGroupAtLambdaZeroStaysZero) {
  const int p = 3, K = 2;
  Problem pr(p, K, 1);
  // Variable 2 is uncorrelated with the others in both matrices.
  for (int k = 0; k < K; ++k)
    for (int i = 0; i < 2; ++i)
      at(pr.S, p, k, i, 2) = at(pr.S, p, k, 2, i) = 0.0;
  pr.lambda = 0.0;
  pr.max_step = 5;
  pr.run();
  for (int k = 0; k < K; ++k) {
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(at(pr.Z, p, k, i, 2), 0.0);
      EXPECT_EQ(at(pr.Z, p, k, 2, i), 0.0);
      EXPECT_EQ(at(pr.U, p, k, i, 2), 0.0);
    }
    EXPECT_NE(at(pr.Z, p, k, 0, 1), 0.0);
  }
}

// Whatever the exit: zero diagonals in Z and U; S holds the factor of
// S_k + rho I below and its own entries above the diagonal. Without an
// iteration the off-diagonal warm start comes back as it went in.
TEST_F(PseudoTest, ReturnLayoutAtEveryExit) {
  struct Case {
    int max_step;
    int iterations;
    bool warned;
  };
  const Case cases[] = {{-1, 0, false}, {0, 0, true}, {3, 3, true},
                        {5000, -1, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.max_step);
    test::reset();
    const int p = 5, K = 2;
    Problem pr(p, K, 12);
    pr.warm_start(3);
    pr.rho = 0.7;
    pr.max_step = c.max_step;
    if (c.max_step == 3) pr.eps_abs = pr.eps_rel = 0.0;
    const Stack Z0 = pr.Z, U0 = pr.U;
    const int n = pr.run();
    if (c.iterations >= 0) {
      EXPECT_EQ(n, c.iterations);
    } else {
      EXPECT_GT(n, 3);
    }
    EXPECT_EQ(test::printed().size(), c.warned ? 1u : 0u);
    if (c.warned) {
      EXPECT_EQ(test::printed()[0], warning(c.max_step));
    }
    for (int k = 0; k < K; ++k)
      for (int j = 0; j < p; ++j)
        for (int i = 0; i < p; ++i) {
          if (i == j) {
            EXPECT_EQ(at(pr.Z, p, k, i, i), 0.0);
            EXPECT_EQ(at(pr.U, p, k, i, i), 0.0);
          } else if (n == 0) {
            EXPECT_EQ(at(pr.Z, p, k, i, j), at(Z0, p, k, i, j));
            EXPECT_EQ(at(pr.U, p, k, i, j), at(U0, p, k, i, j));
          }
          if (i < j) {
            EXPECT_EQ(at(pr.S, p, k, i, j), at(pr.S0, p, k, i, j));
            continue;
          }
          double llt = 0.0;
          for (int t = 0; t <= j; ++t)
            llt += at(pr.S, p, k, i, t) * at(pr.S, p, k, j, t);
          EXPECT_NEAR(llt, at(pr.S0, p, k, i, j) + (i == j ? pr.rho : 0.0),
                      1e-13)
              << k << ": " << i << ", " << j;
        }
  }
}

TEST_F(PseudoTest, OrderOneAndEmptyProblems) {
  // p = 1: the factor is sqrt(S + rho); nothing to solve, so the first
  // iteration meets the test (dual gap -sqrt(K) eps_abs) and Z, U are 0.
  {
    int p = 1, K = 2, max_step = 100;
    double S[2] = {2.0, 3.0}, Z[2] = {5.0, 6.0}, U[2] = {7.0, 8.0};
    double lambda = 0.1, rho = 0.5, eps = 1e-6;
    EXPECT_EQ(pseudo_glasso(S, Z, U, p, K, lambda, nullptr,
                            test::settings(rho, eps, eps, max_step))
                  .iterations,
              1);
    EXPECT_EQ(S[0], std::sqrt(2.5));
    EXPECT_EQ(S[1], std::sqrt(3.5));
    for (int k = 0; k < K; ++k) {
      EXPECT_EQ(Z[k], 0.0);
      EXPECT_EQ(U[k], 0.0);
    }
    EXPECT_TRUE(test::printed().empty());
  }
  // No variables or no matrices: nothing is read or written.
  for (const auto &pk : {std::make_pair(0, 2), std::make_pair(2, 0),
                         std::make_pair(-1, 1)}) {
    int p = pk.first, K = pk.second, max_step = 10;
    double S[8], Z[8], U[8];
    for (int e = 0; e < 8; ++e) S[e] = Z[e] = U[e] = 1.25;
    double lambda = 0.1, rho = 1.0, eps = 1e-6;
    ADMM_pseudo_glasso(S, Z, U, &p, &K, &lambda, &rho, &eps, &eps, &max_step);
    for (int e = 0; e < 8; ++e) {
      EXPECT_EQ(S[e], 1.25);
      EXPECT_EQ(Z[e], 1.25);
      EXPECT_EQ(U[e], 1.25);
    }
  }
  EXPECT_TRUE(test::printed().empty());
}

// The whole state between iterations is Z and U: five steps in one call equal
// two steps and then three from the returned Z and U, through the driver that
// gathers and scatters a permuted block.
TEST_F(PseudoTest, WarmStartThroughTheDriverContinuesTheIteration) {
  const int p = 6, K = 2, method = 1, block_count = 2;
  const Stack S = test::covariance_stack(p, K, 44);
  const std::vector<int> members = {4, 0, 2, 5, 1, 3};
  const std::vector<int> boundaries = {0, 4, 6};
  const double lambda = 0.05, rho = 1.0, zero = 0.0;
  auto cluster = [&](Stack &Z, Stack &U, int steps) {
    ADMM_cluster(S.data(), Z.data(), U.data(), &p, &K, members.data(),
                 boundaries.data(), &block_count, &lambda, &method, &rho,
                 &zero, &zero, &steps);
  };
  Stack Z5(S.size(), 0.0), U5(S.size(), 0.0);
  cluster(Z5, U5, 5);
  Stack Z(S.size(), 0.0), U(S.size(), 0.0);
  cluster(Z, U, 2);
  cluster(Z, U, 3);
  EXPECT_EQ(std::memcmp(Z.data(), Z5.data(), Z.size() * sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(U.data(), U5.data(), U.size() * sizeof(double)), 0);
  // The blocks' off-diagonal entries are fitted; the diagonals and the
  // entries between the blocks stay zero.
  const auto block = [&](int v) {
    return std::find(members.begin(), members.begin() + 4, v) !=
           members.begin() + 4;
  };
  int fitted = 0, inside = 0;
  for (int k = 0; k < K; ++k)
    for (int j = 0; j < p; ++j)
      for (int i = 0; i < p; ++i) {
        if (i != j && block(i) == block(j)) {
          ++inside;
          fitted += at(Z5, p, k, i, j) != 0.0;
        } else {
          EXPECT_EQ(at(Z5, p, k, i, j), 0.0) << i << ", " << j;
        }
      }
  EXPECT_GT(fitted, inside / 2);
  // ADMM_simple from a cold start writes the same fit.
  Stack out(S.size(), 0.0);
  const std::vector<int> out_index = {0, 1};
  const int out_count = 2, steps = 5;
  ADMM_simple(S.data(), out.data(), &p, &K, out_index.data(), &out_count,
              members.data(), boundaries.data(), &block_count, &lambda,
              &method, &rho, &zero, &zero, &steps);
  EXPECT_EQ(std::memcmp(out.data(), Z5.data(), out.size() * sizeof(double)), 0);
}

// S_k + rho I that cannot be factorised stops the call with an error that
// names the matrix and the column, before Z and U are touched, with nothing
// left allocated; through a driver the block's scratch is released too.
TEST_F(PseudoTest, MatrixThatIsNotPositiveDefiniteIsAnError) {
  struct Case {
    const char *name;
    int bad_k;
    int row, col;  // the entry set to `value`, and its mirror
    double value;
    int column;  // reported column
  };
  const Case cases[] = {
      {"indefinite", 2, 2, 0, 5.0, 2},
      {"NaN variance", 1, 1, 1, NAN, 1},
      {"NaN covariance", 0, 2, 1, NAN, 2},
      {"infinite variance", 1, 0, 0, INFINITY, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int p = 3, K = 3;
    Problem pr(p, K, 2);
    for (int k = 0; k < K; ++k)
      for (int j = 0; j < p; ++j)
        for (int i = 0; i < p; ++i) at(pr.S, p, k, i, j) = i == j ? 1.0 : 0.1;
    at(pr.S, p, c.bad_k, c.row, c.col) = at(pr.S, p, c.bad_k, c.col, c.row) =
        c.value;
    const Stack S_in = pr.S;
    pr.warm_start(9);
    const Stack Z0 = pr.Z, U0 = pr.U;
    for (bool through_driver : {false, true}) {
      test::reset();
      std::string what;
      try {
        if (through_driver) {
          Stack S = S_in, out(S.size(), 0.0);
          const std::vector<int> members = {0, 1, 2}, boundaries = {0, 3},
                                 out_index = {0, 1, 2};
          const int out_count = 3, block_count = 1, method = 1;
          ADMM_simple(S.data(), out.data(), &pr.p, &pr.K, out_index.data(),
                      &out_count, members.data(), boundaries.data(),
                      &block_count, &pr.lambda, &method, &pr.rho, &pr.eps_abs,
                      &pr.eps_rel, &pr.max_step);
        } else {
          pr.run_c();
        }
        ADD_FAILURE() << "no error";
      } catch (const test::HostError &e) {
        what = e.what();
      }
      EXPECT_EQ(what.rfind(through_driver ? "ADMM_simple: " : "ADMM_pseudo_glasso: ", 0), 0u)
          << what;
      EXPECT_NE(what.find("matrix " + std::to_string(c.bad_k + 1)), std::string::npos) << what;
      EXPECT_NE(what.find("variable " + std::to_string(c.column + 1)), std::string::npos) << what;
      EXPECT_NE(what.find("not positive definite"), std::string::npos) << what;
      EXPECT_TRUE(test::printed().empty());
      EXPECT_EQ(test::live_allocations(), live_);
    }
    EXPECT_EQ(std::memcmp(pr.Z.data(), Z0.data(), Z0.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(pr.U.data(), U0.data(), U0.size() * sizeof(double)), 0);
  }
}

TEST_F(PseudoTest, ScratchThatCannotBeObtainedIsAnErrorWithoutLeaks) {
  // Four buffers: X, the factor of order p - 1, the work vector, the groups.
  for (int granted = 0; granted <= 4; ++granted) {
    SCOPED_TRACE(granted);
    test::reset();
    Problem pr(4, 2, 1);
    pr.warm_start(2);
    const Stack Z0 = pr.Z, U0 = pr.U;
    test::fail_allocation_after(granted);
    if (granted < 4) {
      try {
        pr.run_c();
        ADD_FAILURE() << "no error";
      } catch (const test::HostError &e) {
        EXPECT_NE(std::string(e.what()).find("cannot allocate"), std::string::npos);
      }
      // Nothing was started: S is not factorised, Z and U are as given.
      EXPECT_EQ(pr.S, pr.S0);
      EXPECT_EQ(std::memcmp(pr.Z.data(), Z0.data(), Z0.size() * sizeof(double)), 0);
      EXPECT_EQ(std::memcmp(pr.U.data(), U0.data(), U0.size() * sizeof(double)), 0);
    } else {
      EXPECT_NO_THROW(pr.run_c());
    }
    EXPECT_EQ(test::live_allocations(), live_);
  }
}

}  // namespace
}  // namespace tolvex

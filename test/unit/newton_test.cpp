// The Newton solver of the group graphical lasso against tight ADMM, its
// optimality conditions, its line search, warm starts and interrupts.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "admm/local_glasso.h"
#include "admm/off_diagonal.h"
#include "drivers/block_fit.h"
#include "fixtures.h"
#include "host/host.h"
#include "host_double.h"
#include "host_test.h"
#include "newton/newton_glasso.h"

namespace tolvex {
namespace {

using test::at;
using test::Stack;

// Cholesky of one full matrix; false when it is not positive definite.
bool cholesky_logdet(const Stack &X, int p, int k, double *logdet) {
  std::vector<double> L(static_cast<std::size_t>(p) * p, 0.0);
  *logdet = 0.0;
  for (int j = 0; j < p; ++j) {
    double d = at(X, p, k, j, j);
    for (int l = 0; l < j; ++l) d -= L[j + l * p] * L[j + l * p];
    if (!(d > 0.0)) return false;
    L[j + j * p] = std::sqrt(d);
    *logdet += 2.0 * std::log(L[j + j * p]);
    for (int i = j + 1; i < p; ++i) {
      double s = at(X, p, k, i, j);
      for (int l = 0; l < j; ++l) s -= L[i + l * p] * L[j + l * p];
      L[i + j * p] = s / L[j + j * p];
    }
  }
  return true;
}

// sum_k w_k (tr(S_k X_k) - log det X_k) + lambda sum_{i != j} ||X_ij||;
// NaN when a matrix is not positive definite.
double objective(const Stack &S, const Stack &X, int p, int K, double lambda,
                 const double *w) {
  double f = 0.0;
  for (int k = 0; k < K; ++k) {
    double ld = 0.0;
    if (!cholesky_logdet(X, p, k, &ld)) return std::nan("");
    double tr = 0.0;
    for (int j = 0; j < p; ++j)
      for (int i = 0; i < p; ++i) tr += at(S, p, k, i, j) * at(X, p, k, i, j);
    f += (w == nullptr ? 1.0 : w[k]) * (tr - ld);
  }
  for (int j = 0; j < p; ++j)
    for (int i = 0; i < p; ++i) {
      if (i == j) continue;
      double s = 0.0;
      for (int k = 0; k < K; ++k) s += at(X, p, k, i, j) * at(X, p, k, i, j);
      f += lambda * std::sqrt(s);
    }
  return f;
}

// The pairs i > j that are nonzero in some matrix.
std::vector<bool> graph(const Stack &X, int p, int K) {
  std::vector<bool> g;
  for (int j = 0; j < p; ++j)
    for (int i = j + 1; i < p; ++i) {
      bool any = false;
      for (int k = 0; k < K; ++k) any = any || at(X, p, k, i, j) != 0.0;
      g.push_back(any);
    }
  return g;
}

Settings newton_settings(double tol = 1e-10) {
  Settings set;
  set.solver = Solver::newton;
  set.newton_tolerance = tol;
  set.max_step = 200;
  return set;
}

Settings tight_admm() {
  Settings set = test::settings(1.0, 1e-10, 1e-10, 200000);
  set.adaptive_rho = true;
  return set;
}

// A stack whose matrices have variances spread over three orders of
// magnitude and few more draws than variables variables.
Stack ill_conditioned(int p, int K, unsigned seed) {
  Stack S = test::covariance_stack(p, K, seed, p + 3);
  for (int k = 0; k < K; ++k)
    for (int j = 0; j < p; ++j)
      for (int i = 0; i < p; ++i)
        at(S, p, k, i, j) *= std::pow(10.0, 1.5 * (i + j) / (p - 1) - 1.5);
  return S;
}

class NewtonTest : public test::HostTest {};

struct Case {
  const char *name;
  int p, K;
  unsigned seed;
  double fraction;  // of lambda_max
  bool weighted, ill;
  int draws;  // per matrix; 0 for covariance_stack's default
};

// Fewer draws than variables, as in local covariances of many series: S is
// singular, W ill-conditioned at a small penalty, and the coordinate passes
// hand the direction over to conjugate gradients.
Stack case_stack(const Case &c) {
  return c.ill ? ill_conditioned(c.p, c.K, c.seed)
               : test::covariance_stack(c.p, c.K, c.seed, c.draws);
}

const Case kCases[] = {
    {"K1", 12, 1, 3, 0.3, false, false, 0},
    {"K1 dense", 10, 1, 4, 0.05, false, false, 0},
    {"K3 weighted", 10, 3, 5, 0.25, true, false, 0},
    {"K4", 15, 4, 6, 0.4, false, false, 0},
    {"ill-conditioned K2", 9, 2, 8, 0.2, false, true, 0},
    {"singular S, K3", 30, 3, 9, 0.08, false, false, 20},
    {"singular S, K2 weighted", 40, 2, 10, 0.12, true, false, 25},
};

TEST_F(NewtonTest, SameOptimumAsTightAdmm) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    const Stack S = case_stack(c);
    std::vector<double> w(c.K);
    for (int k = 0; k < c.K; ++k) w[k] = 0.5 + k;
    const double *wp = c.weighted ? w.data() : nullptr;
    const double lambda = c.fraction * test::largest_group_norm(S, c.p, c.K) *
                          (c.weighted ? 2.0 : 1.0);
    Stack Zn(S.size(), 0.0), Un(S.size(), 0.0), Za(S.size(), 0.0),
        Ua(S.size(), 0.0);
    const Info in = newton_glasso(S.data(), Zn.data(), Un.data(), c.p, c.K,
                                  lambda, wp, newton_settings());
    EXPECT_EQ(in.status, Status::converged);
    const Info ia = local_glasso(S.data(), Za.data(), Ua.data(), c.p, c.K,
                                 lambda, wp, tight_admm());
    ASSERT_EQ(ia.status, Status::converged);
    const double fn = objective(S, Zn, c.p, c.K, lambda, wp);
    const double fa = objective(S, Za, c.p, c.K, lambda, wp);
    EXPECT_LE(fn - fa, 1e-9 * std::fabs(fa)) << fn << " vs " << fa;
    EXPECT_LE(std::fabs(fn - fa), 1e-9 * std::fabs(fa)) << fn << " vs " << fa;
    EXPECT_EQ(graph(Zn, c.p, c.K), graph(Za, c.p, c.K));
    // Newton's U is ADMM's dual at the fit: ADMM from there stops at once.
    const Info again = local_glasso(S.data(), Zn.data(), Un.data(), c.p, c.K,
                                    lambda, wp, test::settings(1.0, 1e-9, 1e-9, 500));
    EXPECT_LE(again.iterations, 3) << again.iterations;
  }
}

// The group subgradient test at every entry of a fit: the diagonal
// gradient vanishes, a zero pair has ||g|| <= lambda and a nonzero pair
// g + lambda x / ||x|| = 0, each within `tol` of the scale of W.
void expect_optimal(const Stack &S, const Stack &X, int p, int K,
                    double lambda, const double *w, double tol) {
  Stack W(X.size());
  double scale = 0.0;
  for (int k = 0; k < K; ++k) {
    std::vector<double> Xk(X.begin() + static_cast<std::ptrdiff_t>(k) * p * p,
                           X.begin() + static_cast<std::ptrdiff_t>(k + 1) * p * p);
    const std::vector<double> Wk = test::inverse(Xk, p);
    for (int e = 0; e < p * p; ++e) {
      W[static_cast<std::size_t>(k) * p * p + e] = Wk[e];
      scale = std::max(scale, std::fabs(Wk[e]));
    }
  }
  const double bound = tol * scale;
  for (int j = 0; j < p; ++j)
    for (int i = j; i < p; ++i) {
      double g2 = 0.0, x2 = 0.0;
      std::vector<double> g(K), x(K);
      for (int k = 0; k < K; ++k) {
        g[k] = (w == nullptr ? 1.0 : w[k]) * (at(S, p, k, i, j) - at(W, p, k, i, j));
        x[k] = at(X, p, k, i, j);
        g2 += g[k] * g[k];
        x2 += x[k] * x[k];
      }
      if (i == j) {
        EXPECT_LE(std::sqrt(g2), bound) << "diagonal " << i;
      } else if (x2 == 0.0) {
        EXPECT_LE(std::sqrt(g2), lambda + bound) << "zero pair " << i << "," << j;
      } else {
        double r2 = 0.0;
        for (int k = 0; k < K; ++k) {
          const double r = g[k] + lambda * x[k] / std::sqrt(x2);
          r2 += r * r;
        }
        EXPECT_LE(std::sqrt(r2), bound) << "pair " << i << "," << j;
      }
    }
}

TEST_F(NewtonTest, MeetsTheOptimalityConditionsAtEveryPair) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    const Stack S = case_stack(c);
    std::vector<double> w(c.K, 1.0);
    if (c.weighted) w[0] = 3.0;
    const double lambda = c.fraction * test::largest_group_norm(S, c.p, c.K);
    Stack Z(S.size(), 0.0), U(S.size(), 0.0);
    const Settings set = newton_settings(1e-8);
    const Info info = newton_glasso(S.data(), Z.data(), U.data(), c.p, c.K,
                                    lambda, w.data(), set);
    EXPECT_EQ(info.status, Status::converged);
    EXPECT_LE(info.primal_residual, set.newton_tolerance);
    expect_optimal(S, Z, c.p, c.K, lambda, w.data(), 1e-7);
    for (int k = 0; k < c.K; ++k)
      for (int j = 0; j < c.p; ++j)
        for (int i = 0; i < j; ++i) EXPECT_EQ(at(Z, c.p, k, i, j), at(Z, c.p, k, j, i));
  }
}

// From X_k = 10 S_k^{-1} the unit step of Newton's direction leaves the
// cone: the search must halve it, and each accepted step is factorised.
// Conjugate gradients multiply in single precision, whose range ends near
// 1e+-38: a stack at 1e+-45 must take the steps of the stack at unit scale
// to the same estimate, X(c S, c lambda) = X(S, lambda) / c.
TEST_F(NewtonTest, StacksBeyondSinglePrecisionTakeTheSameSteps) {
  const int p = 30, K = 3;
  const Stack S = test::covariance_stack(p, K, 9, 20);
  const double lambda = 0.08 * test::largest_group_norm(S, p, K);
  Stack Z(S.size(), 0.0), U(S.size(), 0.0);
  const Info unit = newton_glasso(S.data(), Z.data(), U.data(), p, K, lambda,
                                  nullptr, newton_settings());
  ASSERT_EQ(unit.status, Status::converged);
  for (double c : {1e-45, 1e45}) {
    SCOPED_TRACE(c);
    Stack Sc(S.size()), Zc(S.size(), 0.0), Uc(S.size(), 0.0);
    for (std::size_t e = 0; e < S.size(); ++e) Sc[e] = c * S[e];
    const Info info = newton_glasso(Sc.data(), Zc.data(), Uc.data(), p, K,
                                    c * lambda, nullptr, newton_settings());
    EXPECT_EQ(info.status, Status::converged);
    EXPECT_LE(info.iterations, unit.iterations + 1);
    double largest = 0.0, diff = 0.0;
    for (std::size_t e = 0; e < S.size(); ++e) {
      largest = std::max(largest, std::fabs(Z[e]));
      diff = std::max(diff, std::fabs(c * Zc[e] - Z[e]));
    }
    EXPECT_LE(diff, 1e-7 * largest);
    EXPECT_EQ(graph(Zc, p, K), graph(Z, p, K));
  }
}

TEST_F(NewtonTest, LineSearchBacktracksAndKeepsEveryMatrixPositiveDefinite) {
  const int p = 6, K = 2;
  const Stack S = test::covariance_stack(p, K, 21);
  const double lambda = 0.05 * test::largest_group_norm(S, p, K);
  Stack Z(S.size()), U(S.size(), 0.0);
  for (int k = 0; k < K; ++k) {
    std::vector<double> Sk(S.begin() + k * p * p, S.begin() + (k + 1) * p * p);
    const std::vector<double> inv = test::inverse(Sk, p);
    for (int e = 0; e < p * p; ++e) Z[k * p * p + e] = 10.0 * inv[e];
  }
  const Info info = newton_glasso(S.data(), Z.data(), U.data(), p, K, lambda,
                                  nullptr, newton_settings());
  EXPECT_EQ(info.status, Status::converged);
  // K per trial and K for the start: more means some trial was refused.
  EXPECT_GT(info.factorisations, K * (info.iterations + 1));
  double ld = 0.0;
  for (int k = 0; k < K; ++k) EXPECT_TRUE(cholesky_logdet(Z, p, k, &ld));
  Stack Zc(S.size(), 0.0), Uc(S.size(), 0.0);
  newton_glasso(S.data(), Zc.data(), Uc.data(), p, K, lambda, nullptr,
                newton_settings());
  const double f = objective(S, Z, p, K, lambda, nullptr);
  EXPECT_NEAR(f, objective(S, Zc, p, K, lambda, nullptr), 1e-10 * std::fabs(f));
}

TEST_F(NewtonTest, WarmPathEqualsColdFits) {
  const int p = 14, K = 3;
  const Stack S = test::covariance_stack(p, K, 31);
  const double top = test::largest_group_norm(S, p, K);
  Stack Zw(S.size(), 0.0), Uw(S.size(), 0.0);
  int warm_steps = 0, cold_steps = 0;
  for (double fraction : {0.8, 0.5, 0.3, 0.2, 0.1, 0.05}) {
    SCOPED_TRACE(fraction);
    const double lambda = fraction * top;
    warm_steps += newton_glasso(S.data(), Zw.data(), Uw.data(), p, K, lambda,
                                nullptr, newton_settings()).iterations;
    Stack Zc(S.size(), 0.0), Uc(S.size(), 0.0);
    cold_steps += newton_glasso(S.data(), Zc.data(), Uc.data(), p, K, lambda,
                                nullptr, newton_settings()).iterations;
    const double fw = objective(S, Zw, p, K, lambda, nullptr);
    EXPECT_NEAR(fw, objective(S, Zc, p, K, lambda, nullptr), 1e-10 * std::fabs(fw));
    EXPECT_EQ(graph(Zw, p, K), graph(Zc, p, K));
  }
  EXPECT_LT(warm_steps, cold_steps);
}

TEST_F(NewtonTest, InterruptDuringASweepUnwinds) {
  const int p = 10, K = 2;
  const Stack S = test::covariance_stack(p, K, 41);
  Stack Z(S.size(), 0.0), U(S.size(), 0.0);
  // The first check opens the step; the second is the first sweep's.
  test::interrupt_after(1);
  EXPECT_THROW(newton_glasso(S.data(), Z.data(), U.data(), p, K,
                             0.1 * test::largest_group_norm(S, p, K), nullptr,
                             newton_settings()),
               Interrupted);
  EXPECT_EQ(test::interrupt_checks() > 0, true);
}

TEST_F(NewtonTest, StepLimitAndDegenerateInput) {
  const int p = 8, K = 2;
  Stack S = test::covariance_stack(p, K, 51);
  const double lambda = 0.1 * test::largest_group_norm(S, p, K);
  {
    Stack Z(S.size(), 0.0), U(S.size(), 0.0);
    Settings set = newton_settings();
    set.max_step = 1;
    const Info info = newton_glasso(S.data(), Z.data(), U.data(), p, K,
                                    lambda, nullptr, set);
    EXPECT_EQ(info.status, Status::max_step);
    EXPECT_EQ(info.capped_runs, 1);
    EXPECT_EQ(info.iterations, 1);
    ASSERT_EQ(test::printed().size(), 1u);
    double ld = 0.0;
    EXPECT_TRUE(cholesky_logdet(Z, p, 1, &ld));
  }
  {
    // A zero variance of matrix 2 has no diagonal start.
    at(S, p, 1, 4, 4) = 0.0;
    Stack Z(S.size(), 0.0), U(S.size(), 0.0);
    try {
      newton_glasso(S.data(), Z.data(), U.data(), p, K, lambda, nullptr,
                    newton_settings());
      ADD_FAILURE() << "no error";
    } catch (const admm::FactorisationError &e) {
      EXPECT_EQ(e.matrix, 1);
      EXPECT_EQ(e.column, 4);
    }
  }
}

// The drivers: several blocks through the dispatch, against ADMM, and
// ADMM bit for bit where it is asked for.
TEST_F(NewtonTest, BlocksThroughTheDispatch) {
  const int p = 12, K = 3;
  Stack S = test::covariance_stack(p, K, 61);
  // Two blocks with nothing between them.
  for (int k = 0; k < K; ++k)
    for (int j = 0; j < p; ++j)
      for (int i = 0; i < p; ++i)
        if ((i < 5) != (j < 5)) at(S, p, k, i, j) = 0.0;
  const int members[p] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  const int boundaries[3] = {0, 5, 12};
  const int out_index[K] = {0, 1, 2};
  const drivers::Partition part{members, boundaries, 2};
  tolvex::Problem prob;
  prob.S = S.data();
  prob.p = p;
  prob.K = K;
  prob.method = 0;
  prob.lambda = 0.15 * test::largest_group_norm(S, p, K);
  auto fit = [&](const Settings &set, std::vector<drivers::BlockRecord> *rec) {
    Stack Z(S.size(), 0.0);
    drivers::FitStats stats;
    stats.records = rec;
    drivers::fit_cold(prob, part, out_index, K, set, Z.data(), &stats);
    return Z;
  };
  std::vector<drivers::BlockRecord> rec;
  const Stack Zn = fit(newton_settings(), &rec);
  ASSERT_EQ(rec.size(), 2u);
  for (const auto &r : rec) {
    EXPECT_EQ(r.info.status, Status::converged);
    EXPECT_TRUE(std::isnan(r.info.rho));
  }
  const Stack Za = fit(tight_admm(), nullptr);
  const double fa = objective(S, Za, p, K, prob.lambda, nullptr);
  EXPECT_NEAR(objective(S, Zn, p, K, prob.lambda, nullptr), fa, 1e-9 * std::fabs(fa));
  EXPECT_EQ(graph(Zn, p, K), graph(Za, p, K));

  // The ADMM setting runs ADMM itself.
  Settings plain = test::settings(1.0, 1e-5, 1e-3, 500);
  {
    // Block 1 alone, through the solver.
    Stack Sb(static_cast<std::size_t>(5) * 5 * K);
    drivers::gather(S.data(), Sb.data(), members, 5, p, K);
    Stack Z5(Sb.size(), 0.0), U5(Sb.size(), 0.0);
    local_glasso(Sb.data(), Z5.data(), U5.data(), 5, K, prob.lambda, nullptr, plain);
    const Stack Zd = fit(plain, nullptr);
    for (int k = 0; k < K; ++k)
      for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i)
          EXPECT_EQ(at(Zd, p, k, i, j), Z5[k * 25 + j * 5 + i]);
  }

  // "auto" sends every "ggl" block to Newton (which reports no rho), sparse
  // or dense.
  for (double fraction : {0.9, 0.001}) {
    Settings automatic = test::settings(1.0, 1e-5, 1e-3, 500);
    automatic.solver = Solver::automatic;
    prob.lambda = fraction * test::largest_group_norm(S, p, K);
    std::vector<drivers::BlockRecord> auto_rec;
    fit(automatic, &auto_rec);
    ASSERT_EQ(auto_rec.size(), 2u);
    for (const auto &r : auto_rec) EXPECT_TRUE(std::isnan(r.info.rho)) << fraction;
  }

  // A variance that is not positive names the caller's variable.
  at(S, p, 2, 7, 7) = -1.0;
  try {
    fit(newton_settings(), nullptr);
    ADD_FAILURE() << "no error";
  } catch (const drivers::VariableError &e) {
    EXPECT_EQ(e.matrix, 2);
    EXPECT_EQ(e.variable, 7);
  }
}

}  // namespace
}  // namespace tolvex

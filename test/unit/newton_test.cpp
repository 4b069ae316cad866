// The Newton solver of the group graphical lasso against tight ADMM, its
// optimality conditions, its line search, warm starts and interrupts.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "admm/local_glasso.h"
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
};

const Case kCases[] = {
    {"K1", 12, 1, 3, 0.3, false, false},
    {"K1 dense", 10, 1, 4, 0.05, false, false},
    {"K3 weighted", 10, 3, 5, 0.25, true, false},
    {"K4", 15, 4, 6, 0.4, false, false},
    {"ill-conditioned K2", 9, 2, 8, 0.2, false, true},
};

TEST_F(NewtonTest, SameOptimumAsTightAdmm) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    const Stack S = c.ill ? ill_conditioned(c.p, c.K, c.seed)
                          : test::covariance_stack(c.p, c.K, c.seed);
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
    for (double u : Un) EXPECT_EQ(u, 0.0);
  }
}

}  // namespace
}  // namespace tolvex

// Pseudo-likelihood group lasso: for every matrix k and variable j, the
// regression of variable j on the others under the covariance S_k,
//   minimise sum_{k,j} 1/2 x' S_k(-j,-j) x - x' S_k(-j,j)
//            + sqrt(2) lambda sum_{t<l} ||(Z_k(t,l), Z_k(l,t))_{k=0..K-1}||_2,
// so the two coefficients of a pair in all K matrices are zero together.
//
// Z, U and X are held in off-diagonal form (p columns of p - 1 entries, the
// diagonal left out): column j of each lines up with the right-hand side and
// the solution of the regression of variable j. S_k + rho I is factorised
// once, in place in the lower triangle of S_k; the strict upper triangle keeps
// the covariances for the right-hand sides, and the factor of
// S_k(-j,-j) + rho I comes from the deletion sequence in every iteration.
#include <cstddef>

#include "../host/arena.h"
#include "../admm/off_diagonal.h"
#include "pseudo_glasso.h"

namespace tolvex {
namespace {

using std::ptrdiff_t;

// The penalty weight of a pair group, sqrt(2).
constexpr double kSqrt2 = 1.4142135623730951;

class PseudoGlasso : public admm::OffDiagonalSolver {
 public:
  PseudoGlasso(double *S, double *Z, double *U, int p, int K, double lambda,
               const double *weights, const Settings &set, Arena *arena)
      : OffDiagonalSolver(Z, U, p, K, arena), S_(S), weights_(weights),
        rho_(set.rho), threshold_(lambda * kSqrt2),
        variances_(arena, set.adaptive_rho ? static_cast<ptrdiff_t>(p) * K : 0) {}

  // Factorises every S_k + rho I and only then moves Z and U into
  // off-diagonal form, so a matrix that cannot be factorised leaves the
  // caller's Z and U as they were.
  void prepare() {
    // A change of rho refactorises from the variances, which the factor
    // overwrites; they are kept only when rho may change.
    if (variances_.get() != nullptr)
      for (int k = 0; k < K_; ++k)
        for (int l = 0; l < p_; ++l)
          variances_[static_cast<ptrdiff_t>(k) * p_ + l] =
              S_[k * pp_ + static_cast<ptrdiff_t>(l) * p_ + l];
    for (int k = 0; k < K_; ++k) {
      double *S = S_ + k * pp_;
      const double rho = rho_of(k);
      for (int l = 0; l < p_; ++l) {
        const ptrdiff_t d = static_cast<ptrdiff_t>(l) * p_ + l;
        S[d] = S[d] + rho;
      }
      factorise(k);
    }
    to_off_diagonal_form();
  }

  // x_{k,j} = (S_k(-j,-j) + r I)^{-1} ((z - u) r + S_k(-j,j)), with the step
  // r = rho / w_k of matrix k.
  void x_step() {
    const int p = p_, m = m_;
    regress_columns(
        [&](int k) { return S_ + k * pp_; }, &p_,
        [&](int k, int j, const double *Zo, const double *Uo, double *w) {
          const double *S = S_ + k * pp_;
          const double step = rho_of(k);
          // Column j of S_k without its diagonal, from the strict upper
          // triangle only (the lower one holds the factor): above the
          // diagonal down column j, below it along row j.
          const double *s_col = S + static_cast<ptrdiff_t>(j) * p;
          for (int t = 0; t < j; ++t) w[t] = (Zo[t] - Uo[t]) * step + s_col[t];
          const double *s_row = S + j;
          for (int t = j; t < m; ++t)
            w[t] = (Zo[t] - Uo[t]) * step +
                   s_row[static_cast<ptrdiff_t>(t + 1) * p];
        });
  }

  // Group sum of pair t < l: sum over k of V_k(t,l)^2 + V_k(l,t)^2.
  void shrink() {
    shrink_pairs([](double a, double b) { return a * a + b * b; }, threshold_,
                 rho_);
  }

  // Both coefficients of a pair are scaled by the pair's factor, each from
  // its own relaxed sum (or both zeroed, U keeping the relaxed sums). The
  // sums already run over both entries of every pair and there is no
  // diagonal term, so the dual sum is not doubled.
  // Rebuilds S_k + rho I from the kept variances and the covariances in the
  // strict upper triangle, and factorises it again.
  void set_rho(double from, double to) {
    rescale_u(from, to);
    rho_ = to;
    for (int k = 0; k < K_; ++k) {
      double *S = S_ + k * pp_;
      const double rho = rho_of(k);
      for (int l = 0; l < p_; ++l) {
        const ptrdiff_t col = static_cast<ptrdiff_t>(l) * p_;
        S[col + l] = variances_[static_cast<ptrdiff_t>(k) * p_ + l] + rho;
        for (int i = l + 1; i < p_; ++i)
          S[col + i] = S[static_cast<ptrdiff_t>(i) * p_ + l];
      }
      factorise(k);
    }
  }

  int factorisations() const { return factorisations_; }

  admm::DualSums update_z_u() {
    const double *G = G_.get();
    double sum_dz = 0.0, sum_u = 0.0;
    for_each_pair([&](double *Z, double *U, ptrdiff_t tl, ptrdiff_t lt) {
      const double f = G[tl];
      const double z_tl = Z[tl], z_lt = Z[lt];
      if (f <= 0.0) {
        Z[tl] = 0.0;
        Z[lt] = 0.0;
        sum_dz += z_lt * z_lt + z_tl * z_tl;
      } else {  // also a factor that is not a number
        const double v_tl = U[tl], v_lt = U[lt];
        Z[tl] = v_tl * f;
        Z[lt] = f * v_lt;
        U[tl] = v_tl - Z[tl];
        U[lt] = v_lt - Z[lt];
        const double d_lt = Z[lt] - z_lt, d_tl = Z[tl] - z_tl;
        sum_dz += d_lt * d_lt + d_tl * d_tl;
      }
      sum_u += U[lt] * U[lt] + U[tl] * U[tl];
    });
    return {sum_dz, sum_u};
  }

 private:
  double rho_of(int k) const {
    return weights_ == nullptr ? rho_ : rho_ / weights_[k];
  }

  void factorise(int k) {
    admm::cholesky_or_throw(S_ + k * pp_, &p_, k, "S + rho*I",
                            "S must be positive semi-definite and finite, "
                            "rho positive");
    ++factorisations_;
  }

  double *S_;
  const double *weights_;
  double rho_, threshold_;
  Scratch<double> variances_;
  int factorisations_ = 0;
};

}  // namespace

Info pseudo_glasso(double *S, double *Z, double *U, int p, int K,
                   double lambda, const double *weights, const Settings &set,
                   Arena *arena) {
  // An empty problem has nothing to fit (and would be an illegal LAPACK call).
  if (p < 1 || K < 1) return Info{};
  PseudoGlasso solver(S, Z, U, p, K, lambda, weights, set, arena);
  solver.prepare();
  Info info = admm::run(solver, K, p, set);
  info.factorisations = solver.factorisations();
  return info;
}

}  // namespace tolvex

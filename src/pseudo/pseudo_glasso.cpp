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
#include <cmath>
#include <cstddef>
#include <cstdio>

#include "../../include/tolvex.h"
#include "../admm/frame.h"
#include "../host/buffer.h"
#include "../host/guard.h"
#include "../linalg.h"
#include "pseudo_glasso.h"

namespace tolvex {
namespace {

using std::ptrdiff_t;

// The penalty weight of a pair group, sqrt(2).
constexpr double kSqrt2 = 1.4142135623730951;

class PseudoGlasso {
 public:
  PseudoGlasso(double *S, double *Z, double *U, const int *p, int K,
               double lambda, double rho)
      : S_(S), Z_(Z), U_(U), p_ptr_(p), p_(*p), m_(*p - 1), K_(K),
        rho_(rho), threshold_(lambda * kSqrt2),
        pp_(static_cast<ptrdiff_t>(p_) * p_),
        pm_(static_cast<ptrdiff_t>(p_) * m_),
        X_(pm_ * K),
        L_sub_(static_cast<ptrdiff_t>(m_) * m_),
        work_(m_),
        G_(pm_) {}

  // Factorises every S_k + rho I and only then moves Z and U into
  // off-diagonal form, so a matrix that cannot be factorised leaves the
  // caller's Z and U as they were.
  void prepare() {
    for (int k = 0; k < K_; ++k) factorise(k);
    for (int k = 0; k < K_; ++k) {
      to_off_diagonal(Z_ + k * pp_, Z_ + k * pm_);
      to_off_diagonal(U_ + k * pp_, U_ + k * pm_);
    }
  }

  // x_{k,j} = (S_k(-j,-j) + rho I)^{-1} (S_k(-j,j) + rho (z - u)), then that
  // column of the relaxed sum V = U + 1.5 X - 0.5 Z in U (columns do not
  // interact, so it is applied right after each solve).
  void x_step() {
    const char lower = 'L', no = 'N', transposed = 'T';
    const int one = 1;
    const int p = p_, m = m_;
    double *L_sub = L_sub_.get(), *w = work_.get();
    for (int k = 0; k < K_; ++k) {
      const double *S = S_ + k * pp_;
      for (int j = 0; j < p; ++j) {
        Givens_rotation(L_sub, S, p_ptr_, &j);
        const ptrdiff_t col = static_cast<ptrdiff_t>(j) * m;
        const double *Zo = Z_ + k * pm_ + col;
        double *Uo = U_ + k * pm_ + col;
        double *Xo = X_.get() + k * pm_ + col;
        // Column j of S_k without its diagonal, from the strict upper
        // triangle only (the lower one holds the factor): above the diagonal
        // down column j, below it along row j.
        const double *s_col = S + static_cast<ptrdiff_t>(j) * p;
        for (int t = 0; t < j; ++t) w[t] = (Zo[t] - Uo[t]) * rho_ + s_col[t];
        const double *s_row = S + j;
        for (int t = j; t < m; ++t)
          w[t] = (Zo[t] - Uo[t]) * rho_ +
                 s_row[static_cast<ptrdiff_t>(t + 1) * p];
        // With p = 1 the system has order 0; BLAS would reject its leading
        // dimension of 0.
        if (m > 0) {
          F77_CALL(dtrsv)(&lower, &no, &no, &m, L_sub, &m, w, &one
                          FCONE FCONE FCONE);
          F77_CALL(dtrsv)(&lower, &transposed, &no, &m, L_sub, &m, w, &one
                          FCONE FCONE FCONE);
        }
        for (int t = 0; t < m; ++t) {
          const double x = w[t];
          Xo[t] = x;
          Uo[t] = (x * 1.5 + Zo[t] * -0.5) + Uo[t];
        }
      }
    }
  }

  // Group sum of pair t < l: sum over k of V_k(t,l)^2 + V_k(l,t)^2, then the
  // shrink factor in place. V_k(t,l) is position t of column l, V_k(l,t)
  // position l - 1 of column t.
  void shrink() {
    const int p = p_, m = m_;
    double *G = G_.get();
    for (int l = 1; l < p; ++l)
      for (int t = 0; t < l; ++t) G[t + static_cast<ptrdiff_t>(l) * m] = 0.0;
    for (int k = 0; k < K_; ++k) {
      const double *V = U_ + k * pm_;
      for (int l = 1; l < p; ++l) {
        const ptrdiff_t col = static_cast<ptrdiff_t>(l) * m;
        for (int t = 0; t < l; ++t) {
          const double upper = V[col + t];
          const double lower = V[static_cast<ptrdiff_t>(t) * m + (l - 1)];
          G[col + t] = (upper * upper + lower * lower) + G[col + t];
        }
      }
    }
    for (int l = 1; l < p; ++l)
      for (int t = 0; t < l; ++t) {
        const ptrdiff_t e = t + static_cast<ptrdiff_t>(l) * m;
        G[e] = admm::shrink_factor(G[e], threshold_, rho_);
      }
  }

  // Both coefficients of a pair are scaled by the pair's factor, each from
  // its own relaxed sum (or both zeroed, U keeping the relaxed sums). The
  // sums already run over both entries of every pair and there is no
  // diagonal term, so the dual sum is not doubled.
  admm::DualSums update_z_u() {
    const int p = p_, m = m_;
    const double *G = G_.get();
    double sum_dz = 0.0, sum_u = 0.0;
    for (int k = 0; k < K_; ++k) {
      double *Z = Z_ + k * pm_;
      double *U = U_ + k * pm_;
      for (int l = 1; l < p; ++l) {
        const ptrdiff_t col = static_cast<ptrdiff_t>(l) * m;
        for (int t = 0; t < l; ++t) {
          const ptrdiff_t tl = col + t;                                // (t,l)
          const ptrdiff_t lt = static_cast<ptrdiff_t>(t) * m + (l - 1);  // (l,t)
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
        }
      }
    }
    return {sum_dz, sum_u};
  }

  // Over every stored entry with no halving: the primal residual is the
  // Frobenius norm of X - Z itself, not doubled.
  admm::PrimalSums primal_sums() const {
    const double *X = X_.get();
    const ptrdiff_t total = pm_ * K_;
    double sum_x = 0.0, sum_z = 0.0, sum_xz = 0.0;
    for (ptrdiff_t e = 0; e < total; ++e) {
      const double x = X[e], z = Z_[e], d = x - z;
      sum_x += x * x;
      sum_z += z * z;
      sum_xz += d * d;
    }
    return {sum_x, sum_z, sum_xz};
  }

  // Back to the full layout, last matrix first, with zero diagonals.
  void finish() {
    for (int k = K_ - 1; k >= 0; --k) {
      to_full(Z_ + k * pm_, Z_ + k * pp_);
      to_full(U_ + k * pm_, U_ + k * pp_);
    }
  }

 private:
  // S_k + rho I in place, then its lower Cholesky factor.
  void factorise(int k) {
    const int p = p_;
    double *S = S_ + k * pp_;
    for (int l = 0; l < p; ++l) {
      const ptrdiff_t d = static_cast<ptrdiff_t>(l) * p + l;
      S[d] = S[d] + rho_;
    }
    const char lower = 'L';
    int info = 0;
    F77_CALL(dpotrf)(&lower, p_ptr_, S, p_ptr_, &info FCONE);
    int bad_column = -1;
    if (info != 0) {
      bad_column = info - 1;
    } else {
      // An infinite variance passes the factorisation and would give a fit
      // of NaNs.
      for (int l = 0; l < p && bad_column < 0; ++l)
        for (int i = l; i < p; ++i)
          if (!std::isfinite(S[static_cast<ptrdiff_t>(l) * p + i])) {
            bad_column = l;
            break;
          }
    }
    if (bad_column >= 0) {
      char message[256];
      std::snprintf(message, sizeof message,
                    "S + rho*I of matrix %d (0-based) is not positive "
                    "definite or not finite: its Cholesky factorisation fails "
                    "at column %d (S must be positive semi-definite and "
                    "finite, rho positive)",
                    k, bad_column);
      throw Error(message);
    }
  }

  // Drops the diagonal of a full matrix, in place: the entries move in
  // increasing order of position, each to a position no later than its own.
  void to_off_diagonal(const double *full, double *off) const {
    const int p = p_;
    ptrdiff_t o = 0;
    for (int l = 0; l < p; ++l) {
      const double *c = full + static_cast<ptrdiff_t>(l) * p;
      for (int i = 0; i < l; ++i) off[o++] = c[i];
      for (int i = l + 1; i < p; ++i) off[o++] = c[i];
    }
  }

  // The reverse move, in decreasing order of position, each entry to a
  // position no earlier than its own; the diagonal becomes 0.
  void to_full(const double *off, double *full) const {
    const int p = p_, m = m_;
    for (int l = p - 1; l >= 0; --l) {
      double *c = full + static_cast<ptrdiff_t>(l) * p;
      const double *o = off + static_cast<ptrdiff_t>(l) * m;
      for (int i = p - 1; i > l; --i) c[i] = o[i - 1];
      c[l] = 0.0;
      for (int i = l - 1; i >= 0; --i) c[i] = o[i];
    }
  }

  double *S_, *Z_, *U_;
  const int *p_ptr_;  // handed on to LAPACK and to Givens_rotation
  int p_, m_, K_;
  double rho_, threshold_;
  ptrdiff_t pp_, pm_;
  Buffer<double> X_, L_sub_, work_, G_;
};

}  // namespace

int pseudo_glasso(double *S, double *Z, double *U, const int *p, const int *K,
                  const double *lambda, const double *rho,
                  const double *epsilon_abs, const double *epsilon_rel,
                  const int *max_step) {
  // An empty problem has nothing to fit (and would be an illegal LAPACK call).
  if (*p < 1 || *K < 1) return 0;
  PseudoGlasso solver(S, Z, U, p, *K, *lambda, *rho);
  solver.prepare();
  const admm::Tolerances t{*lambda, *rho, *epsilon_abs, *epsilon_rel};
  return admm::run(solver, *K, *p, t, max_step);
}

}  // namespace tolvex

extern "C" void ADMM_pseudo_glasso(double *S, double *Z, double *U,
                                   const int *p, const int *K,
                                   const double *lambda, const double *rho,
                                   const double *epsilon_abs,
                                   const double *epsilon_rel,
                                   const int *max_step) {
  tolvex::guarded("ADMM_pseudo_glasso", [&] {
    tolvex::pseudo_glasso(S, Z, U, p, K, lambda, rho, epsilon_abs,
                          epsilon_rel, max_step);
  });
}

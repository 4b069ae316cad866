// SPACE partial correlations for fixed diagonal terms d.
//
// Variable j of matrix k is regressed on the others with the loss
// 1/2 x' W(-j,-j) x - x' W(-j,j), W_k(i,l) = sqrt(d_k(i) d_k(l)) S_k(i,l); the
// coefficients of the K regressions at a pair {t, l} form one group of 2K
// entries, and Z is symmetric with a zero diagonal.
//
// Z, U and X are held in off-diagonal form (p columns of p - 1 entries, the
// diagonal left out), so that a column of coefficients, of Z and of U line up
// with the right-hand side of its solve. W_k + rho I is factorised once per
// call; the factor of W_k(-j,-j) + rho I comes from the deletion sequence.
#include <cmath>
#include <cstddef>
#include <cstdio>

#include "../../include/tolvex.h"
#include "../admm/frame.h"
#include "../host/buffer.h"
#include "../host/guard.h"
#include "../linalg.h"
#include "space.h"

namespace tolvex {
namespace {

using std::ptrdiff_t;

class SpaceRho {
 public:
  SpaceRho(const double *S, const double *d, double *Z, double *U, int p,
           int K, double lambda, double rho)
      : S_(S), d_(d), Z_(Z), U_(U), p_(p), m_(p - 1), K_(K), lambda_(lambda),
        rho_(rho), pp_(static_cast<ptrdiff_t>(p) * p),
        pm_(static_cast<ptrdiff_t>(p) * (p - 1)),
        X_(pm_ * K),
        L_(pp_ * K),
        L_sub_(static_cast<ptrdiff_t>(m_) * m_),
        work_(m_),
        G_(pm_) {}

  // Builds and factorises W_k + rho I for every k, and only then moves Z and U
  // into off-diagonal form: a factorisation that fails leaves the caller's
  // arrays as they were.
  void prepare() {
    for (int k = 0; k < K_; ++k) factorise(k);
    for (int k = 0; k < K_; ++k) {
      to_off_diagonal(Z_ + k * pp_, Z_ + k * pm_);
      to_off_diagonal(U_ + k * pp_, U_ + k * pm_);
    }
  }

  // One solve per variable and matrix, each followed by its column of the
  // relaxed sum V = U + 1.5 X - 0.5 Z in U (the columns do not interact).
  void x_step() {
    const char lower = 'L', no = 'N', transposed = 'T';
    const int one = 1;
    const int p = p_, m = m_;
    double *L_sub = L_sub_.get(), *w = work_.get();
    for (int k = 0; k < K_; ++k) {
      const double *S = S_ + k * pp_;
      const double *d = d_ + static_cast<ptrdiff_t>(k) * p;
      const double *L = L_.get() + k * pp_;
      for (int j = 0; j < p; ++j) {
        Givens_rotation(L_sub, L, &p_, &j);
        const ptrdiff_t col = static_cast<ptrdiff_t>(j) * m;
        const double *s = S + static_cast<ptrdiff_t>(j) * p;
        const double *Z = Z_ + k * pm_ + col;
        double *U = U_ + k * pm_ + col;
        double *X = X_.get() + k * pm_ + col;
        const double dj = d[j];
        // Rows above the diagonal sit at their own position, those below one
        // position up.
        for (int t = 0; t < j; ++t)
          w[t] = std::sqrt(dj * d[t]) * s[t] + rho_ * (Z[t] - U[t]);
        for (int t = j; t < m; ++t)
          w[t] = std::sqrt(dj * d[t + 1]) * s[t + 1] + rho_ * (Z[t] - U[t]);
        F77_CALL(dtrsv)(&lower, &no, &no, &m, L_sub, &m, w, &one
                        FCONE FCONE FCONE);
        F77_CALL(dtrsv)(&lower, &transposed, &no, &m, L_sub, &m, w, &one
                        FCONE FCONE FCONE);
        for (int t = 0; t < m; ++t) {
          X[t] = w[t];
          U[t] = (w[t] * 1.5 + Z[t] * -0.5) + U[t];
        }
      }
    }
  }

  // Group sum of pair {t, l}: sum over k of the squared mean of its two
  // relaxed sums; then the shrink factor in place.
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
          const double a = V[col + t];
          const double b = V[static_cast<ptrdiff_t>(t) * m + (l - 1)];
          const double h = (a + b) * 0.5;
          G[col + t] = G[col + t] + h * h;
        }
      }
    }
    for (int l = 1; l < p; ++l)
      for (int t = 0; t < l; ++t) {
        const ptrdiff_t e = t + static_cast<ptrdiff_t>(l) * m;
        G[e] = admm::shrink_factor(G[e], lambda_, rho_);
      }
  }

  // Both entries of a pair get the shrunk mean of their relaxed sums, so Z is
  // exactly symmetric; U keeps each entry's own remainder. The sums already
  // run over both triangles.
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
          // (t,l) is position t of column l; (l,t) position l-1 of column t.
          const ptrdiff_t ea = col + t;
          const ptrdiff_t eb = static_cast<ptrdiff_t>(t) * m + (l - 1);
          const double a = U[ea], b = U[eb];
          const double za = Z[ea], zb = Z[eb];
          const double f = G[col + t];
          if (f <= 0.0) {
            Z[ea] = 0.0;
            Z[eb] = 0.0;
            sum_dz += zb * zb + za * za;
            sum_u += b * b + a * a;
          } else {  // a NaN factor lands here and spreads, as it should
            const double z = (f * (a + b)) * 0.5;
            Z[ea] = z;
            Z[eb] = z;
            U[ea] = a - z;
            U[eb] = b - z;
            sum_dz += (z - zb) * (z - zb) + (z - za) * (z - za);
            sum_u += (b - z) * (b - z) + (a - z) * (a - z);
          }
        }
      }
    }
    return {sum_dz, sum_u};
  }

  admm::PrimalSums primal_sums() const {
    const ptrdiff_t total = pm_ * K_;
    const double *X = X_.get();
    double sx = 0.0, sz = 0.0, sxz = 0.0;
    for (ptrdiff_t e = 0; e < total; ++e) {
      const double x = X[e], z = Z_[e], r = x - z;
      sx += x * x;
      sz += z * z;
      sxz += r * r;
    }
    return {sx, sz, sxz};
  }

  // Back to the full layout with zero diagonals, in place, last element first.
  void finish() {
    for (int k = K_ - 1; k >= 0; --k) {
      to_full(Z_ + k * pm_, Z_ + k * pp_);
      to_full(U_ + k * pm_, U_ + k * pp_);
    }
  }

 private:
  // Lower triangle of W_k + rho I, then its Cholesky factor.
  void factorise(int k) {
    const int p = p_;
    const double *S = S_ + k * pp_;
    const double *d = d_ + static_cast<ptrdiff_t>(k) * p;
    double *L = L_.get() + k * pp_;
    for (int l = 0; l < p; ++l) {
      const ptrdiff_t col = static_cast<ptrdiff_t>(l) * p;
      for (int i = l; i < p; ++i)
        L[col + i] = std::sqrt(d[l] * d[i]) * S[col + i];
      L[col + l] = L[col + l] + rho_;
    }
    const char lower = 'L';
    int info = 0;
    F77_CALL(dpotrf)(&lower, &p_, L, &p_, &info FCONE);
    int bad_column = -1;
    if (info != 0) {
      bad_column = info - 1;
    } else {
      // A factor with an infinite diagonal passes the factorisation and would
      // give a fit of NaNs.
      for (int l = 0; l < p && bad_column < 0; ++l)
        for (int i = l; i < p; ++i)
          if (!std::isfinite(L[static_cast<ptrdiff_t>(l) * p + i])) {
            bad_column = l;
            break;
          }
    }
    if (bad_column >= 0) {
      char message[256];
      std::snprintf(message, sizeof message,
                    "the SPACE system of matrix %d (0-based) is not positive "
                    "definite or not finite: its Cholesky factorisation fails "
                    "at column %d (S must be positive semi-definite and "
                    "finite, d and rho positive)",
                    k, bad_column);
      throw Error(message);
    }
  }

  // Column l of `full` without its diagonal entry goes to column l of `off`;
  // every entry moves to the same or a lower index, so increasing order is
  // safe in place.
  void to_off_diagonal(const double *full, double *off) const {
    const int p = p_, m = m_;
    for (int l = 0; l < p; ++l) {
      const double *src = full + static_cast<ptrdiff_t>(l) * p;
      double *dst = off + static_cast<ptrdiff_t>(l) * m;
      for (int i = 0; i < l; ++i) dst[i] = src[i];
      for (int i = l + 1; i < p; ++i) dst[i - 1] = src[i];
    }
  }

  // The reverse move: every entry goes to the same or a higher index, so
  // decreasing order is safe in place.
  void to_full(const double *off, double *full) const {
    const int p = p_, m = m_;
    for (int l = p - 1; l >= 0; --l) {
      const double *src = off + static_cast<ptrdiff_t>(l) * m;
      double *dst = full + static_cast<ptrdiff_t>(l) * p;
      for (int i = p - 1; i > l; --i) dst[i] = src[i - 1];
      dst[l] = 0.0;
      for (int i = l - 1; i >= 0; --i) dst[i] = src[i];
    }
  }

  const double *S_, *d_;
  double *Z_, *U_;
  int p_;  // its address goes to LAPACK and Givens_rotation
  int m_, K_;
  double lambda_, rho_;
  ptrdiff_t pp_, pm_;
  Buffer<double> X_, L_, L_sub_, work_, G_;
};

}  // namespace

int space_rho(const double *S, const double *d, double *Z, double *U,
              const int *p, const int *K, const double *lambda,
              const double *rho, const double *epsilon_abs,
              const double *epsilon_rel, const int *max_step) {
  // With fewer than two variables there is no pair to fit, and the solves
  // would be BLAS calls of order 0 with leading dimension 0, which are illegal.
  if (*p < 2 || *K < 1) return 0;
  SpaceRho solver(S, d, Z, U, *p, *K, *lambda, *rho);
  solver.prepare();
  const admm::Tolerances t{*lambda, *rho, *epsilon_abs, *epsilon_rel};
  return admm::run(solver, *K, *p, t, max_step);
}

}  // namespace tolvex

extern "C" void ADMM_SPACE_rho(const double *S, const double *d, double *Z,
                               double *U, const int *p, const int *K,
                               const double *lambda, const double *rho,
                               const double *epsilon_abs,
                               const double *epsilon_rel,
                               const int *max_step) {
  tolvex::guarded("ADMM_SPACE_rho", [&] {
    tolvex::space_rho(S, d, Z, U, p, K, lambda, rho, epsilon_abs, epsilon_rel,
                      max_step);
  });
}

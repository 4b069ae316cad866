// What the two regression solvers (pseudo-likelihood and SPACE) share: Z, U
// and X in off-diagonal form, pair groups {t, l}, the leave-one-out solves
// and the checked Cholesky factorisation.
//
// Off-diagonal form: a matrix of order p as p columns of p - 1 entries,
// column l holding column l without its diagonal entry. For t < l, entry
// (t, l) is position t of column l and entry (l, t) is position l - 1 of
// column t.
#ifndef TOLVEX_ADMM_OFF_DIAGONAL_H
#define TOLVEX_ADMM_OFF_DIAGONAL_H

#include <cmath>
#include <cstddef>
#include <cstdio>

#include "../tolvex.h"
#include "../host/arena.h"
#include "../host/guard.h"
#include "../linalg.h"
#include "frame.h"

namespace tolvex {
namespace admm {

// A matrix of the block that cannot be factorised: matrix k (0-based) of
// the stack fails at column `column` (0-based within the block). The block
// fit turns the column into the caller's variable.
class FactorisationError : public Error {
 public:
  FactorisationError(const char *message, int k, int column,
                     const char *system, const char *hint)
      : Error(message), matrix(k), column(column), system(system),
        hint(hint) {}
  int matrix, column;
  const char *system, *hint;
};

// Factorises the lower triangle of A (order *p) in place. A factorisation
// that fails, or one whose factor is not finite (an infinite variance gets
// through with status 0 and would give a fit of NaNs), is the caller's
// error: `system` names the matrix in the message, `hint` what it needs.
inline void cholesky_or_throw(double *A, const int *p, int k,
                              const char *system, const char *hint) {
  const char lower = 'L';
  int info = 0;
  F77_CALL(dpotrf)(&lower, p, A, p, &info FCONE);
  const int n = *p;
  int bad_column = info != 0 ? info - 1 : -1;
  for (int l = 0; l < n && bad_column < 0; ++l)
    for (int i = l; i < n; ++i)
      if (!std::isfinite(A[static_cast<std::ptrdiff_t>(l) * n + i])) {
        bad_column = l;
        break;
      }
  if (bad_column < 0) return;
  char message[256];
  std::snprintf(message, sizeof message,
                "%s of matrix %d is not positive definite or not finite: its "
                "Cholesky factorisation fails at variable %d of the block (%s)",
                system, k + 1, bad_column + 1, hint);
  throw FactorisationError(message, k, bad_column, system, hint);
}

class OffDiagonalSolver {
 public:
  // Each change of rho refactorises; OSQP's rule changes it less often.
  static constexpr bool kBalancesTolerances = false;

 protected:
  OffDiagonalSolver(double *Z, double *U, int p, int K, Arena *arena)
      : Z_(Z), U_(U), p_(p), m_(p - 1), K_(K),
        pp_(static_cast<std::ptrdiff_t>(p) * p),
        pm_(static_cast<std::ptrdiff_t>(p) * (p - 1)),
        X_(arena, pm_ * K),
        L_sub_(arena, static_cast<std::ptrdiff_t>(m_) * m_),
        work_(arena, m_),
        G_(arena, pm_) {}

  // Position of (t, l) and of (l, t), t < l, within one matrix.
  std::ptrdiff_t upper(int t, int l) const {
    return t + static_cast<std::ptrdiff_t>(l) * m_;
  }
  std::ptrdiff_t lower(int t, int l) const {
    return (l - 1) + static_cast<std::ptrdiff_t>(t) * m_;
  }

  // visit(Z_k, U_k, (t,l), (l,t)) for every matrix k and pair t < l, in the
  // order k, then l = 1 .. p-1, then t = 0 .. l-1, which fixes the order of
  // every sum taken over the pairs.
  template <class Visit>
  void for_each_pair(Visit &&visit) {
    for (int k = 0; k < K_; ++k) {
      double *Z = Z_ + k * pm_;
      double *U = U_ + k * pm_;
      for (int l = 1; l < p_; ++l)
        for (int t = 0; t < l; ++t) visit(Z, U, upper(t, l), lower(t, l));
    }
  }

  // Z and U of every matrix into off-diagonal form, in place: the entries
  // move in increasing order, each to the same or a lower index.
  void to_off_diagonal_form() {
    for (int k = 0; k < K_; ++k) {
      compress(Z_ + k * pp_, Z_ + k * pm_);
      compress(U_ + k * pp_, U_ + k * pm_);
    }
  }

  // The X-step of both solvers: for every matrix k and variable j in order,
  // rhs(k, j, z, u, w) writes the right-hand side into w from column j of Z
  // and U, the leave-one-out factor of factor(k) solves it in place, and that
  // column of the relaxed sum follows.
  template <class Factor, class Rhs>
  void regress_columns(Factor &&factor, const int *p, Rhs &&rhs) {
    double *w = work_.get();
    for (int k = 0; k < K_; ++k) {
      const double *L = factor(k);
      for (int j = 0; j < p_; ++j) {
        const std::ptrdiff_t col =
            k * pm_ + static_cast<std::ptrdiff_t>(j) * m_;
        rhs(k, j, Z_ + col, U_ + col, w);
        leave_one_out_solve(L, p, j);
        relax_column(k, j);
      }
    }
  }

  // Solves (L_sub L_sub^T) x = w in place, after the deletion step for
  // variable j of factor L (order p).
  void leave_one_out_solve(const double *L, const int *p, int j) {
    Givens_rotation(L_sub_.get(), L, p, &j);
    // With p = 1 the system has order 0: BLAS would reject its leading
    // dimension of 0.
    if (m_ == 0) return;
    const char lo = 'L', no = 'N', transposed = 'T';
    const int one = 1;
    F77_CALL(dtrsv)(&lo, &no, &no, &m_, L_sub_.get(), &m_, work_.get(), &one
                    FCONE FCONE FCONE);
    F77_CALL(dtrsv)(&lo, &transposed, &no, &m_, L_sub_.get(), &m_,
                    work_.get(), &one FCONE FCONE FCONE);
  }

  // X := the solution in the work vector, and its column of the relaxed sum
  // V = U + 1.5 X - 0.5 Z into U (columns do not interact, so this follows
  // each solve).
  void relax_column(int k, int j) {
    const std::ptrdiff_t col = k * pm_ + static_cast<std::ptrdiff_t>(j) * m_;
    const double *w = work_.get(), *Z = Z_ + col;
    double *U = U_ + col, *X = X_.get() + col;
    for (int t = 0; t < m_; ++t) {
      const double x = w[t];
      X[t] = x;
      U[t] = (x * kRelaxation + Z[t] * (1.0 - kRelaxation)) + U[t];
    }
  }

  // G(t, l) := sum over k of contribution(V_k(t,l), V_k(l,t)), added as
  // contribution + G; then the shrink factor with `threshold`.
  template <class Contribution>
  void shrink_pairs(Contribution &&contribution, double threshold,
                    double rho) {
    double *G = G_.get();
    for (int l = 1; l < p_; ++l)
      for (int t = 0; t < l; ++t) G[upper(t, l)] = 0.0;
    // U holds the relaxed sums V here.
    for_each_pair([&](const double *, const double *V, std::ptrdiff_t tl,
                      std::ptrdiff_t lt) {
      G[tl] = contribution(V[tl], V[lt]) + G[tl];
    });
    for (int l = 1; l < p_; ++l)
      for (int t = 0; t < l; ++t) {
        const std::ptrdiff_t e = upper(t, l);
        G[e] = shrink_factor(G[e], threshold, rho);
      }
  }

 public:
  // Every stored entry with weight 1: there is no diagonal to halve, and the
  // primal residual is the Frobenius norm of X - Z itself, not doubled.
  PrimalSums primal_sums() const {
    const double *X = X_.get();
    const std::ptrdiff_t total = pm_ * K_;
    double sum_x = 0.0, sum_z = 0.0, sum_xz = 0.0;
    for (std::ptrdiff_t e = 0; e < total; ++e) {
      const double x = X[e], z = Z_[e], d = x - z;
      sum_x += x * x;
      sum_z += z * z;
      sum_xz += d * d;
    }
    return {sum_x, sum_z, sum_xz};
  }

  // U = y / rho after rho moved from `from` to `to`; U is in off-diagonal
  // form during the loop.
  void rescale_u(double from, double to) {
    const double scale = from / to;
    const std::ptrdiff_t total = pm_ * K_;
    for (std::ptrdiff_t e = 0; e < total; ++e) U_[e] *= scale;
  }

  // Back to the full layout, last matrix first, with zero diagonals.
  void finish() {
    for (int k = K_ - 1; k >= 0; --k) {
      expand(Z_ + k * pm_, Z_ + k * pp_);
      expand(U_ + k * pm_, U_ + k * pp_);
    }
  }

 protected:
  double *Z_, *U_;
  int p_, m_, K_;
  std::ptrdiff_t pp_, pm_;
  Scratch<double> X_, L_sub_, work_, G_;

 private:
  void compress(const double *full, double *off) const {
    for (int l = 0; l < p_; ++l) {
      const double *src = full + static_cast<std::ptrdiff_t>(l) * p_;
      double *dst = off + static_cast<std::ptrdiff_t>(l) * m_;
      for (int i = 0; i < l; ++i) dst[i] = src[i];
      for (int i = l + 1; i < p_; ++i) dst[i - 1] = src[i];
    }
  }

  // The reverse move, in decreasing order, each entry to the same or a
  // higher index.
  void expand(const double *off, double *full) const {
    for (int l = p_ - 1; l >= 0; --l) {
      const double *src = off + static_cast<std::ptrdiff_t>(l) * m_;
      double *dst = full + static_cast<std::ptrdiff_t>(l) * p_;
      for (int i = p_ - 1; i > l; --i) dst[i] = src[i - 1];
      dst[l] = 0.0;
      for (int i = l - 1; i >= 0; --i) dst[i] = src[i];
    }
  }
};

}  // namespace admm
}  // namespace tolvex

#endif

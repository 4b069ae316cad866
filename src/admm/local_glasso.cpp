// Group graphical lasso: minimise sum_k trace(S_k Z_k) - log det Z_k
// + lambda * sum_{i != j} ||(Z_0(i,j), ..., Z_{K-1}(i,j))||_2.
//
// The frame works on the lower triangle, diagonal included, of every matrix;
// the upper triangle is restored by mirroring once at the end.
#include <cmath>
#include <limits>
#include <cstddef>

#include "../tolvex.h"
#include "../host/arena.h"
#include "../host/guard.h"
#include "../linalg.h"
#include "frame.h"
#include "local_glasso.h"

namespace tolvex {
namespace {

using std::ptrdiff_t;

class LocalGlasso {
 public:
  // A change of rho costs nothing here, so rho may follow the tests that
  // bind (see admm::tolerance_factor).
  static constexpr bool kBalancesTolerances = true;

  LocalGlasso(const double *S, double *Z, double *U, int p, int K,
              double lambda, const double *weights, double rho,
              bool divide_and_conquer, Arena *arena)
      : S_(S), Z_(Z), U_(U), n_(p), K_(K), lambda_(lambda),
        weights_(weights), rho_(rho), nn_(static_cast<ptrdiff_t>(n_) * n_),
        divide_and_conquer_(divide_and_conquer),
        // dsyevd's workspace (vectors wanted) or dsyevr's.
        lwork_(divide_and_conquer ? 1 + 6 * n_ + 2 * n_ * n_ : 26 * n_),
        liwork_(divide_and_conquer ? 3 + 5 * n_ : 10 * n_),
        isuppz_(arena, 2 * static_cast<ptrdiff_t>(n_)),
        work_(arena, lwork_),
        iwork_(arena, liwork_),
        X_(arena, nn_ * K),
        A_(arena, nn_),
        Q_(arena, divide_and_conquer ? 0 : nn_),
        w_(arena, n_),
        G_(arena, nn_) {}

  // X_k = argmin w_k (trace(S_k X) - log det X) + rho/2 ||X - Z_k + U_k||_F^2
  // by one eigen-decomposition, then V_k = U_k + 1.5 X_k - 0.5 Z_k in U. A
  // weight w_k acts as the step rho / w_k of matrix k.
  void x_step() {
    const int n = n_;
    const char jobz = 'V', range = 'A', uplo = 'L', trans = 'N';
    const double vl = -1.0, vu = -1.0, abstol = 1e-6, one = 1.0, zero = 0.0;
    const int il = -1, iu = -1;
    int found = 0, info = 0;
    double *A = A_.get(), *w = w_.get();
    const int *order = &n_;  // order and leading dimension for LAPACK/BLAS
    for (int k = 0; k < K_; ++k) {
      const ptrdiff_t off = k * nn_;
      const double *S = S_ + off;
      const double *Z = Z_ + off;
      double *U = U_ + off;
      double *X = X_.get() + off;
      const double rho = weights_ == nullptr ? rho_ : rho_ / weights_[k];
      double *Q = Q_.get();
      // A = S_k - (Z_k - U_k) * rho, lower triangle only.
      for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) {
          const ptrdiff_t e = i + static_cast<ptrdiff_t>(j) * n;
          A[e] = S[e] - (Z[e] - U[e]) * rho;
        }
      if (divide_and_conquer_) {
        // The eigenvectors overwrite A: Q is A for this matrix.
        F77_CALL(dsyevd)(&jobz, &uplo, order, A, order, w, work_.get(),
                         &lwork_, iwork_.get(), &liwork_, &info FCONE FCONE);
        Q = A;
      } else {
        F77_CALL(dsyevr)(&jobz, &range, &uplo, order, A, order, &vl, &vu, &il,
                         &iu, &abstol, &found, w, Q, order, isuppz_.get(),
                         work_.get(), &lwork_, iwork_.get(), &liwork_, &info
                         FCONE FCONE FCONE);
      }
      // Where the eigensolver fails, or (dsyevr, on entries whose scales
      // overflow its own scaling) finds fewer than n eigenvalues, it leaves
      // w and Q unwritten: they become NaN, which the arithmetic below
      // carries into the fit as any other non-finite input.
      if (info != 0 || (!divide_and_conquer_ && found < n)) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        for (int i = 0; i < n; ++i) w[i] = nan;
        for (ptrdiff_t e = 0; e < nn_; ++e) Q[e] = nan;
      }
      // theta = positive root of rho*theta - 1/theta = -w; Q := Q sqrt(theta).
      for (int i = 0; i < n; ++i) {
        const double theta =
            (std::sqrt(w[i] * w[i] + 4.0 * rho) - w[i]) / (rho + rho);
        w[i] = theta;
        const double scale = std::sqrt(theta);
        double *q = Q + static_cast<ptrdiff_t>(i) * n;
        for (int r = 0; r < n; ++r) q[r] *= scale;
      }
      // X_k = Q Q^T (lower triangle) = Q diag(theta) Q^T for unscaled Q.
      F77_CALL(dsyrk)(&uplo, &trans, order, order, &one, Q, order, &zero, X,
                      order FCONE FCONE);
      for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) {
          const ptrdiff_t e = i + static_cast<ptrdiff_t>(j) * n;
          U[e] = (Z[e] * (1.0 - kRelaxation) + X[e] * kRelaxation) + U[e];
        }
    }
  }

  // G(i,j) = sum_k V_k(i,j)^2, then the shrink factor, for i > j.
  void shrink() {
    const int n = n_;
    double *G = G_.get();
    for (int j = 0; j < n; ++j)
      for (int i = j + 1; i < n; ++i) G[i + static_cast<ptrdiff_t>(j) * n] = 0.0;
    for (int k = 0; k < K_; ++k) {
      const double *V = U_ + k * nn_;
      for (int j = 0; j < n; ++j)
        for (int i = j + 1; i < n; ++i) {
          const ptrdiff_t e = i + static_cast<ptrdiff_t>(j) * n;
          G[e] = G[e] + V[e] * V[e];
        }
    }
    for (int j = 0; j < n; ++j)
      for (int i = j + 1; i < n; ++i) {
        const ptrdiff_t e = i + static_cast<ptrdiff_t>(j) * n;
        G[e] = admm::shrink_factor(G[e], lambda_, rho_);
      }
  }

  // Diagonal: Z = V, U = 0. Off-diagonal: Z = f V, U = V - Z (or Z = 0,
  // U = V for a zeroed group). Diagonal terms are halved here and the sum
  // doubled afterwards, which gives Frobenius norms of full symmetric matrices.
  admm::DualSums update_z_u() {
    const int n = n_;
    const double *G = G_.get();
    double sum_dz = 0.0, sum_u = 0.0;
    for (int k = 0; k < K_; ++k) {
      double *Z = Z_ + k * nn_;
      double *U = U_ + k * nn_;
      for (int c = 0; c < n; ++c) {
        const ptrdiff_t col = static_cast<ptrdiff_t>(c) * n;
        {
          const ptrdiff_t e = c + col;
          const double V = U[e], z_old = Z[e];
          Z[e] = V;
          U[e] = 0.0;
          const double dz = V - z_old;
          sum_dz += 0.5 * (dz * dz);
        }
        for (int i = c + 1; i < n; ++i) {
          const ptrdiff_t e = i + col;
          const double V = U[e], z_old = Z[e], f = G[e];
          if (f <= 0.0) {
            Z[e] = 0.0;
            sum_dz += z_old * z_old;
            sum_u += V * V;
          } else {
            Z[e] = V * f;
            U[e] = V - Z[e];
            const double dz = Z[e] - z_old;
            sum_dz += dz * dz;
            sum_u += U[e] * U[e];
          }
        }
      }
    }
    return {sum_dz + sum_dz, sum_u};
  }

  admm::PrimalSums primal_sums() const {
    const int n = n_;
    double sum_x = 0.0, sum_z = 0.0, sum_xz = 0.0;
    for (int k = 0; k < K_; ++k) {
      const double *X = X_.get() + k * nn_;
      const double *Z = Z_ + k * nn_;
      for (int c = 0; c < n; ++c) {
        const ptrdiff_t col = static_cast<ptrdiff_t>(c) * n;
        {
          const ptrdiff_t e = c + col;
          const double x = X[e], z = Z[e], d = x - z;
          sum_x += 0.5 * (x * x);
          sum_z += 0.5 * (z * z);
          sum_xz += 0.5 * (d * d);
        }
        for (int i = c + 1; i < n; ++i) {
          const ptrdiff_t e = i + col;
          const double x = X[e], z = Z[e], d = x - z;
          sum_x += x * x;
          sum_z += z * z;
          sum_xz += d * d;
        }
      }
    }
    return {sum_x, sum_z, sum_xz + sum_xz};
  }

  // The scaled dual U = y / rho follows a change of rho; the eigen-step reads
  // rho afresh every iteration, so nothing is refactorised.
  void set_rho(double from, double to) {
    const double scale = from / to;
    const ptrdiff_t total = nn_ * K_;
    for (ptrdiff_t e = 0; e < total; ++e) U_[e] *= scale;
    rho_ = to;
  }

  // The strict upper triangles of Z and U become mirrors of the lower ones.
  void finish() {
    const int n = n_;
    for (int k = 0; k < K_; ++k) {
      double *Z = Z_ + k * nn_;
      double *U = U_ + k * nn_;
      for (int j = 1; j < n; ++j)
        for (int i = 0; i < j; ++i) {
          const ptrdiff_t up = i + static_cast<ptrdiff_t>(j) * n;
          const ptrdiff_t low = j + static_cast<ptrdiff_t>(i) * n;
          Z[up] = Z[low];
          U[up] = U[low];
        }
    }
  }

 private:
  const double *S_;
  double *Z_, *U_;
  int n_, K_;
  double lambda_;
  const double *weights_;
  double rho_;
  ptrdiff_t nn_;
  bool divide_and_conquer_;
  int lwork_, liwork_;
  Scratch<int> isuppz_;
  Scratch<double> work_;
  Scratch<int> iwork_;
  Scratch<double> X_, A_, Q_, w_, G_;
};

}  // namespace

Info local_glasso(const double *S, double *Z, double *U, int p, int K,
                  double lambda, const double *weights, const Settings &set,
                  Arena *arena) {
  // An empty problem has nothing to fit (and would be an illegal LAPACK call).
  if (p < 1 || K < 1) return Info{};
  LocalGlasso solver(S, Z, U, p, K, lambda, weights, set.rho,
                     set.divide_and_conquer, arena);
  return admm::run(solver, K, p, set);
}

}  // namespace tolvex

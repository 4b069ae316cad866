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

#include "../host/arena.h"
#include "../admm/off_diagonal.h"
#include "space.h"

namespace tolvex {
namespace {

using std::ptrdiff_t;

class SpaceRho : public admm::OffDiagonalSolver {
 public:
  SpaceRho(const double *S, const double *d, double *Z, double *U, int p,
           int K, double lambda, const double *weights, double rho,
           Arena *arena)
      : OffDiagonalSolver(Z, U, p, K, arena), S_(S), d_(d), lambda_(lambda),
        weights_(weights), rho_(rho), L_(arena, pp_ * K) {}

  // Builds and factorises W_k + rho I for every k, and only then moves Z and U
  // into off-diagonal form: a factorisation that fails leaves the caller's
  // arrays as they were.
  void prepare() {
    factorise_all();
    to_off_diagonal_form();
  }

  // x_{k,j} = (W_k(-j,-j) + r I)^{-1} (W_k(-j,j) + r (z - u)), with the step
  // r = rho / w_k of matrix k; the whole column j of S_k is read, above and
  // below the diagonal.
  void x_step() {
    const int p = p_, m = m_;
    regress_columns(
        [&](int k) { return L_.get() + k * pp_; }, &p_,
        [&](int k, int j, const double *Z, const double *U, double *w) {
          const double *s = S_ + k * pp_ + static_cast<ptrdiff_t>(j) * p;
          const double *d = d_ + static_cast<ptrdiff_t>(k) * p;
          const double dj = d[j];
          const double step = rho_of(k);
          // Rows above the diagonal sit at their own position, those below
          // one position up.
          for (int t = 0; t < j; ++t)
            w[t] = std::sqrt(dj * d[t]) * s[t] + step * (Z[t] - U[t]);
          for (int t = j; t < m; ++t)
            w[t] = std::sqrt(dj * d[t + 1]) * s[t + 1] + step * (Z[t] - U[t]);
        });
  }

  void set_rho(double from, double to) {
    rescale_u(from, to);
    rho_ = to;
    factorise_all();
  }

  int factorisations() const { return factorisations_; }

  // Group sum of pair {t, l}: sum over k of the squared mean of its two
  // relaxed sums.
  void shrink() {
    shrink_pairs(
        [](double a, double b) {
          const double h = (a + b) * 0.5;
          return h * h;
        },
        lambda_, rho_);
  }

  // Both entries of a pair get the shrunk mean of their relaxed sums, so Z is
  // exactly symmetric; U keeps each entry's own remainder. The sums already
  // run over both triangles, so the dual sum is not doubled.
  admm::DualSums update_z_u() {
    const double *G = G_.get();
    double sum_dz = 0.0, sum_u = 0.0;
    for_each_pair([&](double *Z, double *U, ptrdiff_t ea, ptrdiff_t eb) {
      const double a = U[ea], b = U[eb];
      const double za = Z[ea], zb = Z[eb];
      const double f = G[ea];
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
    });
    return {sum_dz, sum_u};
  }

 private:
  double rho_of(int k) const {
    return weights_ == nullptr ? rho_ : rho_ / weights_[k];
  }

  void factorise_all() {
    for (int k = 0; k < K_; ++k) {
      const double *S = S_ + k * pp_;
      const double *d = d_ + static_cast<ptrdiff_t>(k) * p_;
      double *L = L_.get() + k * pp_;
      const double rho = rho_of(k);
      // Lower triangle of W_k + rho I; only the lower triangle of S is read.
      for (int l = 0; l < p_; ++l) {
        const ptrdiff_t col = static_cast<ptrdiff_t>(l) * p_;
        for (int i = l; i < p_; ++i)
          L[col + i] = std::sqrt(d[l] * d[i]) * S[col + i];
        L[col + l] = L[col + l] + rho;
      }
      admm::cholesky_or_throw(L, &p_, k, "the SPACE system",
                              "S must be positive semi-definite and finite, "
                              "d and rho positive");
      ++factorisations_;
    }
  }

  const double *S_, *d_;
  double lambda_;
  const double *weights_;
  double rho_;
  Scratch<double> L_;  // factor stack; only its lower triangles are used
  int factorisations_ = 0;
};

}  // namespace

Info space_rho(const double *S, const double *d, double *Z, double *U, int p,
               int K, double lambda, const double *weights,
               const Settings &set, Arena *arena) {
  // With fewer than two variables there is no pair to fit, and the solves
  // would be BLAS calls of order 0 with leading dimension 0, which are illegal.
  if (p < 2 || K < 1) return Info{};
  SpaceRho solver(S, d, Z, U, p, K, lambda, weights, set.rho, arena);
  solver.prepare();
  Info info = admm::run(solver, K, p, set);
  info.factorisations = solver.factorisations();
  return info;
}

}  // namespace tolvex

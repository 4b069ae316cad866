// The proximal Newton solver of the group graphical lasso. Each outer step
// minimises the second-order model of the smooth part,
//
//   sum_k w_k [trace(G_k D_k) + 1/2 trace(W_k D_k W_k D_k)],
//   W_k = X_k^{-1}, G_k = S_k - W_k,
//
// plus the group penalty at X + D, by coordinate sweeps over the free set
// (the pairs that are nonzero or whose gradient's group norm exceeds
// lambda). One pair's move is a group proximal step with a diagonal
// quadratic (tolvex::group_prox). V_k = W_k D_k is kept up to date per
// coordinate, so (W D W)(i,j) costs one dot product. The Armijo line search
// factorises every trial X_k + alpha D_k: the Cholesky factor both proves
// positive definiteness and gives log det, and the accepted factors give W.
#include "newton_glasso.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>

#include "../admm/off_diagonal.h"
#include "../core/group_prox.h"
#include "../core/vector_clones.h"
#include "../host/arena.h"
#include "../host/buffer.h"
#include "../host/host.h"
#include "../linalg.h"

namespace tolvex {
namespace {

using std::ptrdiff_t;

// Armijo's sufficient-decrease fraction and the halvings of the step
// before the search gives up (QUIC's values).
constexpr double kArmijo = 1e-3;
constexpr int kMaxHalvings = 40;
// A promised decrease below this fraction of the objective is lost in its
// rounding.
constexpr double kResolution = 1e-13;
// Unresolved steps in a row that do not lower the subgradient: the point is
// as good as this arithmetic makes it.
constexpr int kMaxFlatSteps = 3;
// The inner sweeps stop when the last one moved no entry of D by more than
// this fraction of D's largest.
constexpr double kInnerTolerance = 1e-3;
// Coordinate passes before conjugate gradients take over, and after them.
// On the stock paths one pass before fixed the pattern as well as three
// did, in fewer Newton steps.
constexpr int kSweepsBeforeCg = 1;
constexpr int kSweepsAfterCg = 1;
// The most conjugate-gradient steps of one direction, and the reduction of
// the preconditioned residual that ends them early.
constexpr int kCgSteps = 40;
constexpr double kCgTolerance = 1e-2;

// x . y over n entries in four interleaved partial sums, which the compiler
// can keep in vector registers (the sweeps spend a third of their time
// here).
inline double dot(const double *x, const double *y, int n) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  int l = 0;
  for (; l + 4 <= n; l += 4) {
    s0 += x[l] * y[l];
    s1 += x[l + 1] * y[l + 1];
    s2 += x[l + 2] * y[l + 2];
    s3 += x[l + 3] * y[l + 3];
  }
  for (; l < n; ++l) s0 += x[l] * y[l];
  return (s0 + s1) + (s2 + s3);
}

// x . y over n floats in eight partial sums, added up in double.
inline double dot_single(const float *x, const float *y, int n) {
  float s[8] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  int l = 0;
  for (; l + 8 <= n; l += 8)
    for (int t = 0; t < 8; ++t) s[t] += x[l + t] * y[l + t];
  double total = 0.0;
  for (; l < n; ++l) total += static_cast<double>(x[l]) * y[l];
  for (int t = 0; t < 8; ++t) total += s[t];
  return total;
}

double weight(const double *weights, int k) {
  return weights == nullptr ? 1.0 : weights[k];
}

// Factorises the lower triangle of A in place; false when it is not
// positive definite or the factor is not finite. Adds 2 sum log L(i,i) to
// *logdet.
bool cholesky(double *A, int n, double *logdet) {
  const char lower = 'L';
  int info = 0;
  F77_CALL(dpotrf)(&lower, &n, A, &n, &info FCONE);
  if (info != 0) return false;
  double s = 0.0;
  for (int i = 0; i < n; ++i) {
    const double d = A[i + static_cast<ptrdiff_t>(i) * n];
    if (!(d > 0.0) || !std::isfinite(d)) return false;
    s += std::log(d);
  }
  *logdet += s + s;
  return true;
}

// The inverse from a Cholesky factor in A (lower), mirrored into a full W.
bool inverse_from_factor(double *A, double *W, int n) {
  const char lower = 'L';
  int info = 0;
  F77_CALL(dpotri)(&lower, &n, A, &n, &info FCONE);
  if (info != 0) return false;
  for (int j = 0; j < n; ++j)
    for (int i = j; i < n; ++i) {
      const double v = A[i + static_cast<ptrdiff_t>(j) * n];
      W[i + static_cast<ptrdiff_t>(j) * n] = v;
      W[j + static_cast<ptrdiff_t>(i) * n] = v;
    }
  return true;
}

class NewtonGlasso {
 public:
  NewtonGlasso(const double *S, double *X, int n, int K, double lambda,
               const double *weights, Arena *arena)
      : S_(S), X_(X), n_(n), K_(K), lambda_(lambda), weights_(weights),
        nn_(static_cast<ptrdiff_t>(n) * n), W_(arena, nn_ * K), D_(arena, nn_ * K),
        V_(arena, nn_ * K), L_(arena, nn_ * K),
        pairs_(arena, static_cast<ptrdiff_t>(n) * (n - 1)), a_(arena, K), c_(arena, K), z_(arena, K),
        now_(arena, K), rows_(arena, static_cast<ptrdiff_t>(n) * K),
        cg_pairs_(arena, static_cast<ptrdiff_t>(n) * (n - 1)),
        znorm_(arena, static_cast<ptrdiff_t>(n) * (n - 1) / 2),
        unit_(arena, reduced(n, K)), T_(arena, nn_), Tt_(arena, nn_), r_(arena, reduced(n, K)),
        y_(arena, reduced(n, K)), d_(arena, reduced(n, K)), q_(arena, reduced(n, K)),
        x_(arena, reduced(n, K)), inv_diag_(arena, reduced(n, K)), adj_start_(arena, n + 1),
        adj_fill_(arena, n), adj_(arena, 2 * static_cast<ptrdiff_t>(n) * (n - 1)),
        Wf_(arena, nn_ * K), Tf_(arena, nn_), Ttf_(arena, nn_), pf_(arena, reduced(n, 1)),
        sd_(arena, static_cast<ptrdiff_t>(n) * K), single_(arena, K) {}

  // The most variables of the reduced set: the diagonal and every pair.
  static ptrdiff_t reduced(int n, int K) {
    return (static_cast<ptrdiff_t>(n) + static_cast<ptrdiff_t>(n) * (n - 1) / 2) * K;
  }

  // X from the caller when all of it factorises, the diagonal start
  // otherwise; then W and the objective.
  void start(Info &info) {
    double logdet = 0.0;
    bool warm = true;
    for (int k = 0; k < K_ && warm; ++k) {
      copy_lower(X_ + k * nn_, L_.get() + k * nn_);
      double ld = 0.0;
      warm = cholesky(L_.get() + k * nn_, n_, &ld);
      ++info.factorisations;
      logdet += weight(weights_, k) * ld;
    }
    if (!warm) {
      logdet = 0.0;
      for (int k = 0; k < K_; ++k) {
        const double *S = S_ + k * nn_;
        double *X = X_ + k * nn_, *L = L_.get() + k * nn_;
        double ld = 0.0;
        for (ptrdiff_t e = 0; e < nn_; ++e) X[e] = 0.0;
        for (int i = 0; i < n_; ++i) {
          const ptrdiff_t ii = i + static_cast<ptrdiff_t>(i) * n_;
          if (!(S[ii] > 0.0) || !std::isfinite(S[ii])) {
            char message[160];
            std::snprintf(message, sizeof message,
                          "variance %d of matrix %d is not positive and finite",
                          i + 1, k + 1);
            throw admm::FactorisationError(message, k, i, "S",
                                           "its variances must be positive");
          }
          X[ii] = 1.0 / S[ii];
          ld += std::log(X[ii]);
        }
        copy_lower(X, L);
        for (int i = 0; i < n_; ++i)
          L[i + static_cast<ptrdiff_t>(i) * n_] = std::sqrt(X[i + static_cast<ptrdiff_t>(i) * n_]);
        logdet += weight(weights_, k) * ld;
      }
    }
    for (int k = 0; k < K_; ++k)
      inverse_from_factor(L_.get() + k * nn_, W_.get() + k * nn_, n_);
    f_ = smooth_linear() - logdet + lambda_ * penalty(X_, nullptr, 0.0);
  }

  double subgradient() const {
    return relative_subgradient(S_, X_, W_.get(), n_, K_, lambda_, weights_);
  }

  // The free set: pairs i > j that are nonzero in some matrix or whose
  // weighted gradient's group norm exceeds lambda.
  void free_set() {
    count_ = 0;
    for (int j = 0; j < n_; ++j)
      for (int i = j + 1; i < n_; ++i) {
        const ptrdiff_t e = i + static_cast<ptrdiff_t>(j) * n_;
        bool nonzero = false;
        double g2 = 0.0;
        for (int k = 0; k < K_; ++k) {
          const ptrdiff_t ek = e + k * nn_;
          if (X_[ek] != 0.0) nonzero = true;
          const double g = weight(weights_, k) * (S_[ek] - W_[ek]);
          g2 += g * g;
        }
        if (nonzero || std::sqrt(g2) > lambda_) {
          pairs_[2 * count_] = i;
          pairs_[2 * count_ + 1] = j;
          ++count_;
        }
      }
  }

  std::ptrdiff_t free_count() const { return count_; }

  // The Newton direction D from D = 0: at most `sweeps` coordinate passes
  // over the diagonal and the free set, stopped once a pass moves no entry
  // by more than kInnerTolerance of the largest entry of D. Where CD is slow
  // (an ill-conditioned W makes its pace linear at a rate near 1), a pass
  // fixes which groups are zero and conjugate gradients finish the
  // smooth model on the nonzero ones; a last pass restores the pattern.
  void direction(int sweeps, int cg_steps, double cg_tolerance) {
    const ptrdiff_t total = nn_ * K_;
    for (ptrdiff_t e = 0; e < total; ++e) {
      D_[e] = 0.0;
      V_[e] = 0.0;
    }
    if (cg_steps <= 0) {
      cd_sweeps(sweeps);
      return;
    }
    if (cd_sweeps(kSweepsBeforeCg)) return;
    conjugate_gradients(cg_steps, cg_tolerance);
    cd_sweeps(kSweepsAfterCg);
  }

  // Armijo's search along D. Where the decrease the model promises is
  // below what the objective can resolve in this arithmetic, any positive
  // definite step along D is taken: there the model is exact to rounding
  // and the factorisation alone guards the step. Returns false when no step
  // of at least 2^-kMaxHalvings is acceptable; *flat tells whether the
  // step was one of those unresolved ones.
  TOLVEX_VECTOR_CLONES
  bool line_search(Info &info, bool *flat) {
    // delta = <grad, D> + lambda (P(X + D) - P(X)).
    double grad_d = 0.0;
    for (int k = 0; k < K_; ++k) {
      const double *S = S_ + k * nn_, *W = W_.get() + k * nn_,
                   *D = D_.get() + k * nn_;
      double s = 0.0;
      for (int j = 0; j < n_; ++j) {
        const ptrdiff_t col = static_cast<ptrdiff_t>(j) * n_;
        s += (S[j + col] - W[j + col]) * D[j + col];
        for (int i = j + 1; i < n_; ++i) {
          const ptrdiff_t e = i + col;
          s += 2.0 * ((S[e] - W[e]) * D[e]);
        }
      }
      grad_d += weight(weights_, k) * s;
    }
    const double p_x = penalty(X_, nullptr, 0.0);
    const double delta = grad_d + lambda_ * (penalty(X_, D_.get(), 1.0) - p_x);
    *flat = !(delta < -kResolution * std::fabs(f_));
    if (!(delta < 0.0) && !*flat) return false;
    double alpha = 1.0;
    for (int h = 0; h <= kMaxHalvings; ++h, alpha *= 0.5) {
      double logdet = 0.0;
      bool pd = true;
      for (int k = 0; k < K_ && pd; ++k) {
        const double *X = X_ + k * nn_, *D = D_.get() + k * nn_;
        double *L = L_.get() + k * nn_;
        for (int j = 0; j < n_; ++j)
          for (int i = j; i < n_; ++i) {
            const ptrdiff_t e = i + static_cast<ptrdiff_t>(j) * n_;
            L[e] = X[e] + alpha * D[e];
          }
        double ld = 0.0;
        pd = cholesky(L, n_, &ld);
        ++info.factorisations;
        logdet += weight(weights_, k) * ld;
      }
      if (!pd) continue;
      const double f = trial_linear(alpha) - logdet +
                       lambda_ * penalty(X_, D_.get(), alpha);
      if (*flat || f <= f_ + kArmijo * alpha * delta) {
        accept(alpha, f);
        return true;
      }
    }
    return false;
  }

  // ADMM's scaled dual at this point as its fixed point, for step rho:
  // U_k = w_k (W_k - S_k) / rho, so that ADMM warm-started here (a later
  // block under "auto") starts converged where the fit is.
  void admm_dual(double *U, double rho) const {
    for (int k = 0; k < K_; ++k) {
      const double f = weight(weights_, k) / rho;
      const double *W = W_.get() + k * nn_, *S = S_ + k * nn_;
      double *Uk = U + k * nn_;
      for (ptrdiff_t e = 0; e < nn_; ++e) Uk[e] = f * (W[e] - S[e]);
    }
  }

  // The full symmetric X on exit.
  void finish() {
    for (int k = 0; k < K_; ++k) {
      double *X = X_ + k * nn_;
      for (int j = 1; j < n_; ++j)
        for (int i = 0; i < j; ++i)
          X[i + static_cast<ptrdiff_t>(j) * n_] =
              X[j + static_cast<ptrdiff_t>(i) * n_];
    }
  }

 private:
  void copy_lower(const double *from, double *to) const {
    for (int j = 0; j < n_; ++j)
      for (int i = j; i < n_; ++i) {
        const ptrdiff_t e = i + static_cast<ptrdiff_t>(j) * n_;
        to[e] = from[e];
      }
  }

  // Up to `sweeps` CD passes from the current D and V; true when a pass
  // moved no entry by more than kInnerTolerance of D's largest. The free
  // set runs column by column (pairs (i, j) for one j together), so that
  // row j of every V_k, which the pairs of column j read, is gathered once
  // into a contiguous copy and kept up to date there.
  bool cd_sweeps(int sweeps) {
    const ptrdiff_t total = nn_ * K_;
    for (int s = 0; s < sweeps; ++s) {
      host::check_interrupt();
      largest_move_ = 0.0;
      for (int k = 0; k < K_; ++k)
        for (int i = 0; i < n_; ++i) diagonal_move(k, i);
      int column = -1;
      for (ptrdiff_t t = 0; t < count_; ++t) {
        const int i = pairs_[2 * t], j = pairs_[2 * t + 1];
        if (j != column) {
          gather_rows(j);
          column = j;
        }
        pair_move(i, j);
      }
      double largest = 0.0;
      for (ptrdiff_t e = 0; e < total; ++e)
        if (std::fabs(D_[e]) > largest) largest = std::fabs(D_[e]);
      if (largest_move_ <= kInnerTolerance * largest) return true;
    }
    return false;
  }

  // Tt := (A P)^T for one matrix, P symmetric and read on the diagonal and
  // the pairs list[0..count) of its lower triangle only.
  TOLVEX_VECTOR_CLONES
  void product(const double *A, const double *P, const int *list,
               ptrdiff_t count, double *Tt) {
    double *T = T_.get();
    for (ptrdiff_t e = 0; e < nn_; ++e) T[e] = 0.0;
    for (int i = 0; i < n_; ++i) {
      const double v = P[i + static_cast<ptrdiff_t>(i) * n_];
      if (v == 0.0) continue;
      double *Tc = T + static_cast<ptrdiff_t>(i) * n_;
      const double *Ac = A + static_cast<ptrdiff_t>(i) * n_;
      for (int l = 0; l < n_; ++l) Tc[l] += v * Ac[l];
    }
    for (ptrdiff_t t = 0; t < count; ++t) {
      const int i = list[2 * t], j = list[2 * t + 1];
      const double v = P[i + static_cast<ptrdiff_t>(j) * n_];
      if (v == 0.0) continue;
      double *Tj = T + static_cast<ptrdiff_t>(j) * n_;
      double *Ti = T + static_cast<ptrdiff_t>(i) * n_;
      const double *Ai = A + static_cast<ptrdiff_t>(i) * n_;
      const double *Aj = A + static_cast<ptrdiff_t>(j) * n_;
      for (int l = 0; l < n_; ++l) {
        Tj[l] += v * Ai[l];
        Ti[l] += v * Aj[l];
      }
    }
    if (Tt == nullptr) return;
    for (int j = 0; j < n_; ++j)
      for (int i = 0; i < n_; ++i)
        Tt[j + static_cast<ptrdiff_t>(i) * n_] = T[i + static_cast<ptrdiff_t>(j) * n_];
  }

  // out[v K + k] = w_k (A_k P_k A_k) at variable v of the reduced set (the
  // diagonal, then the CG pairs), from Tt = (A_k P_k)^T.
  TOLVEX_VECTOR_CLONES
  void gather_product(int k, const double *A, const double *Tt, double *out) {
    const double w = weight(weights_, k);
    for (int i = 0; i < n_; ++i)
      out[static_cast<ptrdiff_t>(i) * K_ + k] =
          w * dot(Tt + static_cast<ptrdiff_t>(i) * n_,
                  A + static_cast<ptrdiff_t>(i) * n_, n_);
    for (ptrdiff_t t = 0; t < cg_count_; ++t) {
      const int i = cg_pairs_[2 * t], j = cg_pairs_[2 * t + 1];
      out[(n_ + t) * K_ + k] =
          w * dot(Tt + static_cast<ptrdiff_t>(i) * n_,
                  A + static_cast<ptrdiff_t>(j) * n_, n_);
    }
  }

  // The reduced set by columns, both triangles: for variable c, the rows r
  // of its pairs and their indices in the reduced set, so that a product
  // builds each column of W P in one pass while it is in cache.
  void reduced_columns() {
    for (int i = 0; i <= n_; ++i) adj_start_[i] = 0;
    for (ptrdiff_t t = 0; t < cg_count_; ++t) {
      ++adj_start_[cg_pairs_[2 * t] + 1];
      ++adj_start_[cg_pairs_[2 * t + 1] + 1];
    }
    for (int i = 0; i < n_; ++i) adj_start_[i + 1] += adj_start_[i];
    for (int i = 0; i < n_; ++i) adj_fill_[i] = adj_start_[i];
    for (ptrdiff_t t = 0; t < cg_count_; ++t) {
      const int i = cg_pairs_[2 * t], j = cg_pairs_[2 * t + 1];
      ptrdiff_t a = adj_fill_[j]++;
      adj_[2 * a] = i;
      adj_[2 * a + 1] = static_cast<int>(t);
      a = adj_fill_[i]++;
      adj_[2 * a] = j;
      adj_[2 * a + 1] = static_cast<int>(t);
    }
  }

  // q = H p on the reduced set: the smooth model's w_k W_k P_k W_k plus the
  // penalty's curvature lambda (I - u u') / |z| at each group.
  void hessian(const double *p, double *q) {
    for (int k = 0; k < K_; ++k)
      if (!single_[k] || !smooth_single(k, p, q)) smooth_double(k, p, q);
    for (ptrdiff_t t = 0; t < cg_count_; ++t) {
      const double *u = unit_.get() + (n_ + t) * K_, *pg = p + (n_ + t) * K_;
      double *qg = q + (n_ + t) * K_;
      double up = 0.0;
      for (int k = 0; k < K_; ++k) up += u[k] * pg[k];
      const double c = lambda_ / znorm_[t];
      for (int k = 0; k < K_; ++k) qg[k] += c * (pg[k] - u[k] * up);
    }
  }

  // Tt = (A P)' for one matrix, P symmetric, nonzero on the diagonal and
  // the reduced pairs only, its value at reduced variable v in P[v * stride].
  template <class Real>
  TOLVEX_INLINE_IN_CLONES void reduced_product(
      const Real *A, const Real *P, ptrdiff_t stride, Real *T, Real *Tt) const {
    for (int c = 0; c < n_; ++c) {
      Real *__restrict Tc = T + static_cast<ptrdiff_t>(c) * n_;
      const Real v = P[c * stride];
      const Real *__restrict Ac = A + static_cast<ptrdiff_t>(c) * n_;
      for (int l = 0; l < n_; ++l) Tc[l] = v * Ac[l];
      // Four columns of A per pass over T(:, c): a quarter of the loads and
      // stores of T.
      ptrdiff_t a = adj_start_[c];
      const ptrdiff_t end = adj_start_[c + 1];
      for (; a + 4 <= end; a += 4) {
        const Real u0 = P[(n_ + adj_[2 * a + 1]) * stride];
        const Real u1 = P[(n_ + adj_[2 * a + 3]) * stride];
        const Real u2 = P[(n_ + adj_[2 * a + 5]) * stride];
        const Real u3 = P[(n_ + adj_[2 * a + 7]) * stride];
        const Real *__restrict A0 = A + static_cast<ptrdiff_t>(adj_[2 * a]) * n_;
        const Real *__restrict A1 = A + static_cast<ptrdiff_t>(adj_[2 * a + 2]) * n_;
        const Real *__restrict A2 = A + static_cast<ptrdiff_t>(adj_[2 * a + 4]) * n_;
        const Real *__restrict A3 = A + static_cast<ptrdiff_t>(adj_[2 * a + 6]) * n_;
        for (int l = 0; l < n_; ++l)
          Tc[l] += (u0 * A0[l] + u1 * A1[l]) + (u2 * A2[l] + u3 * A3[l]);
      }
      for (; a < end; ++a) {
        const Real u = P[(n_ + adj_[2 * a + 1]) * stride];
        const Real *__restrict Ar = A + static_cast<ptrdiff_t>(adj_[2 * a]) * n_;
        for (int l = 0; l < n_; ++l) Tc[l] += u * Ar[l];
      }
    }
    for (int j = 0; j < n_; ++j)
      for (int i = 0; i < n_; ++i)
        Tt[j + static_cast<ptrdiff_t>(i) * n_] = T[i + static_cast<ptrdiff_t>(j) * n_];
  }

  // Matrix k's part of the smooth model's product, in doubles.
  TOLVEX_VECTOR_CLONES
  void smooth_double(int k, const double *p, double *q) {
    const double *W = W_.get() + k * nn_;
    reduced_product(W, p + k, K_, T_.get(), Tt_.get());
    gather_product(k, W, Tt_.get(), q);
  }

  // The single-precision copy of W_k that conjugate gradients multiply
  // with, in the scaled variables W_k(i, j) / (s_i s_j), s_i = sqrt(W_k(i, i)):
  // entries within [-1, 1] whatever the variances, so that no spread of
  // scales leaves float's range. Not made where a scale is not positive and
  // finite; matrix k's products then stay in doubles.
  void single_copy(int k) {
    const double *W = W_.get() + k * nn_;
    double *s = sd_.get() + static_cast<ptrdiff_t>(k) * n_;
    single_[k] = 0;
    for (int i = 0; i < n_; ++i) {
      s[i] = std::sqrt(W[i + static_cast<ptrdiff_t>(i) * n_]);
      if (!(s[i] > 0.0) || !std::isfinite(s[i]) || !std::isfinite(1.0 / s[i])) return;
    }
    float *F = Wf_.get() + k * nn_;
    for (int j = 0; j < n_; ++j)
      for (int i = 0; i < n_; ++i) {
        const ptrdiff_t e = i + static_cast<ptrdiff_t>(j) * n_;
        const double v = W[e] / s[i] / s[j];
        if (!std::isfinite(v)) return;
        F[e] = static_cast<float>(v);
      }
    single_[k] = 1;
  }

  // Matrix k's part of the smooth model's product in single precision: on
  // the stock stacks it took half the time of the doubles (twice the
  // numbers per vector, half the memory traffic) and the same Newton
  // steps, since conjugate gradients seek only a 1e-2 reduction. The
  // gradient that starts them, V = W D and the stopping test stay in
  // doubles. P goes into the scaled variables, relative to its largest
  // entry; false (nothing written) where that is not finite.
  TOLVEX_VECTOR_CLONES
  bool smooth_single(int k, const double *p, double *q) {
    const double *s = sd_.get() + static_cast<ptrdiff_t>(k) * n_;
    double largest = 0.0;
    for (int i = 0; i < n_; ++i) {
      const double v = std::fabs(p[static_cast<ptrdiff_t>(i) * K_ + k] * s[i] * s[i]);
      if (v > largest || v != v) largest = v;
    }
    for (ptrdiff_t t = 0; t < cg_count_; ++t) {
      const int i = cg_pairs_[2 * t], j = cg_pairs_[2 * t + 1];
      const double v = std::fabs(p[(n_ + t) * K_ + k] * s[i] * s[j]);
      if (v > largest || v != v) largest = v;
    }
    if (!std::isfinite(largest)) return false;
    const double w = weight(weights_, k);
    if (largest == 0.0) {
      for (int i = 0; i < n_; ++i) q[static_cast<ptrdiff_t>(i) * K_ + k] = 0.0;
      for (ptrdiff_t t = 0; t < cg_count_; ++t) q[(n_ + t) * K_ + k] = 0.0;
      return true;
    }
    float *pf = pf_.get();
    for (int i = 0; i < n_; ++i)
      pf[i] = static_cast<float>(p[static_cast<ptrdiff_t>(i) * K_ + k] * s[i] * s[i] / largest);
    for (ptrdiff_t t = 0; t < cg_count_; ++t) {
      const int i = cg_pairs_[2 * t], j = cg_pairs_[2 * t + 1];
      pf[n_ + t] = static_cast<float>(p[(n_ + t) * K_ + k] * s[i] * s[j] / largest);
    }
    const float *W = Wf_.get() + k * nn_, *Tt = Ttf_.get();
    reduced_product(W, pf, 1, Tf_.get(), Ttf_.get());
    const double f = w * largest;
    for (int i = 0; i < n_; ++i)
      q[static_cast<ptrdiff_t>(i) * K_ + k] =
          f * s[i] * s[i] *
          dot_single(Tt + static_cast<ptrdiff_t>(i) * n_, W + static_cast<ptrdiff_t>(i) * n_, n_);
    for (ptrdiff_t t = 0; t < cg_count_; ++t) {
      const int i = cg_pairs_[2 * t], j = cg_pairs_[2 * t + 1];
      q[(n_ + t) * K_ + k] =
          f * s[i] * s[j] *
          dot_single(Tt + static_cast<ptrdiff_t>(i) * n_, W + static_cast<ptrdiff_t>(j) * n_, n_);
    }
    return true;
  }

  // The inner product of symmetric matrices (Frobenius) on the reduced
  // set: a pair stands for (i, j) and (j, i).
  double inner(const double *x, const double *y) const {
    const ptrdiff_t diag = static_cast<ptrdiff_t>(n_) * K_;
    const ptrdiff_t all = (n_ + cg_count_) * K_;
    return dot(x, y, static_cast<int>(diag)) +
           2.0 * dot(x + diag, y + diag, static_cast<int>(all - diag));
  }

  // y = M^{-1} r: per group the inverse of a = diag(w_k (W_ij^2 + W_ii W_jj))
  // plus the penalty's lambda (I - u u') / |z| (Sherman-Morrison); per
  // diagonal entry 1 / (w_k W_ii^2).
  void precondition(const double *r, double *y) const {
    for (int i = 0; i < n_; ++i)
      for (int k = 0; k < K_; ++k) {
        const ptrdiff_t v = static_cast<ptrdiff_t>(i) * K_ + k;
        y[v] = r[v] * inv_diag_[v];
      }
    for (ptrdiff_t t = 0; t < cg_count_; ++t) {
      const ptrdiff_t o = (n_ + t) * K_;
      const double *u = unit_.get() + o, *a = inv_diag_.get() + o;
      const double c = lambda_ / znorm_[t];
      double ubr = 0.0, ubu = 0.0;
      for (int k = 0; k < K_; ++k) {
        const double b = 1.0 / (a[k] + c);
        ubr += u[k] * b * r[o + k];
        ubu += u[k] * b * u[k];
      }
      const double f = c * ubr / (1.0 - c * ubu);
      for (int k = 0; k < K_; ++k) y[o + k] = (r[o + k] + f * u[k]) / (a[k] + c);
    }
  }

  // Conjugate gradients on the model over the diagonal and the groups
  // that are nonzero at X + D, the group norm replaced by its second-order
  // expansion there, from the current D; then V = W D afresh.
  TOLVEX_VECTOR_CLONES
  void conjugate_gradients(int steps, double tolerance) {
    // W has changed since the last step's; made here, the copies take no
    // memory in fits that never get this far.
    for (int k = 0; k < K_; ++k) single_copy(k);
    cg_count_ = 0;

    for (ptrdiff_t t = 0; t < count_; ++t) {
      const int i = pairs_[2 * t], j = pairs_[2 * t + 1];
      const ptrdiff_t e = i + static_cast<ptrdiff_t>(j) * n_;
      double z2 = 0.0;
      for (int k = 0; k < K_; ++k) {
        const double z = X_[e + k * nn_] + D_[e + k * nn_];
        z2 += z * z;
      }
      if (!(z2 > 0.0)) continue;
      const double zn = std::sqrt(z2);
      cg_pairs_[2 * cg_count_] = i;
      cg_pairs_[2 * cg_count_ + 1] = j;
      znorm_[cg_count_] = zn;
      for (int k = 0; k < K_; ++k)
        unit_[(n_ + cg_count_) * K_ + k] = (X_[e + k * nn_] + D_[e + k * nn_]) / zn;
      ++cg_count_;
    }
    reduced_columns();
    const ptrdiff_t all = (n_ + cg_count_) * K_;
    double *r = r_.get(), *y = y_.get(), *d = d_.get(), *q = q_.get(),
           *x = x_.get();
    // r = -(gradient of the model at D): -(w_k (G_k + W_k D_k W_k) + lambda u).
    for (int k = 0; k < K_; ++k) {
      const double *W = W_.get() + k * nn_;
      product(W, D_.get() + k * nn_, pairs_.get(), count_, Tt_.get());
      gather_product(k, W, Tt_.get(), q);
      const double w = weight(weights_, k);
      const double *S = S_ + k * nn_;
      for (int i = 0; i < n_; ++i) {
        const ptrdiff_t ii = i + static_cast<ptrdiff_t>(i) * n_;
        const ptrdiff_t v = static_cast<ptrdiff_t>(i) * K_ + k;
        r[v] = -(w * (S[ii] - W[ii]) + q[v]);
        inv_diag_[v] = 1.0 / (w * W[ii] * W[ii]);
      }
      for (ptrdiff_t t = 0; t < cg_count_; ++t) {
        const int i = cg_pairs_[2 * t], j = cg_pairs_[2 * t + 1];
        const ptrdiff_t e = i + static_cast<ptrdiff_t>(j) * n_;
        const ptrdiff_t v = (n_ + t) * K_ + k;
        const double wij = W[e];
        r[v] = -(w * (S[e] - wij) + q[v] + lambda_ * unit_[v]);
        inv_diag_[v] = w * (wij * wij + W[i + static_cast<ptrdiff_t>(i) * n_] *
                                          W[j + static_cast<ptrdiff_t>(j) * n_]);
      }
    }
    for (ptrdiff_t v = 0; v < all; ++v) x[v] = 0.0;
    precondition(r, y);
    for (ptrdiff_t v = 0; v < all; ++v) d[v] = y[v];
    double ry = inner(r, y);
    const double stop = tolerance * tolerance * ry;
    // Where a group has just entered (|z| tiny), its penalty curvature
    // swamps the smooth one beyond what doubles resolve, the Sherman-Morrison
    // denominator cancels to zero and ry is not finite. CG is then skipped
    // and the sweeps alone give the direction: on the stock stacks that took
    // fewer Newton steps than CG through a cancellation-free form did.
    if (!std::isfinite(ry)) steps = 0;
    for (int s = 0; s < steps && ry > stop; ++s) {
      host::check_interrupt();
      hessian(d, q);
      const double dq = inner(d, q);
      if (!(dq > 0.0)) break;
      const double alpha = ry / dq;
      for (ptrdiff_t v = 0; v < all; ++v) {
        x[v] += alpha * d[v];
        r[v] -= alpha * q[v];
      }
      precondition(r, y);
      const double next = inner(r, y);
      const double beta = next / ry;
      ry = next;
      for (ptrdiff_t v = 0; v < all; ++v) d[v] = y[v] + beta * d[v];
    }
    for (int k = 0; k < K_; ++k) {
      double *D = D_.get() + k * nn_;
      for (int i = 0; i < n_; ++i)
        D[i + static_cast<ptrdiff_t>(i) * n_] += x[static_cast<ptrdiff_t>(i) * K_ + k];
      for (ptrdiff_t t = 0; t < cg_count_; ++t) {
        const int i = cg_pairs_[2 * t], j = cg_pairs_[2 * t + 1];
        D[i + static_cast<ptrdiff_t>(j) * n_] += x[(n_ + t) * K_ + k];
      }
      product(W_.get() + k * nn_, D, pairs_.get(), count_, nullptr);
      double *V = V_.get() + k * nn_;
      for (ptrdiff_t e = 0; e < nn_; ++e) V[e] = T_[e];
    }
  }

  // (W D W)(i, i) of matrix k: row i of V = W D against column i of W.
  double wdw_diagonal(int k, int i) const {
    const double *V = V_.get() + k * nn_, *W = W_.get() + k * nn_ +
                                                static_cast<ptrdiff_t>(i) * n_;
    double s = 0.0;
    for (int l = 0; l < n_; ++l) s += V[i + static_cast<ptrdiff_t>(l) * n_] * W[l];
    return s;
  }

  // rows_[k*n + l] := V_k(j, l).
  void gather_rows(int j) {
    for (int k = 0; k < K_; ++k) {
      const double *V = V_.get() + k * nn_;
      double *r = rows_.get() + static_cast<ptrdiff_t>(k) * n_;
      for (int l = 0; l < n_; ++l) r[l] = V[j + static_cast<ptrdiff_t>(l) * n_];
    }
  }

  // V(:, c) += mu W(:, r): the change of W D when D(r, c) grows by mu.
  void follow(int k, int c, int r, double mu) {
    double *V = V_.get() + k * nn_ + static_cast<ptrdiff_t>(c) * n_;
    const double *W = W_.get() + k * nn_ + static_cast<ptrdiff_t>(r) * n_;
    for (int l = 0; l < n_; ++l) V[l] += mu * W[l];
  }

  // The diagonal is not penalised: an exact Newton move per matrix.
  TOLVEX_VECTOR_CLONES
  void diagonal_move(int k, int i) {
    const ptrdiff_t ii = i + static_cast<ptrdiff_t>(i) * n_ + k * nn_;
    const double w = W_[ii];
    const double b = S_[ii] - w + wdw_diagonal(k, i);
    const double mu = -b / (w * w);
    if (mu == 0.0 || !std::isfinite(mu)) return;
    if (std::fabs(mu) > largest_move_) largest_move_ = std::fabs(mu);
    D_[ii] += mu;
    follow(k, i, i, mu);
  }

  // Pair (i, j), i > j, over all K matrices: minimise
  // sum_k w_k (b_k mu_k + a_k mu_k^2 / 2) + lambda ||c + mu||,
  // a group proximal step in z = c + mu. (W D W)(i, j) = (W D W)(j, i) is
  // row j of V, gathered in rows_, against column i of W.
  TOLVEX_VECTOR_CLONES
  void pair_move(int i, int j) {
    const ptrdiff_t e = i + static_cast<ptrdiff_t>(j) * n_;
    const ptrdiff_t ii = i + static_cast<ptrdiff_t>(i) * n_;
    const ptrdiff_t jj = j + static_cast<ptrdiff_t>(j) * n_;
    double *a = a_.get(), *c = c_.get(), *z = z_.get();
    for (int k = 0; k < K_; ++k) {
      const ptrdiff_t o = k * nn_;
      const double *r = rows_.get() + static_cast<ptrdiff_t>(k) * n_;
      const double *Wi = W_.get() + o + static_cast<ptrdiff_t>(i) * n_;
      const double wdw = dot(r, Wi, n_);
      const double wij = W_[e + o];
      const double ak = wij * wij + W_[ii + o] * W_[jj + o];
      const double bk = S_[e + o] - wij + wdw;
      const double ck = X_[e + o] + D_[e + o];
      a[k] = weight(weights_, k) * ak;
      c[k] = ck - bk / ak;
      now_[k] = ck;
    }
    group_prox(a, c, K_, lambda_, z);
    for (int k = 0; k < K_; ++k) {
      const double mu = z[k] - now_[k];
      if (mu == 0.0) continue;
      if (std::fabs(mu) > largest_move_) largest_move_ = std::fabs(mu);
      const ptrdiff_t o = k * nn_;
      D_[e + o] += mu;
      follow(k, j, i, mu);  // D(i, j)
      follow(k, i, j, mu);  // D(j, i)
      // Row j of V changed at columns j and i.
      double *r = rows_.get() + static_cast<ptrdiff_t>(k) * n_;
      r[j] += mu * W_[e + o];
      r[i] += mu * W_[jj + o];
    }
  }

  // sum_k w_k trace(S_k X_k) at the current X.
  double smooth_linear() const { return trial_linear(0.0); }

  // sum_k w_k trace(S_k (X_k + alpha D_k)), from the lower triangles.
  double trial_linear(double alpha) const {
    double total = 0.0;
    for (int k = 0; k < K_; ++k) {
      const double *S = S_ + k * nn_, *X = X_ + k * nn_,
                   *D = D_.get() + k * nn_;
      double s = 0.0;
      for (int j = 0; j < n_; ++j) {
        const ptrdiff_t col = static_cast<ptrdiff_t>(j) * n_;
        s += S[j + col] * (alpha == 0.0 ? X[j + col] : X[j + col] + alpha * D[j + col]);
        for (int i = j + 1; i < n_; ++i) {
          const ptrdiff_t e = i + col;
          const double x = alpha == 0.0 ? X[e] : X[e] + alpha * D[e];
          s += 2.0 * (S[e] * x);
        }
      }
      total += weight(weights_, k) * s;
    }
    return total;
  }

  // sum_{i != j} ||X(i,j) + alpha D(i,j)|| (D may be null).
  double penalty(const double *X, const double *D, double alpha) const {
    double total = 0.0;
    for (int j = 0; j < n_; ++j)
      for (int i = j + 1; i < n_; ++i) {
        const ptrdiff_t e = i + static_cast<ptrdiff_t>(j) * n_;
        double s = 0.0;
        for (int k = 0; k < K_; ++k) {
          const ptrdiff_t ek = e + k * nn_;
          const double x = D == nullptr ? X[ek] : X[ek] + alpha * D[ek];
          s += x * x;
        }
        total += std::sqrt(s);
      }
    return total + total;
  }

  // X += alpha D (lower triangles); W from the factors in L.
  void accept(double alpha, double f) {
    for (int k = 0; k < K_; ++k) {
      double *X = X_ + k * nn_;
      const double *D = D_.get() + k * nn_;
      for (int j = 0; j < n_; ++j)
        for (int i = j; i < n_; ++i) {
          const ptrdiff_t e = i + static_cast<ptrdiff_t>(j) * n_;
          X[e] = X[e] + alpha * D[e];
        }
      // The upper triangle of W is read by the sweeps: W stays full.
      inverse_from_factor(L_.get() + k * nn_, W_.get() + k * nn_, n_);
      // X's upper triangle is read by the free set and the gradient test.
      for (int j = 1; j < n_; ++j)
        for (int i = 0; i < j; ++i)
          X[i + static_cast<ptrdiff_t>(j) * n_] =
              X[j + static_cast<ptrdiff_t>(i) * n_];
    }
    f_ = f;
  }

  const double *S_;
  double *X_;
  int n_, K_;
  double lambda_;
  const double *weights_;
  ptrdiff_t nn_;
  Scratch<double> W_, D_, V_, L_;
  Scratch<int> pairs_;
  // One pair's kernel arguments, its result and the values it starts from.
  Scratch<double> a_, c_, z_, now_;
  // Row j of each V_k while the pairs of column j are visited.
  Scratch<double> rows_;
  // Conjugate gradients: the reduced set's pairs, their groups' norms and
  // unit directions at the expansion point, the dense scratch of one
  // matrix's product, and the vectors over the reduced set (K side by side
  // per variable).
  Scratch<int> cg_pairs_;
  Scratch<double> znorm_, unit_, T_, Tt_, r_, y_, d_, q_, x_, inv_diag_;
  Scratch<ptrdiff_t> adj_start_, adj_fill_;
  Scratch<int> adj_;
  // The single-precision products: the scaled copies of W, one matrix's
  // dense scratch and P, the scales s and which matrices have a copy.
  Scratch<float> Wf_, Tf_, Ttf_, pf_;
  Scratch<double> sd_;
  Scratch<unsigned char> single_;
  ptrdiff_t cg_count_ = 0;

  ptrdiff_t count_ = 0;
  double largest_move_ = 0.0;  // in the current sweep
  double f_ = 0.0;
};

// Where all sweeps of a step cost next to nothing in absolute terms they
// run until the inner test stops them, which keeps Newton's quadratic pace;
// conjugate gradients are for the others.
bool cheap_sweeps(std::ptrdiff_t free_count, int p, int K) {
  return static_cast<double>(K) * p * (static_cast<double>(free_count) + p) <= 2e4;
}

// Conjugate gradients where the sweeps are not cheap and K > 1. At K = 1
// (p = 400 synthetic, lambda / lambda_max in {0.3, 0.15, 0.1}) the sweeps
// alone were as fast or faster; on the stock stacks at K = 10 and 20 the
// sweeps needed 50-180 Newton steps per dense penalty where CG needs 5-7.
bool use_cg(std::ptrdiff_t free_count, int p, int K) {
  return K > 1 && !cheap_sweeps(free_count, p, K);
}

// The most sweeps of step `step` (from 0): more as the steps go on, as
// QUIC does, at least 5, and up to 20 more where the free set is small
// beside the block, so that the sweeps cost about what the K
// factorisations of the step do.
int sweeps(int step, std::ptrdiff_t free_count, int p, int K) {
  const double spare = static_cast<double>(p) * p /
                       (4.0 * (static_cast<double>(free_count) + p));
  const int extra = spare < 4.0 ? 4 : (spare > 20.0 ? 20 : static_cast<int>(spare));
  if (cheap_sweeps(free_count, p, K)) return 100 + step;
  return 1 + step / 3 + extra;
}

}  // namespace

double relative_subgradient(const double *S, const double *X, const double *W,
                            int p, int K, double lambda,
                            const double *weights) {
  const ptrdiff_t nn = static_cast<ptrdiff_t>(p) * p;
  double sub2 = 0.0, scale2 = 0.0;
  for (int k = 0; k < K; ++k) {
    const double w = weight(weights, k);
    for (int i = 0; i < p; ++i) {
      const ptrdiff_t ii = i + static_cast<ptrdiff_t>(i) * p + k * nn;
      const double g = w * (S[ii] - W[ii]);
      sub2 += g * g;
    }
    for (ptrdiff_t e = 0; e < nn; ++e) {
      const double v = w * W[e + k * nn];
      scale2 += v * v;
    }
  }
  for (int j = 0; j < p; ++j)
    for (int i = j + 1; i < p; ++i) {
      const ptrdiff_t e = i + static_cast<ptrdiff_t>(j) * p;
      double x2 = 0.0, g2 = 0.0;
      for (int k = 0; k < K; ++k) {
        const double x = X[e + k * nn];
        const double g = weight(weights, k) * (S[e + k * nn] - W[e + k * nn]);
        x2 += x * x;
        g2 += g * g;
      }
      double r2;
      if (x2 > 0.0) {
        // g + lambda x / ||x||
        const double xn = std::sqrt(x2);
        r2 = 0.0;
        for (int k = 0; k < K; ++k) {
          const double r = weight(weights, k) * (S[e + k * nn] - W[e + k * nn]) +
                           lambda * X[e + k * nn] / xn;
          r2 += r * r;
        }
      } else {
        const double excess = std::sqrt(g2) - lambda;
        r2 = excess > 0.0 ? excess * excess : 0.0;
      }
      sub2 += r2 + r2;  // (i, j) and (j, i)
    }
  return scale2 > 0.0 ? std::sqrt(sub2 / scale2) : std::sqrt(sub2);
}

Info newton_glasso(const double *S, double *Z, double *U, int p, int K,
                   double lambda, const double *weights, const Settings &set,
                   Arena *arena) {
  Info info;
  if (p < 1 || K < 1) return info;
  NewtonGlasso solver(S, Z, p, K, lambda, weights, arena);
  solver.start(info);

  info.primal_tolerance = set.newton_tolerance;
  bool converged = false;
  int step = 0, flat_steps = 0;
  double last = std::numeric_limits<double>::infinity();
  for (;;) {
    host::check_interrupt();
    const double r = solver.subgradient();
    info.primal_residual = r;
    if (!(r > set.newton_tolerance)) {
      converged = true;
      break;
    }
    if (step >= set.max_step) break;
    solver.free_set();
    // More sweeps as the steps go on, where the model is worth solving
    // more exactly.
    solver.direction(sweeps(step, solver.free_count(), p, K),
                     use_cg(solver.free_count(), p, K) ? kCgSteps : 0,
                     kCgTolerance);
    ++step;
    ++info.iterations;
    bool flat = false;
    const bool moved = solver.line_search(info, &flat);
    flat_steps = flat && !(r < last) ? flat_steps + 1 : 0;
    last = r;
    if (!moved || flat_steps >= kMaxFlatSteps) {
      // No descent is left that this arithmetic can see.
      converged = r <= 1e3 * set.newton_tolerance;
      break;
    }
  }
  solver.finish();
  solver.admm_dual(U, set.rho);
  if (converged)
    info.status = Status::converged;
  else if (set.max_step >= 0)
    info.status = Status::max_step;
  info.capped_runs = info.status == Status::max_step ? 1 : 0;
  if (info.status == Status::max_step && set.warn_at_step_limit)
    host::warn_step_limit(set.max_step);
  return info;
}

}  // namespace tolvex

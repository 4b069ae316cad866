// Coordinate descent for "pseudo" and "space" (see regression_cd.h).
//
// "pseudo": the coefficient B_k(t,l) of t in the regression of l has the
// gradient w_k ((S_k B_k)(t,l) - S_k(t,l)) and the curvature w_k S_k(t,t);
// a pair {t, l} groups B_k(t,l) and B_k(l,t) over k (2K coefficients) under
// the penalty weight sqrt(2) lambda.
//
// "space", for fixed d: with W_k = D_k^1/2 S_k D_k^1/2, the shared
// coefficient R_k(t,l) = R_k(l,t) enters the regressions of l and of t, so
// its gradient is w_k ((W_k R_k)(t,l) - W_k(t,l) + (W_k R_k)(l,t) - W_k(l,t))
// and its curvature w_k (W_k(t,t) + W_k(l,l)); a pair groups its K values
// under the weight 2 lambda. With H_k = S_k D_k^1/2 R_k,
// (W_k R_k)(t,l) = sqrt(d_k(t)) H_k(t,l), so W_k is never formed.
//
// In both, c = z - gradient / curvature does not depend on the weights; they
// enter the kernel through the curvatures only.
#include "regression_cd.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <type_traits>
#include <vector>

#include "../admm/off_diagonal.h"
#include "../core/group_prox.h"
#include "../host/arena.h"
#include "../host/buffer.h"
#include "../host/host.h"
#include "../space/space.h"

namespace tolvex {
namespace cd {
namespace {

using std::ptrdiff_t;

constexpr double kSqrt2 = 1.4142135623730951;

[[noreturn]] void bad_variance(int k, int column) {
  char message[200];
  std::snprintf(message, sizeof message,
                "the variance of variable %d of the block in matrix %d is not "
                "positive and finite",
                column + 1, k + 1);
  throw VarianceError(message, k, column);
}

// Which pairs of a block have been nonzero during a run: variable l's
// neighbours are list[l*n .. l*n + degree[l] - 1]. A coefficient outside
// these lists is zero, so a gradient is a sum over the neighbours only: its
// cost follows the graph, not the order of the block.
struct Neighbours {
  const int *list;
  const int *degree;
  int n;
  const int *of(int l) const { return list + static_cast<ptrdiff_t>(l) * n; }
};

// Matrices k0 .. k0 + W - 1 of interleaved_sum (W from 1 to 15), each sum
// Calls f(std::integral_constant<int, W>()) for W = width in 1..15, so
// that a loop over that many matrices has its length known to the compiler
// and unrolls; false, calling nothing, for any other width.
template <class F>
bool with_width(int width, F &&f) {
  switch (width) {
#define TOLVEX_WIDTH(W)                   \
  case W:                                 \
    f(std::integral_constant<int, W>()); \
    return true;
    TOLVEX_WIDTH(1) TOLVEX_WIDTH(2) TOLVEX_WIDTH(3) TOLVEX_WIDTH(4)
    TOLVEX_WIDTH(5) TOLVEX_WIDTH(6) TOLVEX_WIDTH(7) TOLVEX_WIDTH(8)
    TOLVEX_WIDTH(9) TOLVEX_WIDTH(10) TOLVEX_WIDTH(11) TOLVEX_WIDTH(12)
    TOLVEX_WIDTH(13) TOLVEX_WIDTH(14) TOLVEX_WIDTH(15)
#undef TOLVEX_WIDTH
    default:
      return false;
  }
}

// in a scalar of its own that the compiler keeps in a register: one pass
// over the neighbours for up to 15 matrices, with W independent additions
// per neighbour instead of one chain.
template <int W>
void sum_chunk(const double *x_t, const double *p, const int *of_l, int deg,
               int K, int k0, double *out) {
  static_assert(W >= 1 && W <= 15, "one to fifteen matrices per pass");
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0, s5 = 0.0,
         s6 = 0.0, s7 = 0.0, s8 = 0.0, s9 = 0.0, s10 = 0.0, s11 = 0.0,
         s12 = 0.0, s13 = 0.0, s14 = 0.0;
  for (int q = 0; q < deg; ++q) {
    const double *x = x_t + static_cast<ptrdiff_t>(of_l[q]) * K + k0;
    const double *b = p + static_cast<ptrdiff_t>(q) * K + k0;
    s0 += x[0] * b[0];
    if constexpr (W > 1) s1 += x[1] * b[1];
    if constexpr (W > 2) s2 += x[2] * b[2];
    if constexpr (W > 3) s3 += x[3] * b[3];
    if constexpr (W > 4) s4 += x[4] * b[4];
    if constexpr (W > 5) s5 += x[5] * b[5];
    if constexpr (W > 6) s6 += x[6] * b[6];
    if constexpr (W > 7) s7 += x[7] * b[7];
    if constexpr (W > 8) s8 += x[8] * b[8];
    if constexpr (W > 9) s9 += x[9] * b[9];
    if constexpr (W > 10) s10 += x[10] * b[10];
    if constexpr (W > 11) s11 += x[11] * b[11];
    if constexpr (W > 12) s12 += x[12] * b[12];
    if constexpr (W > 13) s13 += x[13] * b[13];
    if constexpr (W > 14) s14 += x[14] * b[14];
  }
  const double s[15] = {s0, s1, s2, s3, s4, s5, s6, s7,
                        s8, s9, s10, s11, s12, s13, s14};
  for (int j = 0; j < W; ++j) out[k0 + j] = s[j];
}

// out[k] = sum over the neighbours i of l of X[(i + t n) K + k] P[(l n + q)
// K + k], q the place of i among them: the gradient sums of both models on
// their interleaved copies. Eight matrices per pass over the neighbours
// while more than 15 are left, then the rest in one pass; each sum still
// runs over the neighbours in order.
void interleaved_sum(const double *X, const double *P, int n, int K, int t,
                     int l, const Neighbours &nb, double *out) {
  const int *of_l = nb.of(l);
  const int deg = nb.degree[l];
  const double *x_t = X + static_cast<ptrdiff_t>(t) * n * K;
  const double *p = P + static_cast<ptrdiff_t>(l) * n * K;
  int k = 0;
  for (; K - k > 15; k += 8) sum_chunk<8>(x_t, p, of_l, deg, K, k, out);
  with_width(K - k, [&](auto w) {
    sum_chunk<decltype(w)::value>(x_t, p, of_l, deg, K, k, out);
  });
}

// column[t K + k] += x[t K + k] p[k] for all t < n: one neighbour's part
// of a column of the checks' products, with K known to the compiler (up to
// 15) so that the inner loop unrolls.
template <int W>
void add_column_fixed(double *column, const double *x, const double *p,
                      int n) {
  double pk[W];
  for (int k = 0; k < W; ++k) pk[k] = p[k];
  for (int t = 0; t < n; ++t) {
    double *c = column + static_cast<ptrdiff_t>(t) * W;
    const double *y = x + static_cast<ptrdiff_t>(t) * W;
    for (int k = 0; k < W; ++k) c[k] += y[k] * pk[k];
  }
}

void add_column(double *column, const double *x, const double *p, int n,
                int K) {
  if (with_width(K, [&](auto w) {
        add_column_fixed<decltype(w)::value>(column, x, p, n);
      }))
    return;
  for (int t = 0; t < n; ++t)
    for (int k = 0; k < K; ++k)
      column[static_cast<ptrdiff_t>(t) * K + k] +=
          x[static_cast<ptrdiff_t>(t) * K + k] * p[k];
}

// column[t K + k] = sum over the neighbours i of l of X[(t + i n) K + k]
// P[(l n + q) K + k], q the place of i among them: column l of the checks'
// products (S_k B_k for "pseudo", H_k for "space") for all k at once.
void neighbour_column(const double *X, const double *P, int n, int K, int l,
                      const Neighbours &nb, double *column) {
  const ptrdiff_t width = static_cast<ptrdiff_t>(n) * K;
  for (ptrdiff_t e = 0; e < width; ++e) column[e] = 0.0;
  const int *of_l = nb.of(l);
  for (int q = 0; q < nb.degree[l]; ++q) {
    const double *x = X + static_cast<ptrdiff_t>(of_l[q]) * width;
    const double *p = P + (static_cast<ptrdiff_t>(l) * n + q) * K;
    add_column(column, x, p, n, K);
  }
}

// The coefficients of one method on one block. A model exposes group(),
// penalty(lambda), check(), start(), load(t, l, e, nb, a, c, z) (curvatures,
// unpenalised targets and current values of the pair's group), store(t, l,
// e, fresh), mark_nonzero(flag), enlisted(t, l, e, q_l, q_t) (the pair's place
// in the neighbour lists) and zero_norms(nb, listed, norm2) for the checks
// of the pairs outside the list.
//
// "pseudo" keeps two copies laid out for its sums, so that the K matrices of
// one sum are contiguous: X, S with the matrices interleaved (X[(i + t n) K
// + k] = S_k(i,t)), and P, the coefficients of each variable's neighbours in
// list order (P[(l n + q) K + k] = B_k(of_l[q], l)), kept equal to Z. A
// gradient then reads one column of X and one row of P per neighbour, with
// the products and their order of summation those of the plain sums.
class PseudoModel {
 public:
  // `X` and `P` hold n^2 K doubles each, `column` and `sd` n K, `g` 2 K.
  PseudoModel(const double *S, double *Z, int n, int K, const double *w,
              double *X, double *P, int *where, double *column, double *sd,
              double *g)
      : S_(S), Z_(Z), n_(n), K_(K), nn_(static_cast<ptrdiff_t>(n) * n),
        w_(w), X_(X), P_(P), where_(where), column_(column), sd_(sd), g_(g) {}

  int group() const { return 2 * K_; }
  double penalty(double lambda) const { return kSqrt2 * lambda; }

  void check() const {
    for (int k = 0; k < K_; ++k)
      for (int t = 0; t < n_; ++t) {
        const double v = S_[k * nn_ + static_cast<ptrdiff_t>(t) * n_ + t];
        if (!(v > 0.0 && std::isfinite(v))) bad_variance(k, t);
      }
  }

  void start() {
    for (int k = 0; k < K_; ++k)
      for (int l = 0; l < n_; ++l)
        Z_[k * nn_ + static_cast<ptrdiff_t>(l) * n_ + l] = 0.0;
    for (ptrdiff_t e = 0; e < nn_; ++e)
      for (int k = 0; k < K_; ++k) X_[e * K_ + k] = S_[k * nn_ + e];
    for (int t = 0; t < n_; ++t)
      for (int k = 0; k < K_; ++k)
        sd_[static_cast<ptrdiff_t>(t) * K_ + k] =
            std::sqrt(S_[k * nn_ + static_cast<ptrdiff_t>(t) * n_ + t]);
  }

  // Pair t < l has entered: t at position q_l of l's neighbours, l at q_t
  // of t's.
  void enlisted(int t, int l, ptrdiff_t e, int q_l, int q_t) {
    where_[2 * e] = q_l;
    where_[2 * e + 1] = q_t;
    double *p_l = P_ + (static_cast<ptrdiff_t>(l) * n_ + q_l) * K_;
    double *p_t = P_ + (static_cast<ptrdiff_t>(t) * n_ + q_t) * K_;
    for (int k = 0; k < K_; ++k) {
      p_l[k] = Z_[k * nn_ + t + static_cast<ptrdiff_t>(l) * n_];
      p_t[k] = Z_[k * nn_ + l + static_cast<ptrdiff_t>(t) * n_];
    }
  }

  // Pair (t, l) in the interleaved copies, K contiguous values each: its
  // covariances from X, its coefficients from P, and in g the gradient sums
  // (S_k B_k)(t,l) over the neighbours of l, from column t of S_k, and
  // (S_k B_k)(l,t) over those of t.
  struct PairView {
    const double *s_tl, *s_lt, *b_tl, *b_lt, *g_tl, *g_lt;
  };
  PairView view(int t, int l, ptrdiff_t e, const Neighbours &nb) const {
    const ptrdiff_t width = static_cast<ptrdiff_t>(n_) * K_;
    double *g_tl = g_, *g_lt = g_ + K_;
    sum(t, l, nb, g_tl);
    sum(l, t, nb, g_lt);
    return {X_ + t * static_cast<ptrdiff_t>(K_) + l * width,
            X_ + l * static_cast<ptrdiff_t>(K_) + t * width,
            P_ + (static_cast<ptrdiff_t>(l) * n_ + where_[2 * e]) * K_,
            P_ + (static_cast<ptrdiff_t>(t) * n_ + where_[2 * e + 1]) * K_,
            g_tl, g_lt};
  }

  // Everything from the interleaved copies, K contiguous values each: the
  // pair's variances and covariances from X, its coefficients from P.
  void load(int t, int l, ptrdiff_t e, const Neighbours &nb, double *a,
            double *c, double *z) const {
    const ptrdiff_t width = static_cast<ptrdiff_t>(n_) * K_;
    const double *s_tt = X_ + t * static_cast<ptrdiff_t>(K_) + t * width;
    const double *s_ll = X_ + l * static_cast<ptrdiff_t>(K_) + l * width;
    const PairView v = view(t, l, e, nb);
    const double *s_tl = v.s_tl, *s_lt = v.s_lt, *b_tl = v.b_tl, *b_lt = v.b_lt,
                 *g_tl = v.g_tl, *g_lt = v.g_lt;
    for (int k = 0; k < K_; ++k) {
      const double w = w_ == nullptr ? 1.0 : w_[k];
      z[2 * k] = b_tl[k];
      a[2 * k] = w * s_tt[k];
      c[2 * k] = b_tl[k] - (g_tl[k] - s_tl[k]) / s_tt[k];
      z[2 * k + 1] = b_lt[k];
      a[2 * k + 1] = w * s_ll[k];
      c[2 * k + 1] = b_lt[k] - (g_lt[k] - s_lt[k]) / s_ll[k];
    }
  }

  // P alone during a run: Z takes the coefficients in write_back(), so that
  // a sweep touches only the interleaved copies.
  void store(int t, int l, ptrdiff_t e, const double *fresh) {
    double *p_l = P_ + (static_cast<ptrdiff_t>(l) * n_ + where_[2 * e]) * K_;
    double *p_t =
        P_ + (static_cast<ptrdiff_t>(t) * n_ + where_[2 * e + 1]) * K_;
    for (int k = 0; k < K_; ++k) {
      p_l[k] = fresh[2 * k];
      p_t[k] = fresh[2 * k + 1];
    }
  }

  void write_back(int t, int l, ptrdiff_t e) {
    const ptrdiff_t tl = t + static_cast<ptrdiff_t>(l) * n_;
    const ptrdiff_t lt = l + static_cast<ptrdiff_t>(t) * n_;
    const double *p_l =
        P_ + (static_cast<ptrdiff_t>(l) * n_ + where_[2 * e]) * K_;
    const double *p_t =
        P_ + (static_cast<ptrdiff_t>(t) * n_ + where_[2 * e + 1]) * K_;
    for (int k = 0; k < K_; ++k) {
      Z_[k * nn_ + tl] = p_l[k];
      Z_[k * nn_ + lt] = p_t[k];
    }
  }

  // Whether the pair is zero in Z (after write_back()).
  bool zero_in(int t, int l) const {
    for (int k = 0; k < K_; ++k)
      if (Z_[k * nn_ + t + static_cast<ptrdiff_t>(l) * n_] != 0.0 ||
          Z_[k * nn_ + l + static_cast<ptrdiff_t>(t) * n_] != 0.0)
        return false;
    return true;
  }

  // B_k(t,l) sd_k(t) / sd_k(l) has no units: the stopping rule then does not
  // depend on the scales of the variables.
  void units(int t, int l, double *u) const {
    const double *s_t = sd_ + static_cast<ptrdiff_t>(t) * K_;
    const double *s_l = sd_ + static_cast<ptrdiff_t>(l) * K_;
    for (int k = 0; k < K_; ++k) {
      u[2 * k] = s_t[k] / s_l[k];
      u[2 * k + 1] = s_l[k] / s_t[k];
    }
  }

  // The pair's current group, in the order of load()'s z.
  void value(int t, int l, ptrdiff_t e, double *z) const {
    const double *b_tl =
        P_ + (static_cast<ptrdiff_t>(l) * n_ + where_[2 * e]) * K_;
    const double *b_lt =
        P_ + (static_cast<ptrdiff_t>(t) * n_ + where_[2 * e + 1]) * K_;
    for (int k = 0; k < K_; ++k) {
      z[2 * k] = b_tl[k];
      z[2 * k + 1] = b_lt[k];
    }
  }

  // The pair's part of the loss, sum over k of w_k / 2 (B(t,l) (S B)(t,l)
  // + B(l,t) (S B)(l,t)) - w_k (S(t,l) B(t,l) + S(l,t) B(l,t)); the parts
  // of all listed pairs add up to the loss less its constant.
  double loss(int t, int l, ptrdiff_t e, const Neighbours &nb) const {
    const PairView v = view(t, l, e, nb);
    const double *s_tl = v.s_tl, *s_lt = v.s_lt, *b_tl = v.b_tl, *b_lt = v.b_lt,
                 *g_tl = v.g_tl, *g_lt = v.g_lt;
    double f = 0.0;
    for (int k = 0; k < K_; ++k) {
      const double w = w_ == nullptr ? 1.0 : w_[k];
      f += w * (0.5 * (b_tl[k] * g_tl[k] + b_lt[k] * g_lt[k]) -
                (s_tl[k] * b_tl[k] + s_lt[k] * b_lt[k]));
    }
    return f;
  }

  // flag[e] = 2 for every pair with a nonzero coefficient in either
  // triangle of any matrix, reading each B_k down its columns.
  void mark_nonzero(unsigned char *flag) const {
    for (int k = 0; k < K_; ++k) {
      const double *Z = Z_ + k * nn_;
      for (int l = 0; l < n_; ++l) {
        const double *z = Z + static_cast<ptrdiff_t>(l) * n_;
        for (int t = 0; t < n_; ++t)
          if (z[t] != 0.0 && t != l)
            flag[t < l ? static_cast<ptrdiff_t>(l) * (l - 1) / 2 + t
                       : static_cast<ptrdiff_t>(t) * (t - 1) / 2 + l] = 2;
      }
    }
  }

  // For every pair outside the list (listed[e] == 0, all zero), the squared
  // norm of a o c that decides whether its group leaves zero, into norm2[e]
  // (the packed strict triangle). Column l of S_k B_k, for all k at once,
  // is a sum of columns of X over the neighbours of l; each coefficient
  // adds its part of its pair's norm.
  void zero_norms(const Neighbours &nb, const unsigned char *listed,
                  double *norm2) const {
    const ptrdiff_t pairs = nn_ > 0 ? static_cast<ptrdiff_t>(n_) * (n_ - 1) / 2 : 0;
    for (ptrdiff_t e = 0; e < pairs; ++e) norm2[e] = 0.0;
    const ptrdiff_t width = static_cast<ptrdiff_t>(n_) * K_;
    for (int l = 0; l < n_; ++l) {
      neighbour_column(X_, P_, n_, K_, l, nb, column_);
      // a c = -w_k (S_k B_k - S_k)(t,l): the variance S_k(t,t) of the
      // curvature and of the target cancels, so the check reads column l
      // alone and not the diagonal of every other column.
      const double *x_l = X_ + static_cast<ptrdiff_t>(l) * width;
      for (int t = 0; t < n_; ++t) {
        if (t == l) continue;
        const ptrdiff_t e = t < l ? static_cast<ptrdiff_t>(l) * (l - 1) / 2 + t
                                  : static_cast<ptrdiff_t>(t) * (t - 1) / 2 + l;
        if (listed[e]) continue;
        const double *g = column_ + static_cast<ptrdiff_t>(t) * K_;
        const double *x = x_l + static_cast<ptrdiff_t>(t) * K_;
        double s = 0.0;
        for (int k = 0; k < K_; ++k) {
          const double w = w_ == nullptr ? 1.0 : w_[k];
          const double ac = w * (g[k] - x[k]);
          s += ac * ac;
        }
        norm2[e] += s;
      }
    }
  }

 private:
  void sum(int t, int l, const Neighbours &nb, double *out) const {
    interleaved_sum(X_, P_, n_, K_, t, l, nb, out);
  }

  const double *S_;
  double *Z_;
  int n_, K_;
  ptrdiff_t nn_;
  const double *w_;
  double *X_, *P_;
  int *where_;
  double *column_, *sd_, *g_;
};

// "space" keeps X and P as PseudoModel does, with P holding the neighbours'
// sqrt(d_k(i)) R_k(i,l), and three more interleaved copies for load(): the
// pairs' coefficients Y (Y[e K + k] = R_k(t,l), e the pair in the packed
// triangle), root (root[t K + k] = sqrt(d_k(t))) and dk (dk[t K + k] =
// d_k(t)). Z takes the coefficients in write_back().
class SpaceModel {
 public:
  // X, P and `work` (which holds H for the checks) n^2 K doubles each, Y
  // n (n - 1) / 2 K, `root` 2 n K (sqrt(d), then d, both set in start()),
  // `where` and `g` (2 K) as for PseudoModel.
  SpaceModel(const double *S, const double *d, double *Z, double *root, int n,
             int K, const double *w, double *work, double *X, double *P,
             double *Y, int *where, double *g)
      : S_(S), d_(d), Z_(Z), root_(root),
        dk_(root + static_cast<ptrdiff_t>(n) * K), n_(n), K_(K),
        nn_(static_cast<ptrdiff_t>(n) * n), w_(w), work_(work), X_(X),
        P_(P), Y_(Y), where_(where), g_(g) {}

  void enlisted(int t, int l, ptrdiff_t e, int q_l, int q_t) {
    where_[2 * e] = q_l;
    where_[2 * e + 1] = q_t;
    double *p_l = P_ + (static_cast<ptrdiff_t>(l) * n_ + q_l) * K_;
    double *p_t = P_ + (static_cast<ptrdiff_t>(t) * n_ + q_t) * K_;
    double *y = Y_ + e * K_;
    const double *r_t = root_ + static_cast<ptrdiff_t>(t) * K_;
    const double *r_l = root_ + static_cast<ptrdiff_t>(l) * K_;
    for (int k = 0; k < K_; ++k) {
      y[k] = Z_[k * nn_ + t + static_cast<ptrdiff_t>(l) * n_];
      p_l[k] = r_t[k] * y[k];
      p_t[k] = r_l[k] * Z_[k * nn_ + l + static_cast<ptrdiff_t>(t) * n_];
    }
  }

  // As PseudoModel's: H_k column by column, all matrices at once, from the
  // interleaved copies. a c = -w_k gradient: the curvature of the weight
  // and of the target cancels, so a pair needs no division and no diagonal.
  void zero_norms(const Neighbours &nb, const unsigned char *listed,
                  double *norm2) const {
    const ptrdiff_t width = static_cast<ptrdiff_t>(n_) * K_;
    for (int l = 0; l < n_; ++l)
      neighbour_column(X_, P_, n_, K_, l, nb, work_ + l * width);
    if (!with_width(K_, [&](auto w) {
          pair_norms<decltype(w)::value>(listed, norm2);
        }))
      pair_norms<0>(listed, norm2);
  }

  int group() const { return K_; }
  double penalty(double lambda) const { return 2.0 * lambda; }

  void check() const {
    for (int k = 0; k < K_; ++k)
      for (int t = 0; t < n_; ++t) {
        const double v = S_[k * nn_ + static_cast<ptrdiff_t>(t) * n_ + t];
        const double dv = d_[static_cast<ptrdiff_t>(k) * n_ + t];
        if (!(v > 0.0 && std::isfinite(v) && dv > 0.0 && std::isfinite(dv)))
          bad_variance(k, t);
      }
  }

  // X from S: once for the three fits of a row, as S does not change.
  void interleave() {
    for (ptrdiff_t e = 0; e < nn_; ++e)
      for (int k = 0; k < K_; ++k) X_[e * K_ + k] = S_[k * nn_ + e];
  }

  // R_k symmetric with a zero diagonal (the mean of the two triangles of a
  // start that is not), and sqrt(d) and d for the current d.
  void start() {
    for (int k = 0; k < K_; ++k)
      for (int t = 0; t < n_; ++t) {
        const double v = d_[static_cast<ptrdiff_t>(k) * n_ + t];
        root_[static_cast<ptrdiff_t>(t) * K_ + k] = std::sqrt(v);
        dk_[static_cast<ptrdiff_t>(t) * K_ + k] = v;
      }
    for (int k = 0; k < K_; ++k) {
      double *Z = Z_ + k * nn_;
      for (int l = 0; l < n_; ++l) {
        Z[static_cast<ptrdiff_t>(l) * n_ + l] = 0.0;
        for (int t = 0; t < l; ++t) {
          double &a = Z[t + static_cast<ptrdiff_t>(l) * n_];
          double &b = Z[l + static_cast<ptrdiff_t>(t) * n_];
          if (a != b) a = b = (a + b) * 0.5;
        }
      }
    }
  }

  void load(int t, int l, ptrdiff_t e, const Neighbours &nb, double *a,
            double *c, double *z) const {
    // H_k(t,l) = (S_k D_k^1/2 R_k)(t,l) over the neighbours of l, and
    // H_k(l,t) over those of t.
    double *g_tl = g_, *g_lt = g_ + K_;
    interleaved_sum(X_, P_, n_, K_, t, l, nb, g_tl);
    interleaved_sum(X_, P_, n_, K_, l, t, nb, g_lt);
    // Everything else from the interleaved copies, K contiguous values each.
    const ptrdiff_t width = static_cast<ptrdiff_t>(n_) * K_;
    const double *s_tl = X_ + t * static_cast<ptrdiff_t>(K_) + l * width;
    const double *s_lt = X_ + l * static_cast<ptrdiff_t>(K_) + t * width;
    const double *s_tt = X_ + t * static_cast<ptrdiff_t>(K_) + t * width;
    const double *s_ll = X_ + l * static_cast<ptrdiff_t>(K_) + l * width;
    const double *r_t = root_ + static_cast<ptrdiff_t>(t) * K_;
    const double *r_l = root_ + static_cast<ptrdiff_t>(l) * K_;
    const double *d_t = dk_ + static_cast<ptrdiff_t>(t) * K_;
    const double *d_l = dk_ + static_cast<ptrdiff_t>(l) * K_;
    const double *y = Y_ + e * K_;
    for (int k = 0; k < K_; ++k) {
      const double h_tl = g_tl[k], h_lt = g_lt[k];
      const double w = w_ == nullptr ? 1.0 : w_[k];
      const double rt = r_t[k], rl = r_l[k];
      const double curvature = d_t[k] * s_tt[k] + d_l[k] * s_ll[k];
      const double gradient = (rt * h_tl - (rt * rl) * s_tl[k]) +
                              (rl * h_lt - (rt * rl) * s_lt[k]);
      z[k] = y[k];
      a[k] = w * curvature;
      c[k] = y[k] - gradient / curvature;
    }
  }

  void store(int t, int l, ptrdiff_t e, const double *fresh) {
    double *p_l = P_ + (static_cast<ptrdiff_t>(l) * n_ + where_[2 * e]) * K_;
    double *p_t =
        P_ + (static_cast<ptrdiff_t>(t) * n_ + where_[2 * e + 1]) * K_;
    double *y = Y_ + e * K_;
    const double *r_t = root_ + static_cast<ptrdiff_t>(t) * K_;
    const double *r_l = root_ + static_cast<ptrdiff_t>(l) * K_;
    for (int k = 0; k < K_; ++k) {
      p_l[k] = r_t[k] * fresh[k];
      p_t[k] = r_l[k] * fresh[k];
      y[k] = fresh[k];
    }
  }

  void write_back(int t, int l, ptrdiff_t e) {
    const ptrdiff_t tl = t + static_cast<ptrdiff_t>(l) * n_;
    const ptrdiff_t lt = l + static_cast<ptrdiff_t>(t) * n_;
    const double *y = Y_ + e * K_;
    for (int k = 0; k < K_; ++k) {
      Z_[k * nn_ + tl] = y[k];
      Z_[k * nn_ + lt] = y[k];
    }
  }

  bool zero_in(int t, int l) const {
    for (int k = 0; k < K_; ++k)
      if (Z_[k * nn_ + t + static_cast<ptrdiff_t>(l) * n_] != 0.0) return false;
    return true;
  }

  // Partial correlations have no units.
  void units(int, int, double *u) const {
    for (int k = 0; k < K_; ++k) u[k] = 1.0;
  }

  void value(int, int, ptrdiff_t e, double *z) const {
    const double *y = Y_ + e * K_;
    for (int k = 0; k < K_; ++k) z[k] = y[k];
  }

  // The pair's part of the loss, sum over k of w_k (R(t,l) (sqrt(d(t))
  // H(t,l) + sqrt(d(l)) H(l,t)) / 2 - 2 W(t,l) R(t,l)), W(t,l) = sqrt(d(t)
  // d(l)) S(t,l); the parts of all listed pairs add up to the loss less
  // its constant.
  double loss(int t, int l, ptrdiff_t e, const Neighbours &nb) const {
    double *g_tl = g_, *g_lt = g_ + K_;
    interleaved_sum(X_, P_, n_, K_, t, l, nb, g_tl);
    interleaved_sum(X_, P_, n_, K_, l, t, nb, g_lt);
    const ptrdiff_t width = static_cast<ptrdiff_t>(n_) * K_;
    const double *s_tl = X_ + t * static_cast<ptrdiff_t>(K_) + l * width;
    const double *r_t = root_ + static_cast<ptrdiff_t>(t) * K_;
    const double *r_l = root_ + static_cast<ptrdiff_t>(l) * K_;
    const double *y = Y_ + e * K_;
    double f = 0.0;
    for (int k = 0; k < K_; ++k) {
      const double w = w_ == nullptr ? 1.0 : w_[k];
      const double rt = r_t[k], rl = r_l[k];
      f += w * y[k] *
           (0.5 * (rt * g_tl[k] + rl * g_lt[k]) - 2.0 * (rt * rl) * s_tl[k]);
    }
    return f;
  }

  // flag[e] = 2 for every pair with a nonzero R_k(t,l) in any matrix.
  void mark_nonzero(unsigned char *flag) const {
    for (int l = 1; l < n_; ++l)
      for (int t = 0; t < l; ++t) {
        const ptrdiff_t tl = t + static_cast<ptrdiff_t>(l) * n_;
        for (int k = 0; k < K_; ++k)
          if (Z_[k * nn_ + tl] != 0.0) {
            flag[static_cast<ptrdiff_t>(l) * (l - 1) / 2 + t] = 2;
            break;
          }
      }
  }

 private:
  // The checks' norms from H in `work`, with K = W known to the compiler
  // (W = 0: K at run time).
  template <int W>
  void pair_norms(const unsigned char *listed, double *norm2) const {
    const int K = W > 0 ? W : K_;
    const ptrdiff_t width = static_cast<ptrdiff_t>(n_) * K;
    for (int l = 1; l < n_; ++l) {
      const double *h_l = work_ + l * width, *x_l = X_ + l * width;
      const double *r_l = root_ + static_cast<ptrdiff_t>(l) * K;
      const ptrdiff_t first = static_cast<ptrdiff_t>(l) * (l - 1) / 2;
      for (int t = 0; t < l; ++t) {
        if (listed[first + t]) continue;
        const double *h_tl = h_l + static_cast<ptrdiff_t>(t) * K;
        const double *s_tl = x_l + static_cast<ptrdiff_t>(t) * K;
        const double *h_lt = work_ + t * width + static_cast<ptrdiff_t>(l) * K;
        const double *s_lt = X_ + t * width + static_cast<ptrdiff_t>(l) * K;
        const double *r_t = root_ + static_cast<ptrdiff_t>(t) * K;
        double s = 0.0;
        for (int k = 0; k < K; ++k) {
          const double w = w_ == nullptr ? 1.0 : w_[k];
          const double rt = r_t[k], rl = r_l[k];
          const double gradient = (rt * h_tl[k] - (rt * rl) * s_tl[k]) +
                                  (rl * h_lt[k] - (rt * rl) * s_lt[k]);
          const double ac = w * gradient;
          s += ac * ac;
        }
        norm2[first + t] = s;
      }
    }
  }

  const double *S_, *d_;
  double *Z_, *root_, *dk_;
  int n_, K_;
  ptrdiff_t nn_;
  const double *w_;
  double *work_, *X_, *P_, *Y_;
  int *where_;
  double *g_;
};

// The descent on one model. Scratch: the active list (one entry per pair at
// most), its membership flags, the neighbour lists and the kernel's
// vectors, all obtained here once for every run.
template <class Model>
class Descent {
 public:
  Descent(Model &model, int n, double lambda, Arena *arena)
      : model_(model), n_(n), g_(model.group()),
        threshold_(model.penalty(lambda)),
        pairs_(static_cast<ptrdiff_t>(n) * (n - 1) / 2),
        list_(arena, pairs_), in_list_(arena, pairs_), norm2_(arena, pairs_),
        neighbours_(arena, static_cast<ptrdiff_t>(n) * n), degree_(arena, n),
        a_(arena, g_), c_(arena, g_), z_(arena, g_), fresh_(arena, g_),
        unit_(arena, g_) {}

  // diverged() tells, after run(), whether a coefficient stopped being
  // finite or passed 1e100 (the run then stops at once).
  bool diverged() const { return diverged_; }

  Info run(const Settings &set) {
    Info info;
    count_ = 0;
    diverged_ = false;
    for (int l = 0; l < n_; ++l) degree_[l] = 0;
    // The nonzero pairs of the start (flag 2), then listed in the order of
    // the packed triangle.
    for (ptrdiff_t e = 0; e < pairs_; ++e) in_list_[e] = 0;
    model_.mark_nonzero(in_list_.get());
    for (int l = 1; l < n_; ++l)
      for (int t = 0; t < l; ++t) {
        const ptrdiff_t e = index(t, l);
        if (in_list_[e] == 2) {
          in_list_[e] = 0;
          enlist(t, l, e);
        }
      }
    const double tol = set.descent_tolerance;
    int steps_left = set.max_step;
    bool converged = false;
    double change = 0.0;
    while (steps_left > 0) {
      // The active set to convergence (nothing to do on a cold start).
      begin_history();
      while (count_ > 0 && steps_left > 0) {
        host::check_interrupt();
        sweep_diff_ = sweep_scale_ = 0.0;
        for (ptrdiff_t q = 0; q < count_; ++q) {
          const ptrdiff_t e = list_[q];
          const int l = static_cast<int>(e / n_), t = static_cast<int>(e % n_);
          update(t, l);
        }
        // A NaN change is not a settled one.
        change = sweep_scale_ > 0.0 ? sweep_diff_ / sweep_scale_
                 : sweep_diff_ == 0.0 ? 0.0
                                      : std::numeric_limits<double>::infinity();
        if (change != change) change = std::numeric_limits<double>::infinity();
        ++info.iterations;
        --steps_left;
        if (diverged_ || !(change > tol)) break;
        record();
        if (diverged_) break;
      }
      if (diverged_ || steps_left <= 0) break;
      prune();
      // The optimality conditions of the pairs outside the active list,
      // which are zero: a pair enters where its group would leave zero. The
      // gradients come from one product per matrix at the current point; the
      // pairs that enter are fitted by the active cycles that follow.
      host::check_interrupt();
      model_.zero_norms(Neighbours{neighbours_.get(), degree_.get(), n_},
                        in_list_.get(), norm2_.get());
      int entered = 0;
      for (int l = 1; l < n_; ++l)
        for (int t = 0; t < l; ++t) {
          const ptrdiff_t e = index(t, l);
          // group_prox's test for a group that stays zero.
          if (!in_list_[e] && std::sqrt(norm2_[e]) > threshold_) {
            enlist(t, l, e);
            ++entered;
          }
        }
      ++info.iterations;
      --steps_left;
      if (entered == 0) {
        converged = true;
        break;
      }
    }
    for (ptrdiff_t q = 0; q < count_; ++q) {
      const ptrdiff_t e = list_[q];
      const int l = static_cast<int>(e / n_), t = static_cast<int>(e % n_);
      model_.write_back(t, l, index(t, l));
    }
    if (!converged && !diverged_ && steps_left <= 0 && set.warn_at_step_limit)
      host::warn_step_limit(set.max_step);
    // The last sweep's largest relative change and its tolerance.
    info.primal_residual = change;
    info.primal_tolerance = tol;
    if (converged)
      info.status = Status::converged;
    else if (set.max_step >= 0)
      info.status = Status::max_step;
    info.capped_runs = info.status == Status::max_step ? 1 : 0;
    return info;
  }

 private:
  // The flag of pair t < l in the packed strict triangle; the active list
  // holds the pair as t + l n.
  ptrdiff_t index(int t, int l) const {
    return static_cast<ptrdiff_t>(l) * (l - 1) / 2 + t;
  }

  // Anderson extrapolation of the sweeps (Bertrand and Massias, 2021): on
  // the stock returns the sweeps converge linearly at a rate near 0.96, so
  // a run takes hundreds of them. After every kHistory + 1 sweeps of an
  // active phase the point that combines them with weights summing to one
  // and making their differences smallest is tried; it is kept only where
  // it lowers the objective. The sweeps that follow decide convergence, so
  // the optimum and the stopping rule stay those of plain descent.
  static constexpr int kHistory = 8;

  void begin_history() {
    stored_ = 0;
    const size_t size = static_cast<size_t>(count_) * g_;
    if (history_.size() < (kHistory + 1) * size)
      history_.resize((kHistory + 1) * size);
  }

  void record() {
    const ptrdiff_t size = count_ * g_;
    double *x = history_.data() + stored_ * size;
    for (ptrdiff_t q = 0; q < count_; ++q) {
      const ptrdiff_t e = list_[q];
      const int l = static_cast<int>(e / n_), t = static_cast<int>(e % n_);
      model_.value(t, l, index(t, l), x + q * g_);
    }
    if (++stored_ == kHistory + 1) {
      extrapolate();
      stored_ = 0;
    }
  }

  // The objective at the current point, less its constant.
  double objective() const {
    const Neighbours nb{neighbours_.get(), degree_.get(), n_};
    double *z = z_.get();
    double f = 0.0;
    for (ptrdiff_t q = 0; q < count_; ++q) {
      const ptrdiff_t e = list_[q];
      const int l = static_cast<int>(e / n_), t = static_cast<int>(e % n_);
      const ptrdiff_t i = index(t, l);
      model_.value(t, l, i, z);
      double norm2 = 0.0;
      for (int j = 0; j < g_; ++j) norm2 += z[j] * z[j];
      f += model_.loss(t, l, i, nb) + threshold_ * std::sqrt(norm2);
    }
    return f;
  }

  void put(const double *x) {
    for (ptrdiff_t q = 0; q < count_; ++q) {
      const ptrdiff_t e = list_[q];
      const int l = static_cast<int>(e / n_), t = static_cast<int>(e % n_);
      model_.store(t, l, index(t, l), x + q * g_);
    }
  }

  void extrapolate() {
    const ptrdiff_t size = count_ * g_;
    const double *x = history_.data();
    // G = R'R, R's columns the differences of consecutive points.
    double G[kHistory][kHistory];
    for (int i = 0; i < kHistory; ++i)
      for (int j = 0; j <= i; ++j) {
        const double *a0 = x + i * size, *a1 = a0 + size;
        const double *b0 = x + j * size, *b1 = b0 + size;
        double s = 0.0;
        for (ptrdiff_t v = 0; v < size; ++v) s += (a1[v] - a0[v]) * (b1[v] - b0[v]);
        G[i][j] = G[j][i] = s;
      }
    double trace = 0.0;
    for (int i = 0; i < kHistory; ++i) trace += G[i][i];
    if (!(trace > 0.0) || !std::isfinite(trace)) return;
    // Solve (G + ridge) c = 1 by Cholesky; the ridge keeps it defined when
    // the differences are nearly dependent.
    for (int i = 0; i < kHistory; ++i) G[i][i] += 1e-10 * trace;
    double L[kHistory][kHistory] = {};
    for (int j = 0; j < kHistory; ++j) {
      double v = G[j][j];
      for (int m = 0; m < j; ++m) v -= L[j][m] * L[j][m];
      if (!(v > 0.0)) return;
      L[j][j] = std::sqrt(v);
      for (int i = j + 1; i < kHistory; ++i) {
        double u = G[i][j];
        for (int m = 0; m < j; ++m) u -= L[i][m] * L[j][m];
        L[i][j] = u / L[j][j];
      }
    }
    double c[kHistory];
    for (int i = 0; i < kHistory; ++i) {
      double u = 1.0;
      for (int m = 0; m < i; ++m) u -= L[i][m] * c[m];
      c[i] = u / L[i][i];
    }
    for (int i = kHistory - 1; i >= 0; --i) {
      double u = c[i];
      for (int m = i + 1; m < kHistory; ++m) u -= L[m][i] * c[m];
      c[i] = u / L[i][i];
    }
    double total = 0.0;
    for (int i = 0; i < kHistory; ++i) total += c[i];
    if (!(std::fabs(total) > 0.0) || !std::isfinite(total)) return;
    // The point itself, of the last kHistory points (the current one last),
    // written over the oldest, which the combination does not use.
    double *y = history_.data();
    for (ptrdiff_t v = 0; v < size; ++v) {
      double s = 0.0;
      for (int i = 0; i < kHistory; ++i) s += (c[i] / total) * x[(i + 1) * size + v];
      if (!(std::fabs(s) < 1e100)) return;
      y[v] = s;
    }
    const double before = objective();
    put(y);
    const double after = objective();
    if (after < before) return;
    put(x + kHistory * size);
  }

  // Drops the pairs that the settled phase left at zero from the list and
  // the neighbour lists, so that the sweeps after the check no longer add
  // their zeros to every gradient sum of their two variables (a third of
  // the list on the dense stock penalties). They are outside the list
  // again, so the check tests them like any other zero pair.
  void prune() {
    double *z = z_.get();
    ptrdiff_t zeros = 0;
    for (ptrdiff_t q = 0; q < count_; ++q) {
      const ptrdiff_t e = list_[q];
      const int l = static_cast<int>(e / n_), t = static_cast<int>(e % n_);
      model_.value(t, l, index(t, l), z);
      bool zero = true;
      for (int j = 0; j < g_ && zero; ++j) zero = z[j] == 0.0;
      if (zero) ++zeros;
    }
    if (zeros == 0) return;
    // Z takes the current point, from which enlisted() reads the pairs kept.
    for (ptrdiff_t q = 0; q < count_; ++q) {
      const ptrdiff_t e = list_[q];
      const int l = static_cast<int>(e / n_), t = static_cast<int>(e % n_);
      model_.write_back(t, l, index(t, l));
    }
    for (int v = 0; v < n_; ++v) degree_[v] = 0;
    const ptrdiff_t count = count_;
    count_ = 0;
    for (ptrdiff_t q = 0; q < count; ++q) {
      const ptrdiff_t e = list_[q];
      const int l = static_cast<int>(e / n_), t = static_cast<int>(e % n_);
      const ptrdiff_t i = index(t, l);
      in_list_[i] = 0;
      if (model_.zero_in(t, l)) continue;
      enlist(t, l, i);
    }
  }

  void enlist(int t, int l, ptrdiff_t e) {
    in_list_[e] = 1;
    list_[count_++] = t + static_cast<ptrdiff_t>(l) * n_;
    model_.enlisted(t, l, e, degree_[l], degree_[t]);
    neighbours_[static_cast<ptrdiff_t>(l) * n_ + degree_[l]++] = t;
    neighbours_[static_cast<ptrdiff_t>(t) * n_ + degree_[t]++] = l;
  }

  // One group update. The sweep's change is its largest change of a
  // coefficient relative to its largest coefficient before or after, both in
  // the model's units. A change relative to each group's own largest one
  // took twice the sweeps on the stock paths: groups that have just left
  // zero, whose coefficients matter least, creep there for hundreds of
  // sweeps, while the objective has long settled.
  void update(int t, int l) {
    double *a = a_.get(), *c = c_.get(), *z = z_.get(), *fresh = fresh_.get();
    const ptrdiff_t e = index(t, l);
    model_.load(t, l, e, Neighbours{neighbours_.get(), degree_.get(), n_}, a,
                c, z);
    double norm2 = 0.0;
    for (int q = 0; q < g_; ++q) norm2 += z[q] * z[q];
    group_prox(a, c, g_, threshold_, fresh);
    double *u = unit_.get();
    model_.units(t, l, u);
    double diff = 0.0, scale = 0.0;
    for (int q = 0; q < g_; ++q) {
      const double dq = std::fabs(fresh[q] - z[q]) * u[q];
      if (!(dq <= diff)) diff = dq;
      const double m = (std::fabs(z[q]) > std::fabs(fresh[q]) ? std::fabs(z[q])
                                                               : std::fabs(fresh[q])) *
                       u[q];
      if (m > scale) scale = m;
    }
    if (scale > sweep_scale_) sweep_scale_ = scale;
    if (diff == 0.0) return;
    // Where a loss is unbounded below, coordinate descent does not fail:
    // the coefficients grow geometrically. No stack that is positive
    // semi-definite gives a coefficient near 1e100.
    for (int q = 0; q < g_; ++q)
      if (!(std::fabs(fresh[q]) < 1e100)) diverged_ = true;
    model_.store(t, l, e, fresh);
    if (!(diff <= sweep_diff_)) sweep_diff_ = diff;
  }

  Model &model_;
  int n_, g_;
  double threshold_;
  ptrdiff_t pairs_;
  Scratch<ptrdiff_t> list_;
  Scratch<unsigned char> in_list_;
  Scratch<double> norm2_;
  Scratch<int> neighbours_, degree_;
  Scratch<double> a_, c_, z_, fresh_, unit_;
  ptrdiff_t count_ = 0;
  double sweep_diff_ = 0.0, sweep_scale_ = 0.0;
  std::vector<double> history_;
  int stored_ = 0;
  bool diverged_ = false;
};

// A run that diverged or reached its step limit may have met a stack that is
// not positive semi-definite, where the losses are unbounded below and the
// coefficients grow without end. Only then is each S_k, its diagonal raised
// by 1e-10 of its largest variance (a semi-definite S_k passes), factorised:
// a failure names the matrix and the variable, as ADMM's factorisation does.
void check_definite(const double *S, int n, int K, Arena *arena) {
  const ptrdiff_t nn = static_cast<ptrdiff_t>(n) * n;
  Arena::Frame frame(arena);
  Scratch<double> A(arena, nn);
  for (int k = 0; k < K; ++k) {
    const double *Sk = S + k * nn;
    double largest = 0.0;
    for (int t = 0; t < n; ++t) {
      const double v = Sk[t + static_cast<ptrdiff_t>(t) * n];
      if (v > largest) largest = v;
    }
    for (ptrdiff_t e = 0; e < nn; ++e) A[e] = Sk[e];
    for (int t = 0; t < n; ++t)
      A[t + static_cast<ptrdiff_t>(t) * n] += 1e-10 * largest;
    admm::cholesky_or_throw(A.get(), &n, k, "S",
                            "coordinate descent did not converge; S must be "
                            "positive semi-definite and finite");
  }
}

template <class Model>
Info run_checked(Descent<Model> &descent, const Settings &set, const double *S,
                 int n, int K, Arena *arena) {
  const Info info = descent.run(set);
  if (descent.diverged() || info.status == Status::max_step)
    check_definite(S, n, K, arena);
  if (descent.diverged()) {
    char message[160];
    std::snprintf(message, sizeof message,
                  "coordinate descent diverged: a coefficient is not finite or "
                  "beyond 1e100");
    throw Error(message);
  }
  return info;
}

void zero(double *x, ptrdiff_t count) {
  for (ptrdiff_t e = 0; e < count; ++e) x[e] = 0.0;
}

}  // namespace

Info pseudo_cd(const double *S, double *Z, double *U, int n, int K,
               double lambda, const double *weights, const Settings &set,
               Arena *arena) {
  if (n < 2 || K < 1) return Info{};
  // Given back on return, before a fallback to ADMM takes its own.
  Arena::Frame frame(arena);
  const ptrdiff_t total = static_cast<ptrdiff_t>(n) * n * K;
  // U holds the neighbours' coefficients and goes back zero.
  const ptrdiff_t nn = static_cast<ptrdiff_t>(n) * n;
  Scratch<double> X(arena, total), column(arena, static_cast<ptrdiff_t>(n) * K),
      sd(arena, static_cast<ptrdiff_t>(n) * K), g(arena, 2 * K);
  Scratch<int> where(arena, nn - n);
  PseudoModel model(S, Z, n, K, weights, X.get(), U, where.get(),
                    column.get(), sd.get(), g.get());
  model.check();
  model.start();
  Descent<PseudoModel> descent(model, n, lambda, arena);
  const Info info = run_checked(descent, set, S, n, K, arena);
  zero(U, total);
  return info;
}

Info space_cd_row(const double *S, double *Z, double *U, int n, int K,
                  double lambda, const double *weights, const Settings &set,
                  double *d_out, bool *last_capped, Arena *arena) {
  if (last_capped != nullptr) *last_capped = false;
  if (n < 1 || K < 1) return Info{};
  Arena::Frame frame(arena);
  const ptrdiff_t nn = static_cast<ptrdiff_t>(n) * n;
  const int order = n, count = K;
  // The same start and alternation as the ADMM row (space_row.cpp).
  Scratch<double> d(arena, static_cast<ptrdiff_t>(n) * K);
  for (int k = 0; k < K; ++k)
    for (int a = 0; a < n; ++a)
      d[static_cast<ptrdiff_t>(k) * n + a] =
          1.0 / S[k * nn + static_cast<ptrdiff_t>(a) * n + a];
  zero(U, nn * K);
  Info info;
  if (n >= 2) {
    // One set of scratch for the three fits; each start() takes the
    // current d.
    Scratch<double> root(arena, 2 * static_cast<ptrdiff_t>(n) * K),
        columns(arena, 2 * static_cast<ptrdiff_t>(n));
    // U holds the neighbours' coefficients.
    Scratch<double> work(arena, nn * K), X(arena, nn * K),
        Y(arena, (nn - n) / 2 * K), g(arena, 2 * K);
    Scratch<int> where(arena, nn - n);
    SpaceModel model(S, d.get(), Z, root.get(), n, K, weights, work.get(),
                     X.get(), U, Y.get(), where.get(), g.get());
    model.interleave();
    Descent<SpaceModel> descent(model, n, lambda, arena);
    // The second fit starts from the warm start of the row, not from the
    // first fit: on a path that is the last fit of the penalty before, whose
    // diagonal terms are near those of the second fit, while the first fit
    // has those of a graph without edges. The first fit's R is needed only
    // for the diagonal terms. (Fewer sweeps on the stock paths; the optimum
    // of a fit does not depend on its start.)
    Scratch<double> entry(arena, nn * K);
    for (ptrdiff_t e = 0; e < nn * K; ++e) entry[e] = Z[e];
    for (int pass = 0; pass < 3; ++pass) {
      if (pass > 0) space_d(S, d.get(), Z, order, count, columns.get());
      if (pass == 1)
        for (ptrdiff_t e = 0; e < nn * K; ++e) Z[e] = entry[e];
      model.check();
      model.start();
      const Info fit = run_checked(descent, set, S, n, K, arena);
      if (pass == 0)
        info = fit;
      else
        info.chain(fit);
      if (pass == 2 && last_capped != nullptr)
        *last_capped = fit.status == Status::max_step;
    }
    zero(U, nn * K);
  }
  if (d_out != nullptr)
    for (ptrdiff_t e = 0; e < static_cast<ptrdiff_t>(n) * K; ++e)
      d_out[e] = d[e];
  return info;
}

}  // namespace cd
}  // namespace tolvex

// SPACE update of the diagonal terms: 1/d_k(j) becomes the residual variance
// of variable j after its fitted regression,
//   (e_j - b)' S_k (e_j - b) = S_k(j,j) - 2 b' S_k(.,j) + b' S_k b,
// b(i) = Z_k(i,j) sqrt(d_k(i)/d_k(j)). That is the residual mean square of
// the published estimator, and it holds for shrunk coefficients too, whereas
// S_k(j,j) - b' S_k b is the residual variance of least squares only.
#include <cmath>
#include <cstddef>

#include "../tolvex.h"
#include "../host/buffer.h"
#include "../host/guard.h"
#include "space.h"

namespace tolvex {

void space_d(const double *S, double *d, const double *Z, const int *p,
             const int *K) {
  if (*p < 1 || *K < 1) return;
  Buffer<double> work(2 * static_cast<std::ptrdiff_t>(*p));
  space_d(S, d, Z, *p, *K, work.get());
}

void space_d(const double *S_, double *d_, const double *Z_, int p, int K,
             double *work) {
  using std::ptrdiff_t;
  if (p < 1 || K < 1) return;
  const ptrdiff_t pp = static_cast<ptrdiff_t>(p) * p;
  double *c = work, *next = work + p;
  for (int k = 0; k < K; ++k) {
    const double *S = S_ + k * pp;
    const double *Z = Z_ + k * pp;
    double *d = d_ + static_cast<ptrdiff_t>(k) * p;
    for (int j = 0; j < p; ++j) {
      const double *z = Z + static_cast<ptrdiff_t>(j) * p;
      for (int i = 0; i < p; ++i) c[i] = z[i];
      // The diagonal of Z is not a coefficient: variable j is not regressed
      // on itself.
      c[j] = 0.0;
      const double *s_j = S + static_cast<ptrdiff_t>(j) * p;
      // q = sum over i, m of c(i) c(m) sqrt(d(i) d(m)) S(i,m), each pair once,
      // and r = sum over i of c(i) sqrt(d(i)) S(j,i), both from the lower
      // triangle; the graph is sparse, so zeros are skipped before any
      // arithmetic.
      double q = 0.0, r = 0.0;
      for (int i = 0; i < p; ++i) {
        if (c[i] == 0.0) continue;
        const double *s = S + static_cast<ptrdiff_t>(i) * p;
        const double s_ji = i < j ? s[j] : s_j[i];
        r += (c[i] * std::sqrt(d[i])) * s_ji;
        q += ((c[i] * c[i]) * d[i]) * s[i];
        for (int m = i + 1; m < p; ++m) {
          if (c[m] == 0.0) continue;
          q += std::sqrt(d[i] * d[m]) * (c[m] * (c[i] + c[i])) * s[m];
        }
      }
      // The quadratic form is >= 0 for a positive semi-definite S_k. What is
      // left for the guard: a residual variance below the rounding error of
      // its terms (a nearly singular S_k, a nearly perfect regression), or a
      // coefficient that is not a number. Either would make d non-positive
      // or not finite and the next fit NaN, so the variable keeps its old d.
      const double s_jj = s_j[j];
      const double dj = d[j];
      const double denominator = (q / dj - (r + r) / std::sqrt(dj)) + s_jj;
      const double value = 1.0 / denominator;
      next[j] = (denominator > 0.0 && std::isfinite(denominator) &&
                 std::isfinite(value))
                    ? value
                    : dj;
    }
    // Every new value comes from the old ones, so they are written together.
    for (int i = 0; i < p; ++i) d[i] = next[i];
  }
}

}  // namespace tolvex

// SPACE update of the diagonal terms: 1/d_k(j) becomes the residual variance
// of variable j after its fitted regression, S_k(j,j) - b' S_k b with
// b(i) = Z_k(i,j) sqrt(d_k(i)/d_k(j)).
#include <cmath>
#include <cstddef>

#include "../../include/tolvex.h"
#include "../host/buffer.h"
#include "../host/guard.h"
#include "space.h"

namespace tolvex {

void space_d(const double *S_, double *d_, const double *Z_, const int *p_,
             const int *K_) {
  using std::ptrdiff_t;
  const int p = *p_, K = *K_;
  if (p < 1 || K < 1) return;
  const ptrdiff_t pp = static_cast<ptrdiff_t>(p) * p;
  Buffer<double> column(p), fresh(p);
  double *c = column.get(), *next = fresh.get();
  for (int k = 0; k < K; ++k) {
    const double *S = S_ + k * pp;
    const double *Z = Z_ + k * pp;
    double *d = d_ + static_cast<ptrdiff_t>(k) * p;
    for (int j = 0; j < p; ++j) {
      const double *z = Z + static_cast<ptrdiff_t>(j) * p;
      for (int i = 0; i < p; ++i) c[i] = z[i];
      // q = sum over i, m of c(i) c(m) sqrt(d(i) d(m)) S(i,m), each pair once
      // from the lower triangle; the graph is sparse, so zeros are skipped.
      double q = 0.0;
      for (int i = 0; i < p; ++i) {
        if (c[i] == 0.0) continue;
        const double *s = S + static_cast<ptrdiff_t>(i) * p;
        q += ((c[i] * c[i]) * d[i]) * s[i];
        for (int m = i + 1; m < p; ++m) {
          if (c[m] == 0.0) continue;
          q += std::sqrt(d[i] * d[m]) * (c[m] * (c[i] + c[i])) * s[m];
        }
      }
      // With shrunk coefficients the explained part can reach the variance
      // itself; a denominator that is not positive and finite would make d
      // non-positive and the next fit NaN, so the variable keeps its old d.
      const double s_jj = S[static_cast<ptrdiff_t>(j) * p + j];
      const double denominator = (-q) / d[j] + s_jj;
      const double value = 1.0 / denominator;
      next[j] = (denominator > 0.0 && std::isfinite(denominator) &&
                 std::isfinite(value))
                    ? value
                    : d[j];
    }
    // Every new value comes from the old ones, so they are written together.
    for (int i = 0; i < p; ++i) d[i] = next[i];
  }
}

}  // namespace tolvex

// One step of the deletion sequence: from the lower Cholesky factor L of A
// (order p) to the factor of A without row and column j (order m = p - 1).
//
// Deleting row j of L leaves a lower-Hessenberg trailing part; plane rotations
// fold the deleted column's subdiagonal part v into the trailing block, which
// is the rank-one update T T^T + v v^T. Successive calls j = 0, 1, ... reuse
// the buffer: only row j-1 and column j-1 of the left part change between the
// results for j-1 and j.
#include <cmath>
#include <cstddef>

#include "../tolvex.h"

extern "C" void Givens_rotation(double *L_sub, const double *L, const int *p_,
                                const int *j_) {
  using std::ptrdiff_t;
  const int p = *p_, j = *j_;
  const int m = p - 1;
  const auto sub = [&](int i, int c) -> double & {
    return L_sub[i + static_cast<ptrdiff_t>(c) * m];
  };
  const auto full = [&](int i, int c) {
    return L[i + static_cast<ptrdiff_t>(c) * p];
  };

  if (j > 0) {
    for (int c = 0; c < j; ++c) sub(j - 1, c) = full(j - 1, c);
    if (j == m) return;
    for (int i = j; i < m; ++i) sub(i, j - 1) = full(i + 1, j - 1);
  }
  if (m == 0) return;

  // The carried vector v starts in column j.
  for (int i = j; i < m; ++i) sub(i, j) = full(i + 1, j);
  for (int t = j; t < m; ++t) {
    const double a = sub(t, t), b = full(t + 1, t + 1);
    const double r = std::sqrt(a * a + b * b);
    // a = b = 0 only for a singular factor; any rotation then keeps
    // L_sub L_sub^T exact, and the identity avoids 0/0.
    double c = 1.0, s = 0.0;
    if (r != 0.0) {
      c = a / r;
      s = b / r;
    }
    sub(t, t) = r;
    for (int i = t + 1; i < m; ++i) {
      const double x = sub(i, t), y = full(i + 1, t + 1);
      sub(i, t) = c * x + s * y;
      sub(i, t + 1) = c * y - s * x;
    }
  }
}

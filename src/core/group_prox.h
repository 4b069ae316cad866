// The pair-group kernel shared by the second-order and coordinate-descent
// solvers: for one group of K coefficients,
//
//   minimise  sum_k a_k/2 (z_k - c_k)^2 + lambda ||z||_2,   a_k > 0.
//
// z = 0 when ||a o c|| <= lambda. Otherwise z_k = a_k c_k t / (a_k t + lambda)
// with t = ||z|| the root of
//
//   f(t) = sum_k (a_k c_k / (a_k t + lambda))^2 - 1,
//
// which is convex and decreasing on t >= 0. Newton's method started left of
// the root stays left of it and rises monotonically, so it needs no bracket.
// The start t0 = (||a o c|| - lambda) / max_k a_k has f(t0) >= 0, and is the
// root itself when all a_k are equal (at K = 1: the soft-threshold).
#ifndef TOLVEX_CORE_GROUP_PROX_H
#define TOLVEX_CORE_GROUP_PROX_H

#include <cmath>

namespace tolvex {

// Writes the minimiser to z[0..K-1] and returns its norm t. `a` and `c` may
// not alias `z`.
inline double group_prox(const double *a, const double *c, int K,
                         double lambda, double *z) {
  double norm2 = 0.0, a_max = 0.0;
  for (int k = 0; k < K; ++k) {
    const double ac = a[k] * c[k];
    norm2 += ac * ac;
    if (a[k] > a_max) a_max = a[k];
  }
  const double norm = std::sqrt(norm2);
  if (!(norm > lambda)) {
    for (int k = 0; k < K; ++k) z[k] = 0.0;
    return 0.0;
  }
  if (lambda == 0.0) {
    double t2 = 0.0;
    for (int k = 0; k < K; ++k) {
      z[k] = c[k];
      t2 += c[k] * c[k];
    }
    return std::sqrt(t2);
  }
  double t = (norm - lambda) / a_max;
  for (int step = 0; step < 100; ++step) {
    // f(t) and f'(t) = -2 sum_k a_k (a_k c_k)^2 / (a_k t + lambda)^3.
    double f = -1.0, df = 0.0;
    for (int k = 0; k < K; ++k) {
      const double q = a[k] * c[k] / (a[k] * t + lambda);
      f += q * q;
      df -= 2.0 * a[k] * q * q / (a[k] * t + lambda);
    }
    if (!(f > 0.0) || !(df < 0.0)) break;
    const double next = t - f / df;
    if (!(next > t)) break;
    const bool settled = next - t <= 4e-16 * next;
    t = next;
    if (settled) break;
  }
  for (int k = 0; k < K; ++k) z[k] = a[k] * c[k] * t / (a[k] * t + lambda);
  return t;
}

}  // namespace tolvex

#endif

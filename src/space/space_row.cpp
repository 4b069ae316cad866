// The method-2 row: three partial-correlation fits with two updates of the
// diagonal terms between them, each fit starting where the last one stopped.
#include <cstddef>

#include "../host/buffer.h"
#include "space.h"

namespace tolvex {

int space_row(const double *S, double *Z, double *U, const int *n,
              const int *K, const double *lambda, const double *rho,
              const double *epsilon_abs, const double *epsilon_rel,
              const int *max_step) {
  using std::ptrdiff_t;
  const int order = *n, count = *K;
  const ptrdiff_t nn = static_cast<ptrdiff_t>(order) * order;
  // The diagonal terms start at 1/S_k(a,a), the value the update gives a
  // variable without edges: the first fit then sees the correlation matrices
  // and is in the same units as the later ones, so no fit depends on the
  // scale of a variable. They live for this block only.
  Buffer<double> d(static_cast<ptrdiff_t>(order) * count);
  for (int k = 0; k < count; ++k)
    for (int a = 0; a < order; ++a)
      d[static_cast<ptrdiff_t>(k) * order + a] =
          1.0 / S[k * nn + static_cast<ptrdiff_t>(a) * order + a];
  int iterations = space_rho(S, d.get(), Z, U, n, K, lambda, rho, epsilon_abs,
                             epsilon_rel, max_step);
  space_d(S, d.get(), Z, n, K);
  iterations += space_rho(S, d.get(), Z, U, n, K, lambda, rho, epsilon_abs,
                          epsilon_rel, max_step);
  space_d(S, d.get(), Z, n, K);
  iterations += space_rho(S, d.get(), Z, U, n, K, lambda, rho, epsilon_abs,
                          epsilon_rel, max_step);
  return iterations;
}

}  // namespace tolvex

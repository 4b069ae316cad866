// The method-2 row: three partial-correlation fits with two updates of the
// diagonal terms between them, each fit starting where the last one stopped.
#include <cstddef>

#include "../host/arena.h"
#include "space.h"

namespace tolvex {

Info space_row(const double *S, double *Z, double *U, int n, int K,
               double lambda, const double *weights, const Settings &set,
               double *d_out, Arena *arena) {
  using std::ptrdiff_t;
  const int order = n, count = K;
  const ptrdiff_t nn = static_cast<ptrdiff_t>(order) * order;
  // The diagonal terms start at 1/S_k(a,a), the value the update gives a
  // variable without edges: the first fit then sees the correlation matrices
  // and is in the same units as the later ones, so no fit depends on the
  // scale of a variable. They live for this block only.
  Scratch<double> d(arena, static_cast<ptrdiff_t>(order) * count),
      work(arena, 2 * static_cast<ptrdiff_t>(order));
  for (int k = 0; k < count; ++k)
    for (int a = 0; a < order; ++a)
      d[static_cast<ptrdiff_t>(k) * order + a] =
          1.0 / S[k * nn + static_cast<ptrdiff_t>(a) * order + a];
  Info info = space_rho(S, d.get(), Z, U, n, K, lambda, weights, set, arena);
  // Each later fit starts from the rho the one before ended with.
  Settings next = set;
  for (int pass = 0; pass < 2; ++pass) {
    space_d(S, d.get(), Z, order, count, work.get());
    if (set.adaptive_rho && info.rho == info.rho) next.rho = info.rho;
    info.chain(space_rho(S, d.get(), Z, U, n, K, lambda, weights, next, arena));
  }
  if (d_out != nullptr)
    for (ptrdiff_t e = 0; e < static_cast<ptrdiff_t>(order) * count; ++e)
      d_out[e] = d[e];
  return info;
}

}  // namespace tolvex

// ADMM_lambda: a penalty path, walked from entry N-1 down to 0 on two working
// stacks carried from fit to fit, with an early stop once the graph of the
// first selected matrix has more than edge_fraction * p edges.
#include <cstddef>
#include <cstdio>

#include "../../include/tolvex.h"
#include "../host/buffer.h"
#include "../host/guard.h"
#include "block_fit.h"

namespace tolvex {
namespace drivers {

using std::ptrdiff_t;

int count_edges(const double *Z, int p) {
  int edges = 0;
  for (int c = 0; c < p; ++c)
    for (int r = c + 1; r < p; ++r)
      if (!(Z[r + static_cast<ptrdiff_t>(c) * p] == 0.0)) ++edges;
  return edges;
}

void path(const double *S, double *Z_out, const int *p_, const int *K_,
          const int *out_index, const int *out_count, const int *members,
          const int *boundaries, const int *block_count, const double *lambda,
          const int *lambda_count, const int *method,
          const double *edge_fraction, const double *rho,
          const double *epsilon_abs, const double *epsilon_rel,
          const int *max_step, FitStats *stats) {
  const int p = *p_, K = *K_, g = *out_count, N = *lambda_count;
  if (N <= 0) return;
  check_sizes(p, K);
  // The edge count reads matrix out_index[0] and the stop marker is the last
  // element of a block of g*p*p: with no selected matrix neither exists.
  if (g < 1) {
    char message[96];
    std::snprintf(message, sizeof message,
                  "out_count = %d, but a path needs at least 1", g);
    throw Error(message);
  }
  check_out_index(out_index, g, K);
  // Every entry's partition, at the boundary offsets the walk will use.
  {
    ptrdiff_t offset = 0;
    for (int l = N - 1; l >= 0; --l) {
      if (block_count[l] < 0) {
        char message[96];
        std::snprintf(message, sizeof message,
                      "block_count[%d] = %d is negative", l, block_count[l]);
        throw Error(message);
      }
      check_partition(Partition{members + static_cast<ptrdiff_t>(l) * p,
                                boundaries + offset, block_count[l], l},
                      p);
      offset += block_count[l] + 1;
    }
  }

  const ptrdiff_t pp = static_cast<ptrdiff_t>(p) * p;
  const ptrdiff_t out_block = pp * g;
  Buffer<double> Z(pp * K), U(pp * K);
  for (ptrdiff_t e = 0; e < pp * K; ++e) {
    Z[e] = 0.0;
    U[e] = 0.0;
  }
  int edges = 0;
  ptrdiff_t offset = 0;
  for (int l = N - 1; l >= 0; --l) {
    if (static_cast<double>(edges) > *edge_fraction * static_cast<double>(p)) {
      Z_out[(l + 1) * out_block - 1] = -1.0;
      continue;
    }
    const SolverArgs args{K_, lambda + l, method, rho + l, epsilon_abs,
                          epsilon_rel, max_step};
    const Partition part{members + static_cast<ptrdiff_t>(l) * p,
                         boundaries + offset, block_count[l], l};
    fit_partition(S, Z.get(), U.get(), p, part, args, stats);
    edges = count_edges(Z.get() + out_index[0] * pp, p);
    double *out = Z_out + l * out_block;
    for (int j = 0; j < g; ++j) {
      const double *src = Z.get() + out_index[j] * pp;
      double *dst = out + j * pp;
      for (ptrdiff_t e = 0; e < pp; ++e) dst[e] = src[e];
    }
    offset += block_count[l] + 1;
  }
}

}  // namespace drivers
}  // namespace tolvex

extern "C" void ADMM_lambda(const double *S, double *Z_out, const int *p,
                            const int *K, const int *out_index,
                            const int *out_count, const int *members,
                            const int *boundaries, const int *block_count,
                            const double *lambda, const int *lambda_count,
                            const int *method, const double *edge_fraction,
                            const double *rho, const double *epsilon_abs,
                            const double *epsilon_rel, const int *max_step) {
  tolvex::guarded("ADMM_lambda", [&] {
    tolvex::drivers::path(S, Z_out, p, K, out_index, out_count, members,
                          boundaries, block_count, lambda, lambda_count,
                          method, edge_fraction, rho, epsilon_abs, epsilon_rel,
                          max_step, nullptr);
  });
}

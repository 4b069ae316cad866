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

namespace {

// label[i] := the block of variable i in `part`, -1 for a variable in none.
void label_blocks(const Partition &part, int p, int *label) {
  for (int i = 0; i < p; ++i) label[i] = -1;
  for (int b = 0; b < part.block_count; ++b)
    for (int t = part.boundaries[b]; t < part.boundaries[b + 1]; ++t)
      label[part.members[t]] = b;
}

// An off-diagonal pair belongs to the entry's fit only when both variables
// lie in one block of its partition. Between blocks the working stacks may
// still hold what an earlier entry with another partition fitted there; the
// fit of this entry is zero at those pairs.
bool in_one_block(const int *label, int r, int c) {
  return label[r] >= 0 && label[r] == label[c];
}

int count_block_edges(const double *Z, int p, const int *label) {
  int edges = 0;
  for (int c = 0; c < p; ++c)
    for (int r = c + 1; r < p; ++r)
      if (in_one_block(label, r, c) &&
          !(Z[r + static_cast<ptrdiff_t>(c) * p] == 0.0))
        ++edges;
  return edges;
}

void copy_block_entries(const double *Z, double *out, int p,
                        const int *label) {
  for (int c = 0; c < p; ++c)
    for (int r = 0; r < p; ++r) {
      const ptrdiff_t e = r + static_cast<ptrdiff_t>(c) * p;
      out[e] = (r == c || in_one_block(label, r, c)) ? Z[e] : 0.0;
    }
}

}  // namespace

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
  Buffer<int> label(p);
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
    label_blocks(part, p, label.get());
    edges = count_block_edges(Z.get() + out_index[0] * pp, p, label.get());
    double *out = Z_out + l * out_block;
    for (int j = 0; j < g; ++j)
      copy_block_entries(Z.get() + out_index[j] * pp, out + j * pp, p,
                         label.get());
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

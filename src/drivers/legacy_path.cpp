#include "legacy_path.h"

#include <cstdio>

#include "../host/buffer.h"
#include "../host/guard.h"

namespace tolvex {
namespace drivers {

using std::ptrdiff_t;

namespace {

// An off-diagonal pair belongs to a fit only when both variables lie in one
// block of its partition. Between blocks the working stacks of a path may
// still hold what an earlier entry with another partition fitted there; the
// fit of the entry is zero at those pairs.
bool in_one_block(const int *label, int r, int c) {
  return label[r] >= 0 && label[r] == label[c];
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

void fit_path(const Problem &prob, const PathSpec &path, const Settings &set,
              double *Z_out, FitStats *stats) {
  const int p = prob.p, K = prob.K, g = path.out_count, N = path.count;
  if (N <= 0) return;
  check_sizes(p, K);
  // The edge count reads matrix out_index[0] and the stop marker is the last
  // element of a block of g*p*p: with no selected matrix neither exists.
  if (g < 1) throw_error("out_count = %d, but a path needs at least 1", g);
  check_out_index(path.out_index, g, K);
  // Every entry's partition, at the boundary offsets the walk will use.
  {
    ptrdiff_t offset = 0;
    for (int l = N - 1; l >= 0; --l) {
      if (path.block_count[l] < 0)
        throw_error("block_count[%d] = %d is negative", l, path.block_count[l]);
      check_partition(Partition{path.members + static_cast<ptrdiff_t>(l) * p,
                                path.boundaries + offset, path.block_count[l],
                                l},
                      p);
      offset += path.block_count[l] + 1;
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
    if (static_cast<double>(edges) > path.edge_fraction * static_cast<double>(p)) {
      Z_out[(l + 1) * out_block - 1] = -1.0;
      continue;
    }
    host::check_interrupt();
    Problem entry = prob;
    entry.lambda = path.lambda[l];
    Settings entry_set = set;
    entry_set.rho = path.rho[l];
    const Partition part{path.members + static_cast<ptrdiff_t>(l) * p,
                         path.boundaries + offset, path.block_count[l], l};
    fit_partition(entry, Z.get(), U.get(), part, entry_set, stats);
    label_blocks(part, p, label.get());
    edges = count_block_edges(Z.get() + path.out_index[0] * pp, p, label.get());
    double *out = Z_out + l * out_block;
    for (int j = 0; j < g; ++j)
      copy_block_entries(Z.get() + path.out_index[j] * pp, out + j * pp, p,
                         label.get());
    offset += path.block_count[l] + 1;
  }
}

}  // namespace drivers
}  // namespace tolvex

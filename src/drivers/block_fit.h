// Shared pieces of the drivers: checks of the caller's indices, the block fit
// (gather a block's sub-stacks, run the method's row, hand back the result)
// and the warm-started fit of a whole partition.
#ifndef TOLVEX_DRIVERS_BLOCK_FIT_H
#define TOLVEX_DRIVERS_BLOCK_FIT_H

#include <cstddef>

#include "../host/buffer.h"

namespace tolvex {
namespace drivers {

// The solver scalars, by the addresses the driver received.
struct SolverArgs {
  const int *K;
  const double *lambda;
  const int *method;
  const double *rho;
  const double *epsilon_abs;
  const double *epsilon_rel;
  const int *max_step;
};

// Iterations summed over every solver call of a driver (benchmarks, tests).
struct FitStats {
  long long iterations = 0;
};

// A partition as the caller passed it; `entry` >= 0 names a path entry in
// error messages.
struct Partition {
  const int *members;
  const int *boundaries;
  int block_count;
  int entry = -1;
};

// Throw tolvex::Error naming the argument and the bad value. They run before
// a driver writes anything, so a bad index never becomes a stray write.
void check_sizes(int p, int K);
void check_out_index(const int *out_index, int out_count, int K);
void check_partition(const Partition &part, int p);

// Sub-stack of n members of a stack of K matrices of order p.
void gather(const double *full, double *sub, const int *members, int n, int p,
            int K);
// Writes one n x n matrix back to the member positions of one p x p matrix.
void scatter_matrix(const double *sub, double *full, const int *members, int n,
                    int p);

// The block fit: owns the S, Z and U sub-stacks of one block of n >= 2.
class BlockFit {
 public:
  BlockFit(int n, int K);
  // Z and U start at zero.
  void start_cold(const double *S, const int *members, int p);
  // Z and U are gathered from the caller's stacks.
  void start_warm(const double *S, const double *Z, const double *U,
                  const int *members, int p);
  // Runs the row of the dispatch table for *args.method.
  void solve(const SolverArgs &args, FitStats *stats);

  const double *Z(int k) const { return Z_.get() + k * nn_; }
  const double *U(int k) const { return U_.get() + k * nn_; }

 private:
  int n_, K_;
  std::ptrdiff_t nn_;
  Buffer<double> S_, Z_, U_;
};

// Visits the blocks in order: on_single(i) for a one-member block {i},
// on_block(members, n) for a block of n >= 2; empty blocks are skipped.
template <class Single, class Multi>
void for_each_block(const Partition &part, Single &&on_single,
                    Multi &&on_block) {
  for (int b = 0; b < part.block_count; ++b) {
    const int n = part.boundaries[b + 1] - part.boundaries[b];
    const int *m = part.members + part.boundaries[b];
    if (n == 1)
      on_single(m[0]);
    else if (n > 1)
      on_block(m, n);
  }
}

// Every block of a partition, warm-started from Z and U, both written back
// for all K matrices. Assumes the checks above have passed.
void fit_partition(const double *S, double *Z, double *U, int p,
                   const Partition &part, const SolverArgs &args,
                   FitStats *stats);

// Entries strictly below the diagonal of one p x p matrix that are not
// == 0.0: a NaN counts as an edge, -0.0 does not.
int count_edges(const double *Z, int p);

// ADMM_simple, ADMM_cluster and ADMM_lambda without the error boundary.
void simple(const double *S, double *Z_out, const int *p, const int *K,
            const int *out_index, const int *out_count, const int *members,
            const int *boundaries, const int *block_count,
            const double *lambda, const int *method, const double *rho,
            const double *epsilon_abs, const double *epsilon_rel,
            const int *max_step, FitStats *stats);
void cluster(const double *S, double *Z, double *U, const int *p, const int *K,
             const int *members, const int *boundaries, const int *block_count,
             const double *lambda, const int *method, const double *rho,
             const double *epsilon_abs, const double *epsilon_rel,
             const int *max_step, FitStats *stats);
void path(const double *S, double *Z_out, const int *p, const int *K,
          const int *out_index, const int *out_count, const int *members,
          const int *boundaries, const int *block_count, const double *lambda,
          const int *lambda_count, const int *method,
          const double *edge_fraction, const double *rho,
          const double *epsilon_abs, const double *epsilon_rel,
          const int *max_step, FitStats *stats);

}  // namespace drivers
}  // namespace tolvex

#endif

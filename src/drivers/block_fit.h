// The typed core API of the drivers: checks of the caller's indices, the
// block fit (gather a block's sub-stacks, run the method's row, hand back the
// result), and the two fits built on it: every block from a cold start and
// every block warm-started from the caller's Z and U. The penalty step of
// the R layer (penalty_step.h) and the .C routines (c_routines.cpp, with the
// legacy path walk of ADMM_lambda in legacy_path.h) are built on these.
#ifndef TOLVEX_DRIVERS_BLOCK_FIT_H
#define TOLVEX_DRIVERS_BLOCK_FIT_H

#include <cstddef>
#include <memory>
#include <vector>

#include "../core/types.h"
#include "../host/arena.h"
#include "../host/buffer.h"
#include "../host/guard.h"

namespace tolvex {
namespace drivers {

// A partition as the caller passed it; `entry` >= 0 names a path entry in
// error messages.
struct Partition {
  const int *members;
  const int *boundaries;
  int block_count;
  int entry = -1;
};

// The Info of the fit of block `block` (of `size` >= 2 members).
struct BlockRecord {
  int block;
  int size;
  Info info;
};

// What a fit reports besides its estimates; every part is optional.
struct FitStats {
  long long iterations = 0;              // summed over every solver run
  std::vector<BlockRecord> *records = nullptr;
  // Method 2: the diagonal terms of each block's last fit land at
  // d[k*p + member] (p*K doubles).
  double *d = nullptr;
  // Adaptive rho along a path: rho[i] is the rho that the last block of
  // variable i ended with (NaN for none yet); a block starts from the
  // geometric mean of its members' values and leaves its own there.
  double *rho = nullptr;
};

// A variable of the caller's problem that fails (matrix and variable are
// 0-based indices of the full problem).
class VariableError : public Error {
 public:
  VariableError(const char *message, int matrix, int variable)
      : Error(message), matrix(matrix), variable(variable) {}
  int matrix, variable;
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

// Under Solver::automatic every "ggl" block goes to the Newton solver.
// Measured on the stock paths (README), Newton with conjugate gradients was
// as fast as ADMM or faster over each path on both BLAS libraries, and no
// predictor known before the fit (S's density above lambda, the block's
// size) singled out the few penalties where ADMM won.
bool use_newton(const Settings &set);

// The block fit: holds the S, Z and U sub-stacks of one block of n >= 2.
// With an arena (kept by a caller that fits many blocks) the sub-stacks and
// every buffer of the solver are carved from it and given back when the
// fit ends; without one, each is its own heap block.
class BlockFit {
 public:
  BlockFit(int n, int K, Arena *arena = nullptr);
  // Z and U start at zero.
  void start_cold(const double *S, const int *members, int p);
  // Z and U are gathered from the caller's stacks.
  void start_warm(const double *S, const double *Z, const double *U,
                  const int *members, int p);
  // Runs the row of the dispatch table for prob.method (prob.S and prob.p
  // are not read: the sub-stack is). A factorisation that fails becomes a
  // VariableError that names the caller's variable.
  Info solve(const Problem &prob, const Settings &set, const int *members,
             double *d = nullptr);

  const double *Z(int k) const { return Z_.get() + k * nn_; }
  const double *U(int k) const { return U_.get() + k * nn_; }
  double *U_mutable(int k) { return U_.get() + k * nn_; }

  // Under the automatic choice, the density of a warm start (edges over
  // pairs) above which a regression method goes to ADMM rather than to
  // coordinate descent: on the stock returns, 100 stocks under "space",
  // descent was faster up to 18% and ADMM from 22% on.
  static constexpr double kDenseStart = 0.2;

 private:
  bool dense_start(int method) const;

  // First, so that it rewinds after the sub-stacks are gone.
  Arena::Frame frame_;
  Arena *arena_;
  int n_, K_;
  std::ptrdiff_t nn_;
  Scratch<double> S_, Z_, U_;
};

// Adaptive rho warm along a path: the block starts from the geometric mean
// of the rho its members' last blocks ended with (rho_memory, NaN for none),
// and the scaled dual of each column is carried over to that rho.
void warm_rho(BlockFit &fit, const double *rho_memory, const int *m, int n,
              int K, Settings &set);

// Visits the blocks in order: on_single(i) for a one-member block {i},
// on_block(members, n, b) for a block of n >= 2; empty blocks are skipped.
template <class Single, class Multi>
void for_each_block(const Partition &part, Single &&on_single,
                    Multi &&on_block) {
  for (int b = 0; b < part.block_count; ++b) {
    const int n = part.boundaries[b + 1] - part.boundaries[b];
    const int *m = part.members + part.boundaries[b];
    if (n == 1)
      on_single(m[0]);
    else if (n > 1)
      on_block(m, n, b);
  }
}

// Every block of a partition from a cold start; the fitted matrices
// out_index[0..out_count-1] go to Z_out (entries of variables outside every
// block are not written). Checks the partition and indices first.
void fit_cold(const Problem &prob, const Partition &part,
              const int *out_index, int out_count, const Settings &set,
              double *Z_out, FitStats *stats);

// Every block of a partition, warm-started from Z and U, both written back
// for all K matrices. Assumes the checks above have passed.
void fit_partition(const Problem &prob, double *Z, double *U,
                   const Partition &part, const Settings &set,
                   FitStats *stats);

// Entries strictly below the diagonal of one p x p matrix that are not
// == 0.0: a NaN counts as an edge, -0.0 does not.
int count_edges(const double *Z, int p);

// label[i] := the block of variable i in `part`, -1 for a variable in none.
void label_blocks(const Partition &part, int p, int *label);

// The same count over the pairs that lie in one block of the labelling.
int count_block_edges(const double *Z, int p, const int *label);

}  // namespace drivers
}  // namespace tolvex

#endif

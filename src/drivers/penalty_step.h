// One penalty of the R layer, start to finish: the fit of a partition warm
// from the working stacks, the check of the optimality conditions at every
// pair (the certificate), the merge of blocks joined by violated pairs and
// the warm refit of the merged blocks, and the refinement at tighter
// tolerances of every block whose fit is not certified (or, under "ggl",
// not positive definite).
#ifndef TOLVEX_DRIVERS_PENALTY_STEP_H
#define TOLVEX_DRIVERS_PENALTY_STEP_H

#include <cstddef>
#include <limits>
#include <vector>

#include "../core/types.h"
#include "../host/buffer.h"
#include "block_fit.h"

namespace tolvex {
namespace drivers {

// Throws tolvex::Error for a method code that names no solver.
void check_method(int method);

// Throws tolvex::Error unless the boundaries run from 0 to p without going
// back and the members are a permutation of 0..p-1; `seen` is p ints of
// scratch.
void check_covering_partition(const Partition &part, int p, int *seen);

struct StepOptions {
  // The caller's partition: checked once, never merged.
  bool fixed_blocks = false;
  // Check the optimality conditions and refine where they fail. Off, only
  // the screening check of "pseudo" and "space" and the positive
  // definiteness of "ggl" run, as they must for a valid estimate.
  bool certify = true;
  // Merge the screening blocks of "pseudo" and "space" joined by violated
  // pairs; off (to measure what the merges cost) the screening partition
  // is taken as it is.
  bool merge = true;
  // A between-block gradient norm above threshold * (1 + merge_tol) joins
  // its blocks.
  double merge_tol = 1e-3;
  // The largest violation, relative to the pair threshold, a certified fit
  // may have.
  double certificate_tol = 0.2;
  // Refits at tolerances divided by 10 each time.
  int max_refinements = 3;
};

// The Info of one block fit; `round` counts the fits of the penalty from 1.
struct StepRecord {
  int block;
  int size;
  int round;
  Info info;
};

struct Screening {
  int rounds = 1;
  int merged_pairs = 0;
  int violated = 0;  // between-block pairs still violated at the end
  // The largest ratio of gradient norm to threshold among them.
  double worst = std::numeric_limits<double>::quiet_NaN();
};

struct StepResult {
  std::vector<int> members, boundaries;  // the final partition
  std::vector<StepRecord> records;
  Screening screening;
  int refinements = 0;
  int positive_definite = -1;  // "ggl": 1 or 0; -1 for the other methods
  // Largest violation of the optimality conditions relative to the pair
  // threshold, over every pair; inside the
  // blocks only for `kkt_blocks`. NaN when not certified.
  double kkt = std::numeric_limits<double>::quiet_NaN();
  double kkt_blocks = std::numeric_limits<double>::quiet_NaN();
  bool certified = false;
  std::vector<double> d;  // p x K, method 2
};

// The scratch of penalty steps of order p, obtained once and kept by the
// caller for a whole path: the checks' three p x p matrices and, grown to the
// largest block fit seen, the arena of the block fits (their sub-stacks,
// diagonal terms and every solver buffer).
struct StepWorkspace {
  explicit StepWorkspace(int p)
      : p(p), norms(static_cast<std::ptrdiff_t>(p) * p),
        pairs(static_cast<std::ptrdiff_t>(p) * p),
        work(static_cast<std::ptrdiff_t>(p) * p), block_bad(p), parent(p),
        comp(p), comp_members(p), comp_start(p + 1), fill(p) {}
  int p;
  // Upper triangles: the group norm of the fit at each pair, and the
  // squared norm of what the optimality conditions leave at it.
  Buffer<double> norms;
  Buffer<double> pairs;
  Buffer<double> work;       // one p x p gradient, or one block's inverse
  Buffer<double> block_bad;  // largest violation inside each block
  Buffer<int> parent;        // union-find over blocks or variables
  // The connected components of a "ggl" fit: the component of each
  // variable, the variables by component and where each one starts.
  Buffer<int> comp, comp_members, comp_start, fill;
  Arena blocks;
};

// Fits one penalty. Z and U (p*p*K) are the working stacks, warm on entry
// and left at the fit; rho_memory (p values, may be null) carries adaptive
// rho between calls; `ws` (null for scratch of this call alone) is reused
// from call to call. Checks the method and the partition first.
void penalty_step(const Problem &prob, const Partition &part,
                  const Settings &set, const StepOptions &opt, double *Z,
                  double *U, double *rho_memory, StepResult &out,
                  StepWorkspace *ws = nullptr);

// The pair threshold of a method: the weight of a pair's group in the
// penalty, times lambda.
double pair_threshold(int method, double lambda);

}  // namespace drivers
}  // namespace tolvex

#endif

// The penalty path walk of the .C routine ADMM_lambda, kept for it alone:
// the R layer walks a path one penalty step at a time (penalty_step.h).
#ifndef TOLVEX_DRIVERS_LEGACY_PATH_H
#define TOLVEX_DRIVERS_LEGACY_PATH_H

#include "../core/types.h"
#include "block_fit.h"

namespace tolvex {
namespace drivers {

// A penalty path: entry l has its own penalty, rho and partition (members at
// members + l*p, boundary lists concatenated in walk order, from entry N-1
// down to 0). prob.lambda is not read.
struct PathSpec {
  const double *lambda;
  const double *rho;
  int count;
  const int *members;
  const int *boundaries;
  const int *block_count;
  double edge_fraction;
  const int *out_index;
  int out_count;
};

// Walks the path warm-started on two working stacks; output block l of Z_out
// holds the selected matrices of entry l, with zeros between its blocks, or
// -1.0 in its last element once the early stop has cut it.
void fit_path(const Problem &prob, const PathSpec &path, const Settings &set,
              double *Z_out, FitStats *stats);

}  // namespace drivers
}  // namespace tolvex

#endif

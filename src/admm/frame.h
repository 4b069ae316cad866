// The over-relaxed, scaled-form ADMM loop shared by the three solvers.
//
// A solver supplies its X-step (which also forms the relaxed sum
// V = U + 1.5 X - 0.5 Z in place in U), its group shrink factors, its Z- and
// U-update with the dual sums, its primal sums and its finishing step. The
// loop, the stopping rule and the step-limit warning live here, once.
#ifndef TOLVEX_ADMM_FRAME_H
#define TOLVEX_ADMM_FRAME_H

#include <cmath>

#include "../host/host.h"

namespace tolvex {
namespace admm {

struct Tolerances {
  double lambda;
  double rho;
  double epsilon_abs;
  double epsilon_rel;
};

// Sums of one Z/U-update. `dz` is what goes under the square root of the dual
// residual (a solver that halves its diagonal terms has already doubled it);
// `u` is the sum of the new U squared, doubled by the frame.
struct DualSums {
  double dz;
  double u;
};

// Sums of the primal test. `x` and `z` are the sums of X and of the new Z
// squared (doubled by the frame); `xz` is what goes under the square root of
// the primal residual.
struct PrimalSums {
  double x;
  double z;
  double xz;
};

// Shrink factor of a group with sum of squares `sumsq`:
// f = 1 - threshold / (sqrt(sumsq) * rho), in that order. A group whose
// relaxed sums are all zero stays zero: with threshold 0 the formula would
// give 0/0, so that case is pinned to f = 0.
inline double shrink_factor(double sumsq, double threshold, double rho) {
  if (sumsq == 0.0 && threshold == 0.0) return 0.0;
  return 1.0 - threshold / (std::sqrt(sumsq) * rho);
}

// Runs the loop and the finishing step; returns the number of iterations run.
// `max_step` is read again for the warning, as the caller passed it.
template <class Solver>
int run(Solver &solver, int K, int p, const Tolerances &t,
        const int *max_step) {
  int steps_left = *max_step;
  double primal_gap = 1.0;
  // K*p as a 32-bit product: the absolute terms scale with sqrt(K*p).
  const double sqrt_kp = std::sqrt(static_cast<double>(K * p));
  int iterations = 0;
  while (steps_left > 0) {
    solver.x_step();
    solver.shrink();
    const DualSums d = solver.update_z_u();
    ++iterations;
    const double r_d = std::sqrt(d.dz) * t.rho;
    const double e_d =
        std::sqrt(d.u + d.u) * (t.epsilon_rel * t.rho) + sqrt_kp * t.epsilon_abs;
    const double dual_gap = r_d - e_d;
    if (dual_gap < 0.0) {
      const PrimalSums s = solver.primal_sums();
      const double r_p = std::sqrt(s.xz);
      const double m = s.x > s.z ? s.x + s.x : s.z + s.z;
      const double e_p = std::sqrt(m) * t.epsilon_rel + t.epsilon_abs * sqrt_kp;
      primal_gap = r_p - e_p;
    }
    --steps_left;
    // A NaN gap is not > 0, so it does not keep the loop running.
    if (!(dual_gap > 0.0 || primal_gap > 0.0)) break;
  }
  if (steps_left == 0) host::warn_step_limit(*max_step);
  solver.finish();
  return iterations;
}

}  // namespace admm
}  // namespace tolvex

#endif

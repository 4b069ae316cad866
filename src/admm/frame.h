// The over-relaxed, scaled-form ADMM loop shared by the three solvers.
//
// A solver supplies its X-step (which also forms the relaxed sum
// V = U + 1.5 X - 0.5 Z in place in U), its group shrink factors, its Z- and
// U-update with the dual sums, its primal sums, its finishing step, and
// set_rho (rescale U, refactorise where the X-step depends on rho). The
// loop, the stopping rule, the adaptive rho rule, the interrupt check and
// the step-limit warning live here, once.
#ifndef TOLVEX_ADMM_FRAME_H
#define TOLVEX_ADMM_FRAME_H

#include <cmath>

#include "../core/types.h"
#include "../host/host.h"

namespace tolvex {
namespace admm {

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

// The factor by which the adaptive rule would move rho: the square root of
// the ratio of the normalised residuals r_p / ||X or Z|| and
// r_d / (rho ||U||), as OSQP does. 1 where either is undefined.
inline double rho_factor(double r_p, double norm_xz, double r_d, double rho,
                         double norm_u) {
  const double primal = r_p / norm_xz, dual = r_d / (rho * norm_u);
  const double f = std::sqrt(primal / dual);
  return std::isfinite(f) && f > 0.0 ? f : 1.0;
}

// The factor of a solver that balances each residual against its own
// tolerance instead, clamped to [1/5, 5]. Where the absolute term dominates
// a tolerance (small-scale data), the relative residuals can look balanced
// while one test alone keeps the loop running; this rule then still moves
// rho towards the test that binds.
inline double tolerance_factor(double r_p, double e_p, double r_d, double e_d) {
  const double f = rho_factor(r_p, e_p, r_d, 1.0, e_d);
  return f < 0.2 ? 0.2 : (f > 5.0 ? 5.0 : f);
}

// Runs the loop and the finishing step. Every solver follows OSQP's rule; a
// solver whose rho changes are free (no refactorisation) declares
// kBalancesTolerances and, where OSQP's rule sees balanced residuals,
// still moves rho by the tolerance rule. The tolerance rule alone settles
// on returns-like data at tight tolerances on a rho that balances the two
// tests but converges slowly (twice the iterations of rho = (mean
// variance)^2 on a 12-penalty path of 80 stocks, K = 6); OSQP's rule first
// brings the residuals into proportion.
template <class Solver>
Info run(Solver &solver, int K, int p, const Settings &set) {
  Info info;
  double rho = set.rho;
  int steps_left = set.max_step;
  double primal_gap = 1.0;
  // K*p as a 32-bit product: the absolute terms scale with sqrt(K*p).
  const double sqrt_kp = std::sqrt(static_cast<double>(K * p));
  bool converged = false;
  while (steps_left > 0) {
    host::check_interrupt();
    solver.x_step();
    solver.shrink();
    const DualSums d = solver.update_z_u();
    ++info.iterations;
    const double r_d = std::sqrt(d.dz) * rho;
    const double e_d =
        std::sqrt(d.u + d.u) * (set.epsilon_rel * rho) + sqrt_kp * set.epsilon_abs;
    const double dual_gap = r_d - e_d;
    info.dual_residual = r_d;
    info.dual_tolerance = e_d;
    const bool check_rho = set.adaptive_rho &&
                           info.iterations % set.check_every == 0 &&
                           info.rho_changes < set.max_rho_changes;
    if (dual_gap < 0.0 || check_rho) {
      const PrimalSums s = solver.primal_sums();
      const double r_p = std::sqrt(s.xz);
      const double m = s.x > s.z ? s.x + s.x : s.z + s.z;
      const double e_p = std::sqrt(m) * set.epsilon_rel + set.epsilon_abs * sqrt_kp;
      // The stopping rule reads the primal test only after a passed dual
      // test, as it does with a fixed rho.
      if (dual_gap < 0.0) {
        primal_gap = r_p - e_p;
        info.primal_residual = r_p;
        info.primal_tolerance = e_p;
      }
      if (check_rho && (dual_gap > 0.0 || primal_gap > 0.0)) {
        double f = rho_factor(r_p, std::sqrt(m), r_d, rho, std::sqrt(d.u + d.u));
        if (Solver::kBalancesTolerances && !(f > 2.0 || f < 0.5))
          f = tolerance_factor(r_p, e_p, r_d, e_d);
        if (f > 2.0 || f < 0.5) {
          const double next = rho * f;
          solver.set_rho(rho, next);
          rho = next;
          ++info.rho_changes;
        }
      }
    }
    --steps_left;
    // A NaN gap is not > 0, so it does not keep the loop running.
    if (!(dual_gap > 0.0 || primal_gap > 0.0)) {
      converged = true;
      break;
    }
  }
  if (steps_left == 0 && set.warn_at_step_limit)
    host::warn_step_limit(set.max_step);
  info.rho = rho;
  if (converged)
    info.status = Status::converged;
  else if (set.max_step >= 0)
    info.status = Status::max_step;
  info.capped_runs = info.status == Status::max_step ? 1 : 0;
  solver.finish();
  return info;
}

}  // namespace admm
}  // namespace tolvex

#endif

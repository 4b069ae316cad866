// The value types of the numerical core: how an ADMM run is set up
// (Settings), what a block fit is asked to solve (Problem) and what it
// reports back (Info). The .C routines build them from their arguments; the
// .Call entry builds them from R objects.
#ifndef TOLVEX_CORE_TYPES_H
#define TOLVEX_CORE_TYPES_H

#include <limits>

namespace tolvex {

class Arena;  // host/arena.h: scratch kept by a caller across fits

// Over-relaxation: the relaxed sum is U + alpha X + (1 - alpha) Z.
constexpr double kRelaxation = 1.5;

// Which solver fits a block. `automatic` leaves the choice to the core,
// per block; the .C routines always run ADMM.
enum class Solver : int {
  admm = 0,
  newton = 1,              // second-order, group graphical lasso only
  coordinate_descent = 2,  // "pseudo" and "space" only
  automatic = 3,
};
// The names of the solvers, in the order of their codes; the R layer reads
// them from here.
constexpr int kSolverCount = 4;
inline constexpr const char *kSolverLabels[kSolverCount] = {"admm", "newton",
                                                            "cd", "auto"};

struct Settings {
  Solver solver = Solver::admm;
  double rho = 1.0;
  double epsilon_abs = 1e-5;
  double epsilon_rel = 1e-3;
  int max_step = 500;
  // Coordinate descent stops once a sweep changes no coefficient by more
  // than this fraction of the sweep's largest coefficient.
  double descent_tolerance = 1e-5;
  // The .C routines print one console line when a run reaches max_step; the
  // R layer reads the status from Info instead.
  bool warn_at_step_limit = true;
  // Adaptive rho: every `check_every` iterations rho moves to balance the
  // normalised primal and dual residuals, at most `max_rho_changes` times.
  bool adaptive_rho = false;
  int check_every = 5;
  int max_rho_changes = 50;
  // The absolute tolerance is taken in the units of the estimate (see the
  // penalty step), so that small numbers alone cannot meet it. Only the R
  // layer's calls set it; the .C routines keep the plain tolerance.
  bool scale_tolerances = false;
  // The Newton solver stops when its relative minimum-norm subgradient is
  // at most this; max_step caps its outer steps.
  double newton_tolerance = 1e-9;
  // The eigensolver of ADMM's "ggl" step: divide and conquer (dsyevd)
  // instead of relatively robust representations (dsyevr). Same
  // eigenpairs to rounding, not bit for bit; the .C routines keep dsyevr.
  bool divide_and_conquer = false;
};

enum class Status : int {
  converged = 0,
  max_step = 1,  // the iteration cap was reached first
  not_run = 2,   // no iteration was asked for (max_step < 0) or possible
};
// The names of the statuses, in the order of their codes; the R layer
// reads them from here.
constexpr int kStatusCount = 3;
inline constexpr const char *kStatusLabels[kStatusCount] = {
    "converged", "max_step", "not_run"};

// The methods, by the code of Problem::method: 0 the group graphical
// lasso, 1 the pseudo-likelihood group lasso, 2 SPACE. Any other code runs
// no solver in the .C routines and is an error everywhere else.
constexpr int kMethodCount = 3;
inline constexpr const char *kMethodLabels[kMethodCount] = {"ggl", "pseudo",
                                                            "space"};

// The most elements a stack of p x p x K may have: offsets into it, and
// the sizes R passes, are 32-bit ints.
constexpr double kMaxElements = 2147483647.0;

// What one solver run (or a block fit, which may chain several) reports.
struct Info {
  int iterations = 0;
  Status status = Status::not_run;
  int capped_runs = 0;  // solver runs that reached max_step
  double primal_residual = std::numeric_limits<double>::quiet_NaN();
  double dual_residual = std::numeric_limits<double>::quiet_NaN();
  double primal_tolerance = std::numeric_limits<double>::quiet_NaN();
  double dual_tolerance = std::numeric_limits<double>::quiet_NaN();
  double rho = std::numeric_limits<double>::quiet_NaN();  // at the end
  int rho_changes = 0;
  int factorisations = 0;
  // The solver of the run that gave the final iterate (set by the block
  // fit's dispatch).
  Solver solver = Solver::admm;

  // Folds in a later run of the same block fit: counts add up, the last
  // run's residuals and rho stand, and a capped run marks the whole fit.
  void chain(const Info &next) {
    iterations += next.iterations;
    capped_runs += next.capped_runs;
    rho_changes += next.rho_changes;
    factorisations += next.factorisations;
    if (capped_runs > 0)
      status = Status::max_step;
    else if (next.status != Status::not_run)
      status = next.status;
    primal_residual = next.primal_residual;
    dual_residual = next.dual_residual;
    primal_tolerance = next.primal_tolerance;
    dual_tolerance = next.dual_tolerance;
    rho = next.rho;
    solver = next.solver;
  }
};

// One penalised problem on a stack of K matrices of order p. `weights`
// (K positive values, or null for all 1) weigh the loss of each matrix.
struct Problem {
  const double *S = nullptr;
  int p = 0;
  int K = 0;
  int method = 0;
  double lambda = 0.0;
  const double *weights = nullptr;
};

// The settings of a .C routine, from the scalars it received by address (a
// path passes no single rho: it reads one per entry).
inline Settings c_settings(const double *rho, const double *epsilon_abs,
                           const double *epsilon_rel, const int *max_step) {
  Settings set;
  if (rho != nullptr) set.rho = *rho;
  set.epsilon_abs = *epsilon_abs;
  set.epsilon_rel = *epsilon_rel;
  set.max_step = *max_step;
  return set;
}

}  // namespace tolvex

#endif

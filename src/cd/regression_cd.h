// Coordinate descent for the two regression methods, one pair group at a
// time, with glmnet's active-set scheme: cycle the pairs that have been
// nonzero until the coefficients settle, then check the optimality
// conditions of every other pair; stop when the check lets no pair in. Each
// pair's update is tolvex::group_prox on the diagonal quadratic of its
// coefficients; its gradients are sums over the pairs that have been
// nonzero, so a sweep costs what the graph has, not the square of the block.
// A check costs one product S_k B_k per matrix, streamed by columns. The
// sweeps converge linearly, slowly on strongly correlated data; every few of
// them an Anderson extrapolation is tried, and the pairs a settled phase left
// at zero leave the lists before each check.
//
// Pairs enter at the checks only. A sequential strong rule (a check at the
// warm start, then every pair within 2 lambda - lambda_old of its penalty
// listed before the first sweep) made the stock paths about twice as slow:
// the pairs it lets in mostly stay zero, yet each one lengthens the
// gradient sums of its two variables in every later sweep, while the
// checks it saves are a few percent of a run.
#ifndef TOLVEX_CD_REGRESSION_CD_H
#define TOLVEX_CD_REGRESSION_CD_H

#include "../host/guard.h"
#include "../core/types.h"

namespace tolvex {
namespace cd {

// A variance of the block that is not positive and finite, where a pair's
// curvature would be zero: matrix `matrix`, variable `column` (0-based within
// the block).
class VarianceError : public Error {
 public:
  VarianceError(const char *message, int matrix, int column)
      : Error(message), matrix(matrix), column(column) {}
  int matrix, column;
};

// "pseudo" on one block of order n: Z (n x n x K, full layout, zero
// diagonal) holds the coefficients B_k, column j the regression of j, and is
// the warm start. U is not used and is set to zero, so that an ADMM run
// after this one starts from Z alone.
Info pseudo_cd(const double *S, double *Z, double *U, int n, int K,
               double lambda, const double *weights, const Settings &set,
               Arena *arena = nullptr);

// The method-2 row by coordinate descent: three partial-correlation fits
// alternated with two updates of the diagonal terms, as space_row does. Z is
// symmetric with a zero diagonal; `d` (n*K doubles, or null) receives the
// diagonal terms of the last fit, and `last_capped` (or null) whether the
// last fit reached max_step (the first two only set the diagonal terms).
Info space_cd_row(const double *S, double *Z, double *U, int n, int K,
                  double lambda, const double *weights, const Settings &set,
                  double *d, bool *last_capped = nullptr,
                  Arena *arena = nullptr);

}  // namespace cd
}  // namespace tolvex

#endif

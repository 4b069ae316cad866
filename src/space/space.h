#ifndef TOLVEX_SPACE_H
#define TOLVEX_SPACE_H

namespace tolvex {

// SPACE partial correlations for fixed d; the arguments of ADMM_SPACE_rho.
// Returns the number of ADMM iterations run.
int space_rho(const double *S, const double *d, double *Z, double *U,
              const int *p, const int *K, const double *lambda,
              const double *rho, const double *epsilon_abs,
              const double *epsilon_rel, const int *max_step);

// The diagonal update; the arguments of ADMM_SPACE_d.
void space_d(const double *S, double *d, const double *Z, const int *p,
             const int *K);

// The method-2 row of the dispatch table on one block's sub-stacks: three
// partial-correlation fits alternated with two diagonal updates. Returns the
// iterations of the three fits together.
int space_row(const double *S, double *Z, double *U, const int *n,
              const int *K, const double *lambda, const double *rho,
              const double *epsilon_abs, const double *epsilon_rel,
              const int *max_step);

}  // namespace tolvex

#endif

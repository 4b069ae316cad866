#ifndef TOLVEX_ADMM_LOCAL_GLASSO_H
#define TOLVEX_ADMM_LOCAL_GLASSO_H

namespace tolvex {

// Group graphical lasso on one block; the arguments of ADMM_local_glasso.
// Returns the number of ADMM iterations run. Throws on lack of memory.
int local_glasso(const double *S, double *Z, double *U, const int *p,
                 const int *K, const double *lambda, const double *rho,
                 const double *epsilon_abs, const double *epsilon_rel,
                 const int *max_step);

}  // namespace tolvex

#endif

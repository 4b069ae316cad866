#ifndef TOLVEX_PSEUDO_GLASSO_H
#define TOLVEX_PSEUDO_GLASSO_H

namespace tolvex {

// Pseudo-likelihood group lasso on one block; the arguments of
// ADMM_pseudo_glasso. Returns the number of ADMM iterations run. Throws
// tolvex::Error when some S_k + rho I cannot be factorised (before Z and U
// are touched) and std::bad_alloc on lack of memory.
int pseudo_glasso(double *S, double *Z, double *U, const int *p, const int *K,
                  const double *lambda, const double *rho,
                  const double *epsilon_abs, const double *epsilon_rel,
                  const int *max_step);

}  // namespace tolvex

#endif

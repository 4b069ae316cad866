#ifndef TOLVEX_PSEUDO_GLASSO_H
#define TOLVEX_PSEUDO_GLASSO_H

#include "../core/types.h"

namespace tolvex {

// Pseudo-likelihood group lasso on one block of order p. S is overwritten:
// its lower triangles receive the Cholesky factors of S_k + rho I. Throws
// admm::FactorisationError when some S_k + rho I cannot be factorised
// (before Z and U are touched), std::bad_alloc on lack of memory and
// Interrupted on an interrupt.
Info pseudo_glasso(double *S, double *Z, double *U, int p, int K,
                   double lambda, const double *weights, const Settings &set,
                   Arena *arena = nullptr);

}  // namespace tolvex

#endif

#ifndef TOLVEX_NEWTON_NEWTON_GLASSO_H
#define TOLVEX_NEWTON_NEWTON_GLASSO_H

#include "../core/types.h"

namespace tolvex {

// Group graphical lasso on one block of order p by a proximal Newton method
// (QUIC's scheme, with the pair-group kernel in place of the soft-threshold):
//
//   minimise sum_k w_k (trace(S_k X_k) - log det X_k)
//            + lambda sum_{i != j} ||(X_0(i,j), ..., X_{K-1}(i,j))||_2.
//
// Z holds the start on entry (used when every matrix of it is positive
// definite, otherwise the diagonal start X_k = diag(1 / S_k(i,i))) and the
// fit on exit, full and symmetric; every matrix it returns has passed a
// Cholesky factorisation. U, the scaled dual of ADMM, is set to its value
// at ADMM's fixed point for step set.rho, w_k (X_k^{-1} - S_k) / rho, so
// that ADMM can continue from the fit. Stops when
// the relative minimum-norm subgradient is at most set.newton_tolerance or
// after set.max_step Newton steps. Throws on lack of memory, on an
// interrupt, and admm::FactorisationError on a variance that is not
// positive and finite.
Info newton_glasso(const double *S, double *Z, double *U, int p, int K,
                   double lambda, const double *weights, const Settings &set,
                   Arena *arena = nullptr);

// The relative minimum-norm subgradient of the objective above at a full
// symmetric stack X with inverses W: the norm of the smallest element of the
// subdifferential over the norm of (w_k W_k)_k, both as Frobenius norms of
// full matrices.
double relative_subgradient(const double *S, const double *X, const double *W,
                            int p, int K, double lambda,
                            const double *weights);

}  // namespace tolvex

#endif

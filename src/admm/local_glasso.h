#ifndef TOLVEX_ADMM_LOCAL_GLASSO_H
#define TOLVEX_ADMM_LOCAL_GLASSO_H

#include "../core/types.h"

namespace tolvex {

// Group graphical lasso on one block of order p. Throws on lack of memory
// and on an interrupt.
Info local_glasso(const double *S, double *Z, double *U, int p, int K,
                  double lambda, const double *weights, const Settings &set,
                  Arena *arena = nullptr);

}  // namespace tolvex

#endif

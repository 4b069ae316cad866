#ifndef TOLVEX_SPACE_H
#define TOLVEX_SPACE_H

#include "../core/types.h"

namespace tolvex {

// SPACE partial correlations on one block of order p for fixed d.
Info space_rho(const double *S, const double *d, double *Z, double *U, int p,
               int K, double lambda, const double *weights,
               const Settings &set, Arena *arena = nullptr);

// The diagonal update; the arguments of ADMM_SPACE_d.
void space_d(const double *S, double *d, const double *Z, const int *p,
             const int *K);
// The same update with its two columns of scratch (2p doubles) from the
// caller.
void space_d(const double *S, double *d, const double *Z, int p, int K,
             double *work);

// The method-2 row of the dispatch table on one block's sub-stacks: three
// partial-correlation fits alternated with two diagonal updates. The Info
// chains the three fits. `d` (n*K doubles) receives the diagonal terms of
// the last fit; null when the caller does not want them.
Info space_row(const double *S, double *Z, double *U, int n, int K,
               double lambda, const double *weights, const Settings &set,
               double *d = nullptr, Arena *arena = nullptr);

}  // namespace tolvex

#endif

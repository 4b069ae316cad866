#ifndef TOLVEX_ADMM_EIGEN_CHOICE_H
#define TOLVEX_ADMM_EIGEN_CHOICE_H

namespace tolvex {
namespace admm {

// Times dsyevd against dsyevr (vectors wanted) on one fixed symmetric
// matrix of order n, best of `repeats`; writes both times in seconds.
void time_eigensolvers(int n, int repeats, double *dsyevr_seconds,
                       double *dsyevd_seconds);

// Whether divide and conquer is the faster eigensolver with the LAPACK
// this process has loaded: measured once (order 200, a few ms on a fast
// library) and remembered. Which one wins depends on the library: OpenBLAS
// has a fast dsyevd, the reference LAPACK a slightly faster dsyevr.
bool divide_and_conquer_is_faster();

// Whether the faster of the two took more than 6 ms at order 200 in that
// measurement: the reference LAPACK (about 11 ms here), not OpenBLAS
// (about 4 ms).
bool slow_eigensolver();

}  // namespace admm
}  // namespace tolvex

#endif

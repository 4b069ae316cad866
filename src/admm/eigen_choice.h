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

// The time of a plain triple loop (a product of order 120) compiled here,
// best of 3: the yardstick of the library's speed.
double plain_loop_seconds();

// Whether the faster of the two took more than kSlowEigensolver times the
// plain loop at order 200 in that measurement: the reference LAPACK, not
// OpenBLAS (25 against 4 at -O2 here; see bench/bench_eigen.cpp).
constexpr double kSlowEigensolver = 10.0;
bool slow_eigensolver();

}  // namespace admm
}  // namespace tolvex

#endif

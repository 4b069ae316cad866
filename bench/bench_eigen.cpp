// dsyevd against dsyevr at the orders of the stock blocks, on the LAPACK
// the program loads (run it with LD_LIBRARY_PATH pointing at OpenBLAS for
// that library's figures).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <vector>

#include "linalg.h"

namespace {

// Times dsyevd against dsyevr (vectors wanted) on one fixed symmetric
// matrix of order n, best of `repeats`; writes both times in seconds.
void time_eigensolvers(int n, int repeats, double *dsyevr_seconds,
                       double *dsyevd_seconds) {
  using Clock = std::chrono::steady_clock;
  const std::ptrdiff_t nn = static_cast<std::ptrdiff_t>(n) * n;
  // A correlation-like matrix with a spread spectrum, from a fixed stream.
  std::vector<double> M(nn);
  unsigned state = 12345u;
  for (int j = 0; j < n; ++j)
    for (int i = j; i < n; ++i) {
      state = state * 1103515245u + 12345u;
      const double v = (i == j) ? 1.0 + i : (state >> 8) * (1.0 / 16777216.0) - 0.5;
      M[i + static_cast<std::ptrdiff_t>(j) * n] = v;
      M[j + static_cast<std::ptrdiff_t>(i) * n] = v;
    }
  std::vector<double> A(nn), Q(nn), w(n);
  std::vector<int> isuppz(2 * static_cast<std::size_t>(n));
  int lwork_r = 26 * n, liwork_r = 10 * n;
  int lwork_d = 1 + 6 * n + 2 * n * n, liwork_d = 3 + 5 * n;
  std::vector<double> work(lwork_d > lwork_r ? lwork_d : lwork_r);
  std::vector<int> iwork(liwork_d > liwork_r ? liwork_d : liwork_r);
  const char jobz = 'V', range = 'A', uplo = 'L';
  const double vl = -1.0, vu = -1.0, abstol = 1e-6;
  const int il = -1, iu = -1;
  int found = 0, info = 0;
  double best_r = 1e300, best_d = 1e300;
  for (int r = 0; r < repeats; ++r) {
    A = M;
    Clock::time_point t0 = Clock::now();
    F77_CALL(dsyevr)(&jobz, &range, &uplo, &n, A.data(), &n, &vl, &vu, &il,
                     &iu, &abstol, &found, w.data(), Q.data(), &n,
                     isuppz.data(), work.data(), &lwork_r, iwork.data(),
                     &liwork_r, &info FCONE FCONE FCONE);
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (s < best_r) best_r = s;
    A = M;
    t0 = Clock::now();
    F77_CALL(dsyevd)(&jobz, &uplo, &n, A.data(), &n, w.data(), work.data(),
                     &lwork_d, iwork.data(), &liwork_d, &info FCONE FCONE);
    s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (s < best_d) best_d = s;
  }
  *dsyevr_seconds = best_r;
  *dsyevd_seconds = best_d;
}


double plain_loop_seconds() {
  using Clock = std::chrono::steady_clock;
  const int n = 120;
  std::vector<double> a(n * n), b(n * n), c(n * n, 0.0);
  for (int e = 0; e < n * n; ++e) {
    a[e] = 1.0 + e % 7;
    b[e] = 1.0 - e % 5;
  }
  double best = 1e300;
  for (int r = 0; r < 3; ++r) {
    const Clock::time_point t0 = Clock::now();
    for (int j = 0; j < n; ++j)
      for (int l = 0; l < n; ++l) {
        const double blj = b[l + j * n];
        for (int i = 0; i < n; ++i) c[i + j * n] += a[i + l * n] * blj;
      }
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (s < best) best = s;
  }
  // Keeps the loop from being optimised away.
  if (c[0] == 12345.678) best *= 1.0000001;
  return best;
}


void BM_Eigensolvers(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  double r = 0.0, d = 0.0, sum_r = 0.0, sum_d = 0.0;
  int runs = 0;
  for (auto _ : state) {
    time_eigensolvers(n, 1, &r, &d);
    sum_r += r;
    sum_d += d;
    ++runs;
  }
  state.counters["dsyevr_ms"] = 1e3 * sum_r / runs;
  state.counters["dsyevd_ms"] = 1e3 * sum_d / runs;
  state.counters["d_over_r"] = sum_d / sum_r;
  state.counters["over_plain"] =
      (sum_d < sum_r ? sum_d : sum_r) / runs / plain_loop_seconds();
}
BENCHMARK(BM_Eigensolvers)->Arg(100)->Arg(200)->Arg(452)->Unit(benchmark::kMillisecond);

}  // namespace

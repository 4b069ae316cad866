// dsyevd against dsyevr at the orders of the stock blocks, on the LAPACK
// the program loads (run it with LD_LIBRARY_PATH pointing at OpenBLAS for
// that library's figures).
#include <benchmark/benchmark.h>

#include "admm/eigen_choice.h"

namespace {

void BM_Eigensolvers(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  double r = 0.0, d = 0.0, sum_r = 0.0, sum_d = 0.0;
  int runs = 0;
  for (auto _ : state) {
    tolvex::admm::time_eigensolvers(n, 1, &r, &d);
    sum_r += r;
    sum_d += d;
    ++runs;
  }
  state.counters["dsyevr_ms"] = 1e3 * sum_r / runs;
  state.counters["dsyevd_ms"] = 1e3 * sum_d / runs;
  state.counters["d_over_r"] = sum_d / sum_r;
  state.counters["over_plain"] =
      (sum_d < sum_r ? sum_d : sum_r) / runs / tolvex::admm::plain_loop_seconds();
}
BENCHMARK(BM_Eigensolvers)->Arg(100)->Arg(200)->Arg(452)->Unit(benchmark::kMillisecond);

}  // namespace

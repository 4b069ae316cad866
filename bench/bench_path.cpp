// A penalty path of kEntries values on one block of n = 100 variables and
// K = 10 matrices: the warm-started path driver beside cold single-penalty
// fits at the same penalties, in the same run.
//
// The penalties are log-spaced from the largest group norm of S (an empty
// graph) down to kSmallest of it; the walk goes from entry kEntries - 1, the
// largest, down to entry 0. The edge limit is out of reach, so every entry is
// fitted by both.
//
// The argument is the relative tolerance as a power of ten (3: 1e-3, the
// usual one; 4: a tighter one). Manual time is the warm path; the counters
// give both times, both iteration totals and their ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "bench_support.h"
#include "drivers/block_fit.h"
#include "drivers/legacy_path.h"
#include "fixtures.h"
#include "host_double.h"

namespace {

using tolvex::bench::Clock;
using tolvex::bench::seconds_since;

constexpr int kVars = 100;
constexpr int kMatrices = 10;
constexpr int kEntries = 20;
constexpr double kSmallest = 0.1;

struct Path {
  int p = kVars, K = kMatrices, N = kEntries, method = 0, max_step = 1000;
  int out_count = 1, out_index = 0, one_block = 1;
  double edge_fraction = 1e9, eps_abs = 1e-5, eps_rel;
  std::vector<double> S, lambda, rho;
  std::vector<int> members, boundaries, block_count;

  explicit Path(double relative_tolerance)
      : eps_rel(relative_tolerance),
        S(tolvex::test::covariance_stack(kVars, kMatrices, 4242u)),
        lambda(kEntries), rho(kEntries, 1.0),
        members(static_cast<std::size_t>(kVars) * kEntries),
        boundaries(2 * kEntries), block_count(kEntries, 1) {
    const double top = tolvex::test::largest_group_norm(S, p, K);
    for (int l = 0; l < N; ++l)
      lambda[l] = top * std::pow(kSmallest, double(N - 1 - l) / (N - 1));
    for (int l = 0; l < N; ++l)
      for (int i = 0; i < p; ++i) members[static_cast<std::size_t>(l) * p + i] = i;
    // One block {0, p} per entry, so walk order and entry order coincide.
    for (int l = 0; l < N; ++l) {
      boundaries[2 * l] = 0;
      boundaries[2 * l + 1] = p;
    }
  }

  std::size_t out_size() const { return static_cast<std::size_t>(p) * p; }

  tolvex::Problem problem(double penalty) const {
    tolvex::Problem prob;
    prob.S = S.data();
    prob.p = p;
    prob.K = K;
    prob.method = method;
    prob.lambda = penalty;
    return prob;
  }

  void warm(double *Z_out, tolvex::drivers::FitStats *stats) const {
    const tolvex::drivers::PathSpec entries{
        lambda.data(), rho.data(),         N,             members.data(),
        boundaries.data(), block_count.data(), edge_fraction, &out_index,
        out_count};
    tolvex::drivers::fit_path(problem(0.0), entries,
                              tolvex::test::settings(1.0, eps_abs, eps_rel,
                                                     max_step),
                              Z_out, stats);
  }

  // Entry l alone, from zeros, into its output block.
  void cold(int l, double *Z_out, tolvex::drivers::FitStats *stats) const {
    tolvex::drivers::fit_cold(
        problem(lambda[l]),
        tolvex::drivers::Partition{
            members.data() + static_cast<std::size_t>(l) * p,
            boundaries.data() + 2 * l, one_block},
        &out_index, out_count,
        tolvex::test::settings(rho[l], eps_abs, eps_rel, max_step),
        Z_out + l * out_size(), stats);
  }
};

int edges_below_diagonal(const double *Z, int p) {
  int edges = 0;
  for (int c = 0; c < p; ++c)
    for (int r = c + 1; r < p; ++r)
      if (Z[r + static_cast<std::ptrdiff_t>(c) * p] != 0.0) ++edges;
  return edges;
}

void BM_path_warm_vs_cold(benchmark::State &state) {
  const Path path(std::pow(10.0, -static_cast<double>(state.range(0))));
  const std::size_t block = path.out_size();
  std::vector<double> warm_out(block * path.N), cold_out(block * path.N);
  double warm_s = 0.0, cold_s = 0.0;
  long long warm_iterations = 0, cold_iterations = 0;
  std::size_t warm_warnings = 0, cold_warnings = 0;
  for (auto _ : state) {
    tolvex::test::reset();
    tolvex::drivers::FitStats warm_stats;
    auto start = Clock::now();
    path.warm(warm_out.data(), &warm_stats);
    const double w = seconds_since(start);
    warm_warnings = tolvex::test::printed().size();

    tolvex::test::reset();
    tolvex::drivers::FitStats cold_stats;
    start = Clock::now();
    for (int l = path.N - 1; l >= 0; --l)
      path.cold(l, cold_out.data(), &cold_stats);
    const double c = seconds_since(start);
    cold_warnings = tolvex::test::printed().size();

    state.SetIterationTime(w);
    warm_s += w;
    cold_s += c;
    warm_iterations = warm_stats.iterations;
    cold_iterations = cold_stats.iterations;
  }
  tolvex::test::reset();

  // Both reach the same fits within the tolerances: the largest entry-wise
  // gap over the path, against the largest entry.
  double gap = 0.0, scale = 0.0;
  for (std::size_t e = 0; e < warm_out.size(); ++e) {
    gap = std::max(gap, std::fabs(warm_out[e] - cold_out[e]));
    scale = std::max(scale, std::fabs(cold_out[e]));
  }

  // The path's own allocations: its two working stacks, then per entry the
  // block fit's three sub-stacks and the solver's eight scratch areas.
  const int expected = 2 + path.N * (3 + 8);
  std::vector<double> scratch_out(warm_out.size());
  auto run = [&] { path.warm(scratch_out.data(), nullptr); };
  const bool allocs_exact =
      tolvex::bench::fits_in_allocations(run, expected) &&
      !tolvex::bench::fits_in_allocations(run, expected - 1);

  const double runs = static_cast<double>(state.iterations());
  state.counters["warm_ms"] = warm_s / runs * 1e3;
  state.counters["cold_ms"] = cold_s / runs * 1e3;
  state.counters["warm_iters"] = static_cast<double>(warm_iterations);
  state.counters["cold_iters"] = static_cast<double>(cold_iterations);
  state.counters["iter_ratio"] =
      static_cast<double>(warm_iterations) / static_cast<double>(cold_iterations);
  state.counters["time_ratio"] = warm_s / cold_s;
  state.counters["edges_first"] =
      edges_below_diagonal(warm_out.data() + (path.N - 1) * block, path.p);
  state.counters["edges_last"] = edges_below_diagonal(warm_out.data(), path.p);
  state.counters["warnings"] =
      static_cast<double>(warm_warnings + cold_warnings);
  state.counters["rel_gap"] = gap / scale;
  state.counters["path_allocs"] = allocs_exact ? expected : -1;
}

BENCHMARK(BM_path_warm_vs_cold)
    ->ArgName("rel_tol_exp")
    ->Arg(3)
    ->Arg(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

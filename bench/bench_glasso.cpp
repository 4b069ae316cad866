// One ADMM iteration of the group graphical lasso beside its floor: the K
// eigen-decompositions and rank-n rebuilds of that same iteration alone.
//
// The solver runs kSteps iterations from a cold start with zero tolerances,
// so none can stop early. The floor replays the eigen inputs of those same
// kSteps iterations through dsyevr_ and dsyrk_ and times only those two
// calls. The inputs are recorded once per shape by walking the iterations one
// call (max_step = 1) at a time: Z and U are the whole state, so a one-step
// call continues exactly where the longer run would, and the walk's end is
// checked against the timed run. Half of the floor runs just before the
// solver and half just after it, so a drifting machine load falls on both
// alike.
//
// Manual time is the solver's time per iteration; the counters give both
// figures and their ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "admm/local_glasso.h"
#include "bench_support.h"
#include "fixtures.h"
#include "host_double.h"
#include "linalg.h"
#include "tolvex.h"

namespace {

using tolvex::bench::Clock;
using tolvex::bench::seconds_since;

constexpr int kSteps = 20;

struct Problem {
  int n, K;
  std::vector<double> S;
  double lambda, rho;
};

Problem make_problem(int n, int K) {
  Problem pr{n, K, tolvex::test::covariance_stack(n, K, 7000u + n * 31u + K),
             0.0, 1.0};
  // A penalty inside the path range, so Z has both zero and non-zero groups.
  pr.lambda = 0.3 * tolvex::test::largest_group_norm(pr.S, n, K);
  return pr;
}

// dsyevr_ + dsyrk_ with the solver's arguments on recorded eigen inputs.
// The eigenvector scaling between them is the solver's own work and is left
// out; copying an input in stays outside the clock.
class Floor {
 public:
  explicit Floor(int n)
      : n_(n), lwork_(26 * n), liwork_(10 * n), isuppz_(2 * n), work_(lwork_),
        iwork_(liwork_), A_(static_cast<std::size_t>(n) * n),
        Q_(static_cast<std::size_t>(n) * n), w_(n),
        X_(static_cast<std::size_t>(n) * n) {}

  // The `count` inputs stored back to back from `inputs`.
  double seconds(const double *inputs, int count) {
    const std::size_t nn = A_.size();
    const char jobz = 'V', range = 'A', uplo = 'L', trans = 'N';
    const double vl = -1.0, vu = -1.0, abstol = 1e-6, one = 1.0, zero = 0.0;
    const int il = -1, iu = -1;
    int found = 0, info = 0;
    double total = 0.0;
    for (int c = 0; c < count; ++c) {
      std::memcpy(A_.data(), inputs + c * nn, nn * sizeof(double));
      const auto start = Clock::now();
      F77_CALL(dsyevr)(&jobz, &range, &uplo, &n_, A_.data(), &n_, &vl, &vu,
                       &il, &iu, &abstol, &found, w_.data(), Q_.data(), &n_,
                       isuppz_.data(), work_.data(), &lwork_, iwork_.data(),
                       &liwork_, &info FCONE FCONE FCONE);
      F77_CALL(dsyrk)(&uplo, &trans, &n_, &n_, &one, Q_.data(), &n_, &zero,
                      X_.data(), &n_ FCONE FCONE);
      total += seconds_since(start);
      benchmark::DoNotOptimize(X_.data());
    }
    return total;
  }

 private:
  int n_, lwork_, liwork_;
  std::vector<int> isuppz_;
  std::vector<double> work_;
  std::vector<int> iwork_;
  std::vector<double> A_, Q_, w_, X_;
};

// What one shape needs besides the timed runs, made once and kept for the
// repetitions of that shape only (the inputs of n = 400, K = 10 take 256 MB).
struct Recorded {
  int n = 0, K = 0;
  // kSteps * K eigen inputs, iteration by iteration, matrix by matrix; only
  // the lower triangles are set, as in the solver.
  std::vector<double> inputs;
  // Z and U after the kSteps one-step calls.
  std::vector<double> Z, U;
  // Allocations of a one-step call, and whether a kSteps call and a one-step
  // call make the same ones and release them all.
  int allocations = -1;
  bool flat = false;
};

const Recorded &record(const Problem &pr) {
  static Recorded r;
  if (r.n == pr.n && r.K == pr.K) return r;
  r = Recorded{};
  r.n = pr.n;
  r.K = pr.K;
  const int n = pr.n;
  const std::size_t nn = static_cast<std::size_t>(n) * n, size = pr.S.size();
  const double zero = 0.0;
  const int one_step = 1;
  r.inputs.assign(nn * pr.K * kSteps, 0.0);
  r.Z.assign(size, 0.0);
  r.U.assign(size, 0.0);
  for (int s = 0; s < kSteps; ++s) {
    for (int k = 0; k < pr.K; ++k) {
      const double *S = pr.S.data() + k * nn, *Z = r.Z.data() + k * nn,
                   *U = r.U.data() + k * nn;
      double *A = r.inputs.data() + (static_cast<std::size_t>(s) * pr.K + k) * nn;
      // The solver's eigen input, in its order of operations.
      for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) {
          const std::size_t e = i + static_cast<std::size_t>(j) * n;
          A[e] = S[e] - (Z[e] - U[e]) * pr.rho;
        }
    }
    tolvex::local_glasso(pr.S.data(), r.Z.data(), r.U.data(), pr.n, pr.K, pr.lambda, nullptr,
        tolvex::test::settings(pr.rho, zero, zero, one_step));
  }
  tolvex::test::reset();

  auto run = [&](int steps) {
    return [&, steps] {
      std::vector<double> Z(size, 0.0), U(size, 0.0);
      tolvex::local_glasso(pr.S.data(), Z.data(), U.data(), pr.n, pr.K, pr.lambda, nullptr,
        tolvex::test::settings(pr.rho, zero, zero, steps));
    };
  };
  const long live_before = tolvex::test::live_allocations();
  r.allocations = tolvex::bench::count_allocations(run(1), 64);
  r.flat = r.allocations >= 0 &&
           tolvex::bench::fits_in_allocations(run(kSteps), r.allocations) &&
           !tolvex::bench::fits_in_allocations(run(kSteps), r.allocations - 1) &&
           tolvex::test::live_allocations() == live_before;
  return r;
}

void BM_glasso_iteration(benchmark::State &state) {
  const Problem pr = make_problem(static_cast<int>(state.range(0)),
                                  static_cast<int>(state.range(1)));
  const Recorded &rec = record(pr);
  const std::size_t size = pr.S.size();
  const double zero = 0.0;
  const int steps = kSteps;

  std::vector<double> Z(size), U(size);
  Floor floor(pr.n);
  double solver_s = 0.0, floor_s = 0.0;
  bool same_walk = true;
  const int half = kSteps / 2 * pr.K;
  const double *second_half = rec.inputs.data() + half * (size / pr.K);
  for (auto _ : state) {
    floor_s += floor.seconds(rec.inputs.data(), half);
    std::fill(Z.begin(), Z.end(), 0.0);
    std::fill(U.begin(), U.end(), 0.0);
    const auto start = Clock::now();
    ADMM_local_glasso(pr.S.data(), Z.data(), U.data(), &pr.n, &pr.K,
                      &pr.lambda, &pr.rho, &zero, &zero, &steps);
    const double run_s = seconds_since(start);
    solver_s += run_s;
    state.SetIterationTime(run_s / kSteps);
    floor_s += floor.seconds(second_half, kSteps * pr.K - half);
    // The run ends at its step limit and records the warning.
    tolvex::test::reset();
    same_walk = same_walk &&
                std::memcmp(Z.data(), rec.Z.data(), size * sizeof(double)) == 0 &&
                std::memcmp(U.data(), rec.U.data(), size * sizeof(double)) == 0;
  }
  if (!same_walk) {
    state.SkipWithError("the one-step walk left the timed run's path");
    return;
  }
  if (!rec.flat) {
    state.SkipWithError("the solver allocates inside its loop or leaks");
    return;
  }
  const double runs = static_cast<double>(state.iterations());
  const double iter_us = solver_s / kSteps / runs * 1e6;
  const double floor_us = floor_s / kSteps / runs * 1e6;
  state.counters["iter_us"] = iter_us;
  state.counters["floor_us"] = floor_us;
  state.counters["ratio"] = iter_us / floor_us;
  state.counters["allocs"] = rec.allocations;
}

BENCHMARK(BM_glasso_iteration)
    ->ArgNames({"n", "K"})
    ->ArgsProduct({{50, 100, 200, 400}, {1, 10}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

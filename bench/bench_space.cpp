// SPACE: one ADMM iteration of the partial-correlation solver beside its
// floor, and the whole method-2 block fit beside a method-0 fit.
//
// Iteration: the solver runs kSteps iterations from a cold start with zero
// tolerances, so none can stop early; a call with max_step = 0 (factorising,
// converting Z and U and back) is timed too and subtracted, which leaves the
// loop alone. The floor is what no implementation of this X-step can skip:
// per matrix one deletion sequence of Givens_rotation and, per variable, the
// forward and backward dtrsv_ solve on a fresh right-hand side.
//
// Manual time is the solver's time per iteration; the counters give both
// figures and their ratio, and the allocations of a call (the same for one
// step and for kSteps: nothing is allocated in the loop).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <map>
#include <new>
#include <utility>
#include <vector>

#include "drivers/block_fit.h"
#include "fixtures.h"
#include "host_double.h"
#include "linalg.h"
#include "space/space.h"
#include "tolvex.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Whether `body` runs to its end when the allocation after `allowed` ones
// fails (the core turns that into std::bad_alloc).
template <class Body>
bool fits_in_allocations(Body &&body, int allowed) {
  tolvex::test::reset();
  tolvex::test::fail_allocation_after(allowed);
  bool ok = true;
  try {
    body();
  } catch (const std::bad_alloc &) {
    ok = false;
  }
  tolvex::test::reset();
  return ok;
}

constexpr int kSteps = 20;

struct Problem {
  int p, K;
  std::vector<double> S, d;
  double lambda, rho;
};

Problem make_problem(int p, int K) {
  Problem pr{p, K, tolvex::test::covariance_stack(p, K, 9100u + p * 17u + K),
             {}, 0.0, 1.0};
  // d as the method-2 row starts it: the variances.
  pr.d.resize(static_cast<std::size_t>(p) * K);
  for (int k = 0; k < K; ++k)
    for (int i = 0; i < p; ++i)
      pr.d[static_cast<std::size_t>(k) * p + i] =
          tolvex::test::at(pr.S, p, k, i, i);
  // A penalty inside the path range, so Z has zero and non-zero groups.
  pr.lambda = 0.3 * tolvex::test::largest_group_norm(pr.S, p, K);
  return pr;
}

// K deletion sequences and 2 p K triangular solves on the factors of
// W_k + rho I, which are built and factorised outside the clock.
class Floor {
 public:
  explicit Floor(const Problem &pr)
      : p_(pr.p), m_(pr.p - 1), K_(pr.K),
        L_(static_cast<std::size_t>(pr.p) * pr.p * pr.K),
        L_sub_(static_cast<std::size_t>(m_) * m_), rhs_(m_), w_(m_) {
    const std::ptrdiff_t pp = static_cast<std::ptrdiff_t>(p_) * p_;
    const char lower = 'L';
    for (int k = 0; k < K_; ++k) {
      double *L = L_.data() + k * pp;
      const double *d = pr.d.data() + static_cast<std::ptrdiff_t>(k) * p_;
      for (int l = 0; l < p_; ++l)
        for (int i = l; i < p_; ++i)
          L[i + static_cast<std::ptrdiff_t>(l) * p_] =
              std::sqrt(d[l] * d[i]) *
                  tolvex::test::at(pr.S, p_, k, i, l) +
              (i == l ? pr.rho : 0.0);
      int info = 0;
      F77_CALL(dpotrf)(&lower, &p_, L, &p_, &info FCONE);
    }
    for (int t = 0; t < m_; ++t) rhs_[t] = 0.1 * (t % 7) - 0.3;
  }

  double seconds() {
    const char lower = 'L', no = 'N', transposed = 'T';
    const int one = 1;
    const std::ptrdiff_t pp = static_cast<std::ptrdiff_t>(p_) * p_;
    const auto start = Clock::now();
    for (int k = 0; k < K_; ++k) {
      const double *L = L_.data() + k * pp;
      for (int j = 0; j < p_; ++j) {
        Givens_rotation(L_sub_.data(), L, &p_, &j);
        for (int t = 0; t < m_; ++t) w_[t] = rhs_[t];
        F77_CALL(dtrsv)(&lower, &no, &no, &m_, L_sub_.data(), &m_, w_.data(),
                        &one FCONE FCONE FCONE);
        F77_CALL(dtrsv)(&lower, &transposed, &no, &m_, L_sub_.data(), &m_,
                        w_.data(), &one FCONE FCONE FCONE);
        benchmark::DoNotOptimize(w_.data());
      }
    }
    return seconds_since(start);
  }

 private:
  int p_, m_, K_;
  std::vector<double> L_, L_sub_, rhs_, w_;
};

// Allocations of one call at max_step = 1, and whether a kSteps call fits in
// as many and leaks nothing. Once per shape.
std::pair<int, bool> scratch_of(const Problem &pr) {
  static std::map<std::pair<int, int>, std::pair<int, bool>> known;
  const auto key = std::make_pair(pr.p, pr.K);
  auto hit = known.find(key);
  if (hit != known.end()) return hit->second;
  const std::size_t size = pr.S.size();
  const double zero = 0.0;
  auto run = [&](int steps) {
    return [&, steps] {
      std::vector<double> Z(size, 0.0), U(size, 0.0);
      tolvex::space_rho(pr.S.data(), pr.d.data(), Z.data(), U.data(), pr.p, pr.K, pr.lambda, nullptr,
        tolvex::test::settings(pr.rho, zero, zero, steps));
    };
  };
  const long live_before = tolvex::test::live_allocations();
  int count = -1;
  for (int m = 0; m <= 64 && count < 0; ++m)
    if (fits_in_allocations(run(1), m)) count = m;
  const bool flat = count >= 0 && fits_in_allocations(run(kSteps), count) &&
                    tolvex::test::live_allocations() == live_before;
  return known[key] = {count, flat};
}

void BM_space_iteration(benchmark::State &state) {
  const Problem pr = make_problem(static_cast<int>(state.range(0)),
                                  static_cast<int>(state.range(1)));
  const std::size_t size = pr.S.size();
  const double zero = 0.0;
  const int steps = kSteps, no_step = 0;
  const auto scratch = scratch_of(pr);
  std::vector<double> Z(size), U(size);
  Floor floor(pr);
  double solver_s = 0.0, floor_s = 0.0;
  int ran = 0;
  for (auto _ : state) {
    std::fill(Z.begin(), Z.end(), 0.0);
    std::fill(U.begin(), U.end(), 0.0);
    auto start = Clock::now();
    ran = tolvex::space_rho(pr.S.data(), pr.d.data(), Z.data(), U.data(),
                            pr.p, pr.K, pr.lambda, nullptr,
                            tolvex::test::settings(pr.rho, zero, zero, steps))
              .iterations;
    const double run_s = seconds_since(start);
    start = Clock::now();
    tolvex::space_rho(pr.S.data(), pr.d.data(), Z.data(), U.data(), pr.p, pr.K, pr.lambda, nullptr,
        tolvex::test::settings(pr.rho, zero, zero, no_step));
    const double setup_s = seconds_since(start);
    const double loop_s = (run_s - setup_s) / kSteps;
    solver_s += loop_s;
    state.SetIterationTime(loop_s);
    floor_s += floor.seconds();
    // Both calls end at their step limit and record the warning.
    tolvex::test::reset();
  }
  if (ran != kSteps) {
    state.SkipWithError("the timed run stopped before its step limit");
    return;
  }
  if (!scratch.second) {
    state.SkipWithError("the solver allocates inside its loop or leaks");
    return;
  }
  const double runs = static_cast<double>(state.iterations());
  const double iter_us = solver_s / runs * 1e6;
  const double floor_us = floor_s / runs * 1e6;
  state.counters["iter_us"] = iter_us;
  state.counters["floor_us"] = floor_us;
  state.counters["ratio"] = iter_us / floor_us;
  state.counters["allocs"] = scratch.first;
}

BENCHMARK(BM_space_iteration)
    ->ArgNames({"p", "K"})
    ->ArgsProduct({{50, 100, 200}, {1, 10}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A whole block fit through ADMM_simple with one block of all p variables:
// method 2 (three SPACE fits, two diagonal updates) and method 0 on the same
// stack, penalty and tolerances.
void BM_block_fit(benchmark::State &state) {
  const int method = static_cast<int>(state.range(0));
  const int p = 100, K = 10;
  const Problem pr = make_problem(p, K);
  const double lambda = 0.3 * tolvex::test::largest_group_norm(pr.S, p, K);
  const double rho = 1.0, eps_abs = 1e-4, eps_rel = 1e-3;
  const int max_step = 2000, out_count = K, block_count = 1;
  std::vector<int> out_index(K), members(p);
  for (int k = 0; k < K; ++k) out_index[k] = k;
  for (int i = 0; i < p; ++i) members[i] = i;
  const int boundaries[2] = {0, p};
  std::vector<double> Z_out(pr.S.size(), 0.0);

  tolvex::drivers::FitStats stats;
  tolvex::Problem prob;
  prob.S = pr.S.data();
  prob.p = pr.p;
  prob.K = pr.K;
  prob.method = method;
  prob.lambda = lambda;
  tolvex::drivers::fit_cold(
      prob, tolvex::drivers::Partition{members.data(), boundaries, block_count},
      out_index.data(), out_count,
      tolvex::test::settings(rho, eps_abs, eps_rel, max_step), Z_out.data(),
      &stats);
  const bool warned = !tolvex::test::printed().empty();
  tolvex::test::reset();
  for (auto _ : state) {
    ADMM_simple(pr.S.data(), Z_out.data(), &pr.p, &pr.K, out_index.data(),
                &out_count, members.data(), boundaries, &block_count, &lambda,
                &method, &rho, &eps_abs, &eps_rel, &max_step);
    benchmark::DoNotOptimize(Z_out.data());
    tolvex::test::reset();
  }
  long long edges = 0;
  for (int j = 0; j < p; ++j)
    for (int i = j + 1; i < p; ++i)
      if (tolvex::test::at(Z_out, p, 0, i, j) != 0.0) ++edges;
  state.counters["iterations"] = static_cast<double>(stats.iterations);
  state.counters["edges"] = static_cast<double>(edges);
  state.counters["step_limit"] = warned ? 1 : 0;
}

BENCHMARK(BM_block_fit)
    ->ArgName("method")
    ->Arg(2)
    ->Arg(0)
    ->MinTime(3.0)
    ->Unit(benchmark::kMillisecond);

}  // namespace

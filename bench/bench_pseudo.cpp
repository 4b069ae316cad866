// The pseudo-likelihood solver and the deletion sequence it rests on.
//
// BM_deletion_sequence: the p calls of Givens_rotation that turn the factor
// of one matrix of order p into the factors of its p minors of order p - 1,
// beside p separate dpotrf_ factorisations of those minors (each minor is
// built outside the clock). The factorisations are timed once per p, as
// they take seconds at p = 400; manual time is the sequence.
//
// BM_pseudo_iteration: one ADMM iteration of ADMM_pseudo_glasso beside its
// floor, the K deletion sequences and 2 p K dtrsv_ solves of an iteration
// alone. The solver runs kSteps iterations from a cold start with zero
// tolerances, so none can stop early; a max_step = 0 call on the same input
// (set-up, factorisations and finishing step only) is subtracted. The floor
// copies a fixed right-hand side into the work vector before each pair of
// solves, so that repeated solves do not drift into subnormal numbers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "fixtures.h"
#include "host_double.h"
#include "linalg.h"
#include "pseudo/pseudo_glasso.h"
#include "tolvex.h"

namespace {

using std::ptrdiff_t;
using tolvex::bench::Clock;
using tolvex::bench::seconds_since;

constexpr int kSteps = 20;

// S_k + rho I for every k, and its lower Cholesky factor.
std::vector<double> factors(std::vector<double> S, int n, int K, double rho) {
  const ptrdiff_t nn = static_cast<ptrdiff_t>(n) * n;
  const char lower = 'L';
  int info = 0;
  for (int k = 0; k < K; ++k) {
    double *A = S.data() + k * nn;
    for (int i = 0; i < n; ++i) A[i + static_cast<ptrdiff_t>(i) * n] += rho;
    F77_CALL(dpotrf)(&lower, &n, A, &n, &info FCONE);
  }
  return S;
}

// ---------------------------------------------------------------------------
// (a) deletion sequence against separate factorisations

// Seconds for the p factorisations of the minors of A (order p).
double separate_factorisations(const std::vector<double> &A, int p) {
  const int m = p - 1;
  const char lower = 'L';
  int info = 0;
  std::vector<double> minor(static_cast<std::size_t>(m) * m);
  double total = 0.0;
  for (int j = 0; j < p; ++j) {
    for (int c = 0; c < m; ++c)
      for (int r = c; r < m; ++r)
        minor[r + static_cast<std::size_t>(c) * m] =
            A[(r < j ? r : r + 1) + static_cast<std::size_t>(c < j ? c : c + 1) * p];
    const auto start = Clock::now();
    F77_CALL(dpotrf)(&lower, &m, minor.data(), &m, &info FCONE);
    total += seconds_since(start);
    benchmark::DoNotOptimize(minor.data());
  }
  return total;
}

void BM_deletion_sequence(benchmark::State &state) {
  const int p = static_cast<int>(state.range(0));
  const double rho = 1.0;
  std::vector<double> A = tolvex::test::covariance_stack(p, 1, 500u + p);
  for (int i = 0; i < p; ++i) A[i + static_cast<std::size_t>(i) * p] += rho;
  const std::vector<double> L = factors(A, p, 1, 0.0);

  static std::map<int, double> potrf_seconds;
  if (potrf_seconds.find(p) == potrf_seconds.end())
    potrf_seconds[p] = separate_factorisations(A, p);

  std::vector<double> L_sub(static_cast<std::size_t>(p - 1) * (p - 1));
  double total = 0.0;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int j = 0; j < p; ++j) Givens_rotation(L_sub.data(), L.data(), &p, &j);
    const double s = seconds_since(start);
    benchmark::DoNotOptimize(L_sub.data());
    total += s;
    state.SetIterationTime(s);
  }
  const double seq_ms = total / static_cast<double>(state.iterations()) * 1e3;
  state.counters["seq_ms"] = seq_ms;
  state.counters["potrf_ms"] = potrf_seconds[p] * 1e3;
  state.counters["speedup"] = potrf_seconds[p] * 1e3 / seq_ms;
}

BENCHMARK(BM_deletion_sequence)
    ->ArgName("p")
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Arg(400)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// (b) one solver iteration against its floor

struct Problem {
  int n, K;
  std::vector<double> S;
  double lambda, rho;
};

Problem make_problem(int n, int K) {
  Problem pr{n, K, tolvex::test::covariance_stack(n, K, 9000u + n * 31u + K),
             0.0, 1.0};
  // A penalty inside the path range, so Z has both zero and non-zero groups.
  pr.lambda = 0.3 * tolvex::test::largest_group_norm(pr.S, n, K);
  return pr;
}

// The deletion sequences and solves of one iteration, on the factors of
// S_k + rho I, with the columns of S as right-hand sides.
class Floor {
 public:
  explicit Floor(const Problem &pr)
      : n_(pr.n), m_(pr.n - 1), K_(pr.K), F_(factors(pr.S, pr.n, pr.K, pr.rho)),
        rhs_(static_cast<std::size_t>(n_) * m_ * K_),
        L_sub_(static_cast<std::size_t>(m_) * m_), w_(m_) {
    const ptrdiff_t nn = static_cast<ptrdiff_t>(n_) * n_;
    for (int k = 0; k < K_; ++k)
      for (int j = 0; j < n_; ++j)
        for (int t = 0; t < m_; ++t)
          rhs_[(static_cast<std::size_t>(k) * n_ + j) * m_ + t] =
              pr.S[k * nn + static_cast<ptrdiff_t>(j) * n_ + (t < j ? t : t + 1)];
  }

  double seconds() {
    const char lower = 'L', no = 'N', transposed = 'T';
    const int one = 1;
    const ptrdiff_t nn = static_cast<ptrdiff_t>(n_) * n_;
    double *L_sub = L_sub_.data(), *w = w_.data();
    const auto start = Clock::now();
    for (int k = 0; k < K_; ++k) {
      const double *F = F_.data() + k * nn;
      for (int j = 0; j < n_; ++j) {
        Givens_rotation(L_sub, F, &n_, &j);
        std::memcpy(w, rhs_.data() + (static_cast<std::size_t>(k) * n_ + j) * m_,
                    m_ * sizeof(double));
        F77_CALL(dtrsv)(&lower, &no, &no, &m_, L_sub, &m_, w, &one
                        FCONE FCONE FCONE);
        F77_CALL(dtrsv)(&lower, &transposed, &no, &m_, L_sub, &m_, w, &one
                        FCONE FCONE FCONE);
      }
    }
    const double s = seconds_since(start);
    benchmark::DoNotOptimize(w);
    return s;
  }

 private:
  int n_, m_, K_;
  std::vector<double> F_, rhs_, L_sub_, w_;
};

// Allocations of one call at max_step = 1, and whether a kSteps call fits in
// the same number (nothing allocated per iteration). Once per shape.
std::pair<int, bool> scratch_of(const Problem &pr) {
  static std::map<std::pair<int, int>, std::pair<int, bool>> known;
  const auto key = std::make_pair(pr.n, pr.K);
  auto hit = known.find(key);
  if (hit != known.end()) return hit->second;
  const double zero = 0.0;
  auto run = [&](int steps) {
    return [&, steps] {
      std::vector<double> S = pr.S, Z(S.size(), 0.0), U(S.size(), 0.0);
      tolvex::pseudo_glasso(S.data(), Z.data(), U.data(), pr.n, pr.K, pr.lambda, nullptr,
        tolvex::test::settings(pr.rho, zero, zero, steps));
    };
  };
  const long live_before = tolvex::test::live_allocations();
  const int count = tolvex::bench::count_allocations(run(1), 16);
  const bool flat = count >= 0 &&
                    tolvex::bench::fits_in_allocations(run(kSteps), count) &&
                    tolvex::test::live_allocations() == live_before;
  return known[key] = {count, flat};
}

void BM_pseudo_iteration(benchmark::State &state) {
  const Problem pr = make_problem(static_cast<int>(state.range(0)),
                                  static_cast<int>(state.range(1)));
  const std::size_t size = pr.S.size();
  const double zero = 0.0;
  const int steps = kSteps, no_steps = 0;
  const auto scratch = scratch_of(pr);

  std::vector<double> S(size), Z(size), U(size);
  Floor floor(pr);
  double solver_s = 0.0, setup_s = 0.0, floor_s = 0.0;
  auto call = [&](const int *max_step) {
    std::copy(pr.S.begin(), pr.S.end(), S.begin());
    std::fill(Z.begin(), Z.end(), 0.0);
    std::fill(U.begin(), U.end(), 0.0);
    const auto start = Clock::now();
    ADMM_pseudo_glasso(S.data(), Z.data(), U.data(), &pr.n, &pr.K, &pr.lambda,
                       &pr.rho, &zero, &zero, max_step);
    const double s = seconds_since(start);
    benchmark::DoNotOptimize(Z.data());
    return s;
  };
  for (auto _ : state) {
    const double setup = call(&no_steps);
    const double run = call(&steps);
    // Both calls end at their step limit and record the warning.
    tolvex::test::reset();
    setup_s += setup;
    solver_s += run;
    state.SetIterationTime(std::max(run - setup, 0.0) / kSteps);
    for (int s = 0; s < kSteps; ++s) floor_s += floor.seconds();
  }
  if (!scratch.second) {
    state.SkipWithError("the solver allocates inside its loop or leaks");
    return;
  }
  const double runs = static_cast<double>(state.iterations());
  const double iter_us = (solver_s - setup_s) / kSteps / runs * 1e6;
  const double floor_us = floor_s / kSteps / runs * 1e6;
  state.counters["iter_us"] = iter_us;
  state.counters["floor_us"] = floor_us;
  state.counters["ratio"] = iter_us / floor_us;
  state.counters["setup_us"] = setup_s / runs * 1e6;
  state.counters["allocs"] = scratch.first;
}

BENCHMARK(BM_pseudo_iteration)
    ->ArgNames({"p", "K"})
    ->ArgsProduct({{50, 100, 200}, {1, 10}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

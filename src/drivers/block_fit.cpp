#include "block_fit.h"

#include <cstdarg>
#include <cstdio>

#include "../admm/local_glasso.h"
#include "../host/guard.h"
#include "../pseudo/pseudo_glasso.h"
#include "../space/space.h"

namespace tolvex {
namespace drivers {

using std::ptrdiff_t;

namespace {

// The compiler checks every format against its values.
[[noreturn]] void bad(const char *format, ...)
    __attribute__((format(printf, 1, 2)));

void bad(const char *format, ...) {
  char message[256];
  va_list values;
  va_start(values, format);
  std::vsnprintf(message, sizeof message, format, values);
  va_end(values);
  throw Error(message);
}

}  // namespace

void check_sizes(int p, int K) {
  if (p < 0) bad("p = %d is negative", p);
  if (K < 0) bad("K = %d is negative", K);
}

void check_out_index(const int *out_index, int out_count, int K) {
  for (int j = 0; j < out_count; ++j)
    if (out_index[j] < 0 || out_index[j] >= K)
      bad("out_index[%d] = %d is outside 0..%d (K = %d)", j, out_index[j],
          K - 1, K);
}

void check_partition(const Partition &part, int p) {
  // Every offset inside the member list (of p entries) before any member is
  // read through it: a path entry must not reach into the next one's list.
  for (int b = 0; b <= part.block_count; ++b) {
    const int at = part.boundaries[b];
    if (at < 0 || at > p) {
      if (part.entry >= 0)
        bad("path entry %d: boundaries[%d] = %d is outside 0..%d (p = %d)",
            part.entry, b, at, p, p);
      bad("boundaries[%d] = %d is outside 0..%d (p = %d)", b, at, p, p);
    }
  }
  for (int b = 0; b < part.block_count; ++b) {
    const int lo = part.boundaries[b], hi = part.boundaries[b + 1];
    if (hi < lo) {
      if (part.entry >= 0)
        bad("path entry %d: block %d has negative size %d (boundaries %d, %d)",
            part.entry, b, hi - lo, lo, hi);
      bad("block %d has negative size %d (boundaries[%d] = %d, "
          "boundaries[%d] = %d)",
          b, hi - lo, b, lo, b + 1, hi);
    }
    for (int t = lo; t < hi; ++t) {
      const int m = part.members[t];
      if (m < 0 || m >= p) {
        if (part.entry >= 0)
          bad("path entry %d: members[%d] = %d is outside 0..%d (p = %d)",
              part.entry, t, m, p - 1, p);
        bad("members[%d] = %d is outside 0..%d (p = %d)", t, m, p - 1, p);
      }
    }
  }
}

void gather(const double *full, double *sub, const int *members, int n, int p,
            int K) {
  const ptrdiff_t pp = static_cast<ptrdiff_t>(p) * p;
  const ptrdiff_t nn = static_cast<ptrdiff_t>(n) * n;
  for (int k = 0; k < K; ++k) {
    const double *f = full + k * pp;
    double *s = sub + k * nn;
    for (int b = 0; b < n; ++b) {
      const double *fcol = f + static_cast<ptrdiff_t>(members[b]) * p;
      double *scol = s + static_cast<ptrdiff_t>(b) * n;
      for (int a = 0; a < n; ++a) scol[a] = fcol[members[a]];
    }
  }
}

void scatter_matrix(const double *sub, double *full, const int *members, int n,
                    int p) {
  for (int b = 0; b < n; ++b) {
    double *fcol = full + static_cast<ptrdiff_t>(members[b]) * p;
    const double *scol = sub + static_cast<ptrdiff_t>(b) * n;
    for (int a = 0; a < n; ++a) fcol[members[a]] = scol[a];
  }
}

BlockFit::BlockFit(int n, int K)
    : n_(n), K_(K), nn_(static_cast<ptrdiff_t>(n) * n), S_(nn_ * K),
      Z_(nn_ * K), U_(nn_ * K) {}

void BlockFit::start_cold(const double *S, const int *members, int p) {
  gather(S, S_.get(), members, n_, p, K_);
  const ptrdiff_t total = nn_ * K_;
  for (ptrdiff_t e = 0; e < total; ++e) {
    Z_[e] = 0.0;
    U_[e] = 0.0;
  }
}

void BlockFit::start_warm(const double *S, const double *Z, const double *U,
                          const int *members, int p) {
  gather(S, S_.get(), members, n_, p, K_);
  gather(Z, Z_.get(), members, n_, p, K_);
  gather(U, U_.get(), members, n_, p, K_);
}

void BlockFit::solve(const SolverArgs &a, FitStats *stats) {
  const int *n = &n_;
  int iterations = 0;
  switch (*a.method) {
    case 0:
      iterations = local_glasso(S_.get(), Z_.get(), U_.get(), n, a.K,
                                a.lambda, a.rho, a.epsilon_abs, a.epsilon_rel,
                                a.max_step);
      break;
    case 1:
      iterations = pseudo_glasso(S_.get(), Z_.get(), U_.get(), n, a.K,
                                 a.lambda, a.rho, a.epsilon_abs,
                                 a.epsilon_rel, a.max_step);
      break;
    case 2:
      iterations = space_row(S_.get(), Z_.get(), U_.get(), n, a.K, a.lambda,
                             a.rho, a.epsilon_abs, a.epsilon_rel, a.max_step);
      break;
    default:  // no solver: the sub-stacks go back as they came
      break;
  }
  if (stats != nullptr) stats->iterations += iterations;
}

void fit_partition(const double *S, double *Z, double *U, int p,
                   const Partition &part, const SolverArgs &args,
                   FitStats *stats) {
  const int K = *args.K;
  const ptrdiff_t pp = static_cast<ptrdiff_t>(p) * p;
  for_each_block(
      part,
      [&](int i) {
        // The method-0 fit of a single variable converges to 1 / S_ii.
        if (*args.method != 0) return;
        const ptrdiff_t ii = i + static_cast<ptrdiff_t>(i) * p;
        for (int k = 0; k < K; ++k) Z[k * pp + ii] = 1.0 / S[k * pp + ii];
      },
      [&](const int *m, int n) {
        BlockFit fit(n, K);
        fit.start_warm(S, Z, U, m, p);
        fit.solve(args, stats);
        for (int k = 0; k < K; ++k) {
          scatter_matrix(fit.Z(k), Z + k * pp, m, n, p);
          scatter_matrix(fit.U(k), U + k * pp, m, n, p);
        }
      });
}

}  // namespace drivers
}  // namespace tolvex

#include "block_fit.h"

#include <cmath>
#include <cstdio>

#include "../admm/local_glasso.h"
#include "../admm/off_diagonal.h"
#include "../cd/regression_cd.h"
#include "../host/guard.h"
#include "../newton/newton_glasso.h"
#include "../pseudo/pseudo_glasso.h"
#include "../space/space.h"

namespace tolvex {
namespace drivers {

using std::ptrdiff_t;

void check_sizes(int p, int K) {
  if (p < 0) throw_error("p = %d is negative", p);
  if (K < 0) throw_error("K = %d is negative", K);
}

void check_out_index(const int *out_index, int out_count, int K) {
  for (int j = 0; j < out_count; ++j)
    if (out_index[j] < 0 || out_index[j] >= K)
      throw_error("out_index[%d] = %d is outside 0..%d (K = %d)", j, out_index[j],
          K - 1, K);
}

void check_partition(const Partition &part, int p) {
  // Every offset inside the member list (of p entries) before any member is
  // read through it: a path entry must not reach into the next one's list.
  for (int b = 0; b <= part.block_count; ++b) {
    const int at = part.boundaries[b];
    if (at < 0 || at > p) {
      if (part.entry >= 0)
        throw_error("path entry %d: boundaries[%d] = %d is outside 0..%d (p = %d)",
            part.entry, b, at, p, p);
      throw_error("boundaries[%d] = %d is outside 0..%d (p = %d)", b, at, p, p);
    }
  }
  for (int b = 0; b < part.block_count; ++b) {
    const int lo = part.boundaries[b], hi = part.boundaries[b + 1];
    if (hi < lo) {
      if (part.entry >= 0)
        throw_error("path entry %d: block %d has negative size %d (boundaries %d, %d)",
            part.entry, b, hi - lo, lo, hi);
      throw_error("block %d has negative size %d (boundaries[%d] = %d, "
          "boundaries[%d] = %d)",
          b, hi - lo, b, lo, b + 1, hi);
    }
    for (int t = lo; t < hi; ++t) {
      const int m = part.members[t];
      if (m < 0 || m >= p) {
        if (part.entry >= 0)
          throw_error("path entry %d: members[%d] = %d is outside 0..%d (p = %d)",
              part.entry, t, m, p - 1, p);
        throw_error("members[%d] = %d is outside 0..%d (p = %d)", t, m, p - 1, p);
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

bool use_newton(const Settings &set) {
  return set.solver == Solver::newton || set.solver == Solver::automatic;
}

BlockFit::BlockFit(int n, int K, Arena *arena)
    : frame_(arena), arena_(arena), n_(n), K_(K),
      nn_(static_cast<ptrdiff_t>(n) * n), S_(arena, nn_ * K),
      Z_(arena, nn_ * K), U_(arena, nn_ * K) {}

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

bool BlockFit::dense_start(int method) const {
  if (method != 1 && method != 2) return false;
  // The group pattern is shared by the K matrices: matrix 0 tells.
  const double *Z = Z_.get();
  ptrdiff_t edges = 0;
  for (int l = 1; l < n_; ++l)
    for (int t = 0; t < l; ++t)
      if (Z[t + static_cast<ptrdiff_t>(l) * n_] != 0.0 ||
          Z[l + static_cast<ptrdiff_t>(t) * n_] != 0.0)
        ++edges;
  const double pairs = 0.5 * static_cast<double>(n_) * (n_ - 1);
  return static_cast<double>(edges) > kDenseStart * pairs;
}

Info BlockFit::solve(const Problem &prob, const Settings &set,
                     const int *members, double *d) {
  // Coordinate descent for the regression methods unless ADMM is asked for.
  // A sweep costs about the square of the graph's density times n^3, an ADMM
  // iteration n^3: under `automatic` a block whose warm start is denser
  // than kDenseStart goes to ADMM. Descent also slows down with the
  // condition of the active regressions, ADMM much less: a descent whose
  // final fit reaches max_step hands its point to ADMM.
  const bool descent =
      set.solver == Solver::coordinate_descent ||
      (set.solver == Solver::automatic && !dense_start(prob.method));
  // The solver's buffers go back to the arena when it returns.
  Arena::Frame frame(arena_);
  try {
    if (descent && (prob.method == 1 || prob.method == 2)) {
      Settings quiet = set;
      if (set.solver == Solver::automatic) quiet.warn_at_step_limit = false;
      bool last_capped = false;
      Info info;
      if (prob.method == 1) {
        info = cd::pseudo_cd(S_.get(), Z_.get(), U_.get(), n_, K_,
                             prob.lambda, prob.weights, quiet, arena_);
        last_capped = info.status == Status::max_step;
      } else {
        info = cd::space_cd_row(S_.get(), Z_.get(), U_.get(), n_, K_,
                                prob.lambda, prob.weights, quiet, d,
                                &last_capped, arena_);
      }
      info.solver = Solver::coordinate_descent;
      if (set.solver != Solver::automatic || !last_capped) return info;
      // The fallback starts from the descent's Z and a zero U.
      const Info admm =
          prob.method == 1
              ? pseudo_glasso(S_.get(), Z_.get(), U_.get(), n_, K_,
                              prob.lambda, prob.weights, set, arena_)
              : space_row(S_.get(), Z_.get(), U_.get(), n_, K_, prob.lambda,
                          prob.weights, set, d, arena_);
      Info out = admm;
      out.iterations += info.iterations;
      return out;
    }
    switch (prob.method) {
      case 0:
        if (use_newton(set)) {
          Info info = newton_glasso(S_.get(), Z_.get(), U_.get(), n_, K_,
                                    prob.lambda, prob.weights, set, arena_);
          info.solver = Solver::newton;
          return info;
        }
        return local_glasso(S_.get(), Z_.get(), U_.get(), n_, K_, prob.lambda,
                            prob.weights, set, arena_);
      case 1:
        return pseudo_glasso(S_.get(), Z_.get(), U_.get(), n_, K_,
                             prob.lambda, prob.weights, set, arena_);
      case 2:
        return space_row(S_.get(), Z_.get(), U_.get(), n_, K_, prob.lambda,
                         prob.weights, set, d, arena_);
      default:  // no solver: the sub-stacks go back as they came
        return Info{};
    }
  } catch (const admm::FactorisationError &e) {
    const int variable = members[e.column];
    char message[320];
    std::snprintf(message, sizeof message,
                  "%s of matrix %d is not positive definite or not finite: "
                  "its Cholesky factorisation fails at variable %d (%s)",
                  e.system, e.matrix + 1, variable + 1, e.hint);
    throw VariableError(message, e.matrix, variable);
  } catch (const cd::VarianceError &e) {
    const int variable = members[e.column];
    char message[320];
    std::snprintf(message, sizeof message,
                  "the variance of variable %d in matrix %d is not positive "
                  "and finite",
                  variable + 1, e.matrix + 1);
    throw VariableError(message, e.matrix, variable);
  }
}

namespace {

// Under method 2 a variable without edges has d = 1 / S_ii.
void single_d(const double *S, int i, int p, int K, double *d) {
  const ptrdiff_t pp = static_cast<ptrdiff_t>(p) * p;
  const ptrdiff_t ii = i + static_cast<ptrdiff_t>(i) * p;
  for (int k = 0; k < K; ++k)
    d[static_cast<ptrdiff_t>(k) * p + i] = 1.0 / S[k * pp + ii];
}

// A one-member block {i}: files its method-2 diagonal term and tells
// whether a fit is to be written, which only method 0 has (the fit of a
// single variable converges to 1 / S_ii).
bool single_has_fit(const Problem &prob, int i, FitStats *stats) {
  if (prob.method == 2 && stats != nullptr && stats->d != nullptr)
    single_d(prob.S, i, prob.p, prob.K, stats->d);
  return prob.method == 0;
}

void scatter_d(const double *sub, double *full, const int *members, int n,
               int p, int K) {
  for (int k = 0; k < K; ++k)
    for (int a = 0; a < n; ++a)
      full[static_cast<ptrdiff_t>(k) * p + members[a]] =
          sub[static_cast<ptrdiff_t>(k) * n + a];
}

// Runs one block and files what it reports.
Info solve_block(BlockFit &fit, const Problem &prob, const Settings &set,
                 const int *m, int n, int b, FitStats *stats) {
  const bool want_d = stats != nullptr && stats->d != nullptr &&
                      prob.method == 2;
  Buffer<double> d(want_d ? static_cast<ptrdiff_t>(n) * prob.K : 0);
  const Info info = fit.solve(prob, set, m, d.get());
  if (stats != nullptr) {
    stats->iterations += info.iterations;
    if (stats->records != nullptr) stats->records->push_back({b, n, info});
    if (want_d) scatter_d(d.get(), stats->d, m, n, prob.p, prob.K);
  }
  return info;
}

}  // namespace

void fit_cold(const Problem &prob, const Partition &part,
              const int *out_index, int out_count, const Settings &set,
              double *Z_out, FitStats *stats) {
  const int p = prob.p, K = prob.K;
  if (part.block_count <= 0) return;
  check_sizes(p, K);
  check_out_index(out_index, out_count, K);
  check_partition(part, p);
  const ptrdiff_t pp = static_cast<ptrdiff_t>(p) * p;
  const double *S = prob.S;
  for_each_block(
      part,
      [&](int i) {
        if (!single_has_fit(prob, i, stats)) return;
        const ptrdiff_t ii = i + static_cast<ptrdiff_t>(i) * p;
        for (int j = 0; j < out_count; ++j)
          Z_out[j * pp + ii] = 1.0 / S[out_index[j] * pp + ii];
      },
      [&](const int *m, int n, int b) {
        BlockFit fit(n, K);
        fit.start_cold(S, m, p);
        solve_block(fit, prob, set, m, n, b, stats);
        for (int j = 0; j < out_count; ++j)
          scatter_matrix(fit.Z(out_index[j]), Z_out + j * pp, m, n, p);
      });
}

void fit_partition(const Problem &prob, double *Z, double *U,
                   const Partition &part, const Settings &set,
                   FitStats *stats) {
  const int p = prob.p, K = prob.K;
  const double *S = prob.S;
  const ptrdiff_t pp = static_cast<ptrdiff_t>(p) * p;
  double *rho_memory =
      set.adaptive_rho && stats != nullptr ? stats->rho : nullptr;
  for_each_block(
      part,
      [&](int i) {
        if (!single_has_fit(prob, i, stats)) return;
        const ptrdiff_t ii = i + static_cast<ptrdiff_t>(i) * p;
        for (int k = 0; k < K; ++k) Z[k * pp + ii] = 1.0 / S[k * pp + ii];
      },
      [&](const int *m, int n, int b) {
        BlockFit fit(n, K);
        fit.start_warm(S, Z, U, m, p);
        Settings block_set = set;
        if (rho_memory != nullptr) warm_rho(fit, rho_memory, m, n, K, block_set);
        const Info info = solve_block(fit, prob, block_set, m, n, b, stats);
        if (rho_memory != nullptr && info.rho == info.rho)
          for (int a = 0; a < n; ++a) rho_memory[m[a]] = info.rho;
        for (int k = 0; k < K; ++k) {
          scatter_matrix(fit.Z(k), Z + k * pp, m, n, p);
          scatter_matrix(fit.U(k), U + k * pp, m, n, p);
        }
      });
}

// The start of an adaptive block along a path: the geometric mean of the
// rho its members' last blocks ended with, and the scaled dual U = y / rho
// of each column carried over to that rho.
void warm_rho(BlockFit &fit, const double *rho_memory, const int *m, int n,
              int K, Settings &set) {
  double log_sum = 0.0;
  int known = 0;
  for (int a = 0; a < n; ++a)
    if (std::isfinite(rho_memory[m[a]]) && rho_memory[m[a]] > 0.0) {
      log_sum += std::log(rho_memory[m[a]]);
      ++known;
    }
  if (known == 0) return;
  const double start = std::exp(log_sum / known);
  for (int c = 0; c < n; ++c) {
    const double old = rho_memory[m[c]];
    if (!(std::isfinite(old) && old > 0.0) || old == start) continue;
    const double scale = old / start;
    for (int k = 0; k < K; ++k) {
      double *col = fit.U_mutable(k) + static_cast<ptrdiff_t>(c) * n;
      for (int a = 0; a < n; ++a) col[a] *= scale;
    }
  }
  set.rho = start;
}

int count_edges(const double *Z, int p) {
  int edges = 0;
  for (int c = 0; c < p; ++c)
    for (int r = c + 1; r < p; ++r)
      if (!(Z[r + static_cast<ptrdiff_t>(c) * p] == 0.0)) ++edges;
  return edges;
}

void label_blocks(const Partition &part, int p, int *label) {
  for (int i = 0; i < p; ++i) label[i] = -1;
  for (int b = 0; b < part.block_count; ++b)
    for (int t = part.boundaries[b]; t < part.boundaries[b + 1]; ++t)
      label[part.members[t]] = b;
}

namespace {

// An off-diagonal pair belongs to a fit only when both variables lie in one
// block of its partition. Between blocks the working stacks of a path may
// still hold what an earlier entry with another partition fitted there; the
// fit of the entry is zero at those pairs.
bool in_one_block(const int *label, int r, int c) {
  return label[r] >= 0 && label[r] == label[c];
}

}  // namespace

int count_block_edges(const double *Z, int p, const int *label) {
  int edges = 0;
  for (int c = 0; c < p; ++c)
    for (int r = c + 1; r < p; ++r)
      if (in_one_block(label, r, c) &&
          !(Z[r + static_cast<ptrdiff_t>(c) * p] == 0.0))
        ++edges;
  return edges;
}

}  // namespace drivers
}  // namespace tolvex

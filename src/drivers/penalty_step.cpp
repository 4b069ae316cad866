#include "penalty_step.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numeric>

#include "../host/buffer.h"
#include "../host/guard.h"
#include "../linalg.h"

namespace tolvex {
namespace drivers {

using std::ptrdiff_t;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

void check_method(int method) {
  if (method < 0 || method >= kMethodCount)
    throw_error("method = %d names no method (0 \"ggl\", 1 \"pseudo\", 2 \"space\")",
        method);
}

void check_covering_partition(const Partition &part, int p, int *seen) {
  if (part.block_count < 1) throw_error("the partition has no block (p = %d)", p);
  if (part.boundaries[0] != 0)
    throw_error("boundaries[1] = %d, but the first block starts at 0",
        part.boundaries[0]);
  if (part.boundaries[part.block_count] != p)
    throw_error("boundaries end at %d, but the blocks must cover all p = %d variables",
        part.boundaries[part.block_count], p);
  check_partition(part, p);
  for (int i = 0; i < p; ++i) seen[i] = 0;
  for (int t = 0; t < p; ++t) {
    const int m = part.members[t];
    if (seen[m]++ > 0)
      throw_error("variable %d appears twice in the members, which must be a "
          "permutation of the p = %d variables",
          m + 1, p);
  }
}

double pair_threshold(int method, double lambda) {
  switch (method) {
    case 1:
      return std::sqrt(2.0) * lambda;
    case 2:
      return 2.0 * lambda;
    default:
      return lambda;
  }
}

namespace {

// The working partition of a penalty: members grouped by block, and the
// block of every variable.
struct Blocks {
  std::vector<int> members, boundaries, label;
  int count() const { return static_cast<int>(boundaries.size()) - 1; }
  const int *of(int b) const { return members.data() + boundaries[b]; }
  int size(int b) const { return boundaries[b + 1] - boundaries[b]; }
  void relabel(int p) {
    label.assign(p, -1);
    for (int b = 0; b < count(); ++b)
      for (int t = boundaries[b]; t < boundaries[b + 1]; ++t)
        label[members[t]] = b;
  }
};


// The absolute tolerance of a block in the units of its estimate: under
// "ggl" the estimate is a precision matrix, of the order of the reciprocal
// variances, so that large variances make its entries small enough to meet
// any absolute tolerance at unit scale; the regression coefficients of "pseudo" and the partial
// correlations of "space" do not change with the scale of the data.
double tolerance_scale(const Problem &prob, const int *m, int n) {
  if (prob.method != 0) return 1.0;
  const ptrdiff_t pp = static_cast<ptrdiff_t>(prob.p) * prob.p;
  double sum = 0.0;
  for (int k = 0; k < prob.K; ++k)
    for (int a = 0; a < n; ++a)
      sum += prob.S[k * pp + m[a] + static_cast<ptrdiff_t>(m[a]) * prob.p];
  // Only ever tighter: where the variances are small the precisions are
  // large, and the relative tolerance is the one that binds.
  const double mean = sum / (static_cast<double>(n) * prob.K);
  return std::isfinite(mean) && mean > 1.0 ? 1.0 / mean : 1.0;
}

void single_fit(const Problem &prob, double *Z, double *d, int i) {
  const int p = prob.p;
  const ptrdiff_t pp = static_cast<ptrdiff_t>(p) * p;
  const ptrdiff_t ii = i + static_cast<ptrdiff_t>(i) * p;
  if (prob.method == 0)
    for (int k = 0; k < prob.K; ++k) Z[k * pp + ii] = 1.0 / prob.S[k * pp + ii];
  if (prob.method == 2)
    for (int k = 0; k < prob.K; ++k)
      d[static_cast<ptrdiff_t>(k) * p + i] = 1.0 / prob.S[k * pp + ii];
}

// A "ggl" block at max_step = 0: no solver step would run, so neither the
// sub-stacks nor the solver's set-up are made. The block keeps its warm
// start where that has a positive diagonal in every matrix (a start the
// solvers take as it is), and otherwise gets the diagonal start 1 / S_ii
// that Newton falls back on, so the estimate stays a precision matrix.
// Reported as one capped run of no iterations, as a solver would.
Info unfitted_block(const Problem &prob, double *Z, const int *m, int n) {
  const int p = prob.p, K = prob.K;
  const ptrdiff_t pp = static_cast<ptrdiff_t>(p) * p;
  auto at = [p](int r, int c) { return r + static_cast<ptrdiff_t>(c) * p; };
  bool positive = true;
  for (int k = 0; k < K && positive; ++k)
    for (int a = 0; a < n && positive; ++a)
      positive = Z[k * pp + at(m[a], m[a])] > 0.0;
  if (!positive)
    for (int k = 0; k < K; ++k) {
      double *Zk = Z + k * pp;
      const double *Sk = prob.S + k * pp;
      for (int c = 0; c < n; ++c)
        for (int r = 0; r < n; ++r)
          Zk[at(m[r], m[c])] = r == c ? 1.0 / Sk[at(m[r], m[c])] : 0.0;
    }
  Info info;
  info.status = Status::max_step;
  info.capped_runs = 1;
  return info;
}

// Fits block b of `blocks` warm from Z and U and writes it back; tells
// whether the fit reached max_step.
bool fit_block(const Problem &prob, const Blocks &blocks, int b, int round,
               const Settings &set, double *Z, double *U, double *rho_memory,
               StepResult &out, StepWorkspace &sc) {
  const int n = blocks.size(b), p = prob.p, K = prob.K;
  const int *m = blocks.of(b);
  if (n == 1) {
    single_fit(prob, Z, out.d.data(), m[0]);
    return false;
  }
  if (n < 1) return false;
  host::check_interrupt();
  const ptrdiff_t pp = static_cast<ptrdiff_t>(p) * p;
  if (prob.method == 0 && set.max_step == 0) {
    out.records.push_back({b, n, round, unfitted_block(prob, Z, m, n)});
    return true;
  }
  BlockFit fit(n, K, &sc.blocks);
  fit.start_warm(prob.S, Z, U, m, p);
  Settings block_set = set;
  if (set.scale_tolerances)
    block_set.epsilon_abs *= tolerance_scale(prob, m, n);
  if (set.adaptive_rho && rho_memory != nullptr)
    warm_rho(fit, rho_memory, m, n, K, block_set);
  const bool want_d = prob.method == 2;
  Scratch<double> d_block(&sc.blocks,
                          want_d ? static_cast<ptrdiff_t>(n) * K : 0);
  double *d = d_block.get();
  const Info info = fit.solve(prob, block_set, m, d);
  out.records.push_back({b, n, round, info});
  if (set.adaptive_rho && rho_memory != nullptr && info.rho == info.rho)
    for (int a = 0; a < n; ++a) rho_memory[m[a]] = info.rho;
  if (want_d)
    for (int k = 0; k < K; ++k)
      for (int a = 0; a < n; ++a)
        out.d[static_cast<ptrdiff_t>(k) * p + m[a]] =
            d[static_cast<ptrdiff_t>(k) * n + a];
  for (int k = 0; k < K; ++k) {
    scatter_matrix(fit.Z(k), Z + k * pp, m, n, p);
    scatter_matrix(fit.U(k), U + k * pp, m, n, p);
  }
  return info.capped_runs > 0;
}

// The fitted coefficient at (r, c) of matrix k: zero between blocks, where
// the working stack may still hold what an earlier partition fitted.
inline double fitted(const double *Zk, const Blocks &blocks, int p, int r,
                     int c) {
  if (r == c || blocks.label[r] != blocks.label[c]) return 0.0;
  return Zk[r + static_cast<ptrdiff_t>(c) * p];
}

int find(int *parent, int a) {
  while (parent[a] != a) {
    parent[a] = parent[parent[a]];
    a = parent[a];
  }
  return a;
}

// The result of one check of the optimality conditions.
struct Check {
  double kkt = 0.0, kkt_blocks = 0.0;
  int violated = 0;           // between-block pairs above the merge level
  double worst = 0.0;         // their largest norm / threshold
  bool positive_definite = true;
};

// Adds one matrix's gradient g at pair (r < c) of the group whose fitted
// entries z (at (r, c) and, for a pair group, (c, r)) are known.
inline void accumulate(double *acc_rc, double g, double z, double unit) {
  const double v = unit == 0.0 ? g : g + unit * z;
  *acc_rc += v * v;
}

// The optimality conditions of the method's objective at every pair, from
// the fit in Z and the stack S (between blocks only unless `inside`); fills
// sc.block_bad. Violations are measured against the pair threshold, or at
// lambda = 0 against the data's scale.
Check check_fit(const Problem &prob, const Blocks &blocks, const double *Z,
                const double *d, const StepOptions &opt, bool inside,
                StepWorkspace &sc) {
  const int p = prob.p, K = prob.K, method = prob.method;
  const ptrdiff_t pp = static_cast<ptrdiff_t>(p) * p;
  const double thr = pair_threshold(method, prob.lambda);
  double *acc = sc.pairs.get();
  double *norms = sc.norms.get();
  double *G = sc.work.get();
  auto at = [p](int r, int c) { return r + static_cast<ptrdiff_t>(c) * p; };
  auto w = [&prob](int k) {
    return prob.weights == nullptr ? 1.0 : prob.weights[k];
  };
  Check out;
  for (ptrdiff_t e = 0; e < pp; ++e) acc[e] = norms[e] = 0.0;
  for (int b = 0; b < blocks.count(); ++b) sc.block_bad[b] = 0.0;

  // The group norms of the fit at the pairs inside the blocks (zero
  // between them), upper triangle.
  auto for_block_pairs = [&](auto &&visit) {
    for (int b = 0; b < blocks.count(); ++b) {
      const int n = blocks.size(b);
      const int *m = blocks.of(b);
      for (int j = 1; j < n; ++j)
        for (int i = 0; i < j; ++i)
          visit(std::min(m[i], m[j]), std::max(m[i], m[j]));
    }
  };
  for_block_pairs([&](int r, int c) {
    double sum = 0.0;
    for (int k = 0; k < K; ++k) {
      const double *Zk = Z + k * pp;
      const double a = Zk[at(r, c)];
      sum += a * a;
      if (method == 1) {
        const double b = Zk[at(c, r)];
        sum += b * b;
      }
    }
    norms[at(r, c)] = std::sqrt(sum);
  });
  // Under "ggl", the connected components of the fitted pattern.
  int *comp = sc.comp.get();
  int *comp_members = sc.comp_members.get();
  int *comp_start = sc.comp_start.get();
  int comps = 0;
  if (method == 0 && inside) {
    int *parent = sc.parent.get();
    for (int i = 0; i < p; ++i) parent[i] = i;
    for_block_pairs([&](int r, int c) {
      if (norms[at(r, c)] > 0.0 || norms[at(r, c)] != norms[at(r, c)]) {
        const int a = find(parent, r), b = find(parent, c);
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
      }
    });
    for (int i = 0; i < p; ++i) comp[i] = -1;
    for (int i = 0; i < p; ++i) {
      const int root = find(parent, i);
      if (comp[root] < 0) comp[root] = comps++;
      comp[i] = comp[root];
    }
    for (int q = 0; q <= comps; ++q) comp_start[q] = 0;
    for (int i = 0; i < p; ++i) ++comp_start[comp[i] + 1];
    for (int q = 0; q < comps; ++q) comp_start[q + 1] += comp_start[q];
    for (int q = 0; q < comps; ++q) sc.fill[q] = comp_start[q];
    for (int i = 0; i < p; ++i) comp_members[sc.fill[comp[i]]++] = i;
  }

  // The subgradient of a nonzero group is its unit vector times thr.
  auto unit = [&](int r, int c) {
    const double norm = norms[at(r, c)];
    return norm > 0.0 ? thr / norm : 0.0;
  };

  if (method == 0) {
    // The inverse of Z_k is block diagonal over the connected components of
    // the fitted pattern, which are far smaller than the blocks early on a
    // path: between components the gradient is S_k itself. Column by
    // column, so that the column of sums stays in cache over the K matrices.
    for (int c = 1; c < p; ++c) {
      double *acc_c = acc + static_cast<ptrdiff_t>(c) * p;
      for (int k = 0; k < K; ++k) {
        const double *Sc = prob.S + k * pp + static_cast<ptrdiff_t>(c) * p;
        const double wk = w(k);
        if (!inside) {
          for (int r = 0; r < c; ++r) acc_c[r] += (wk * Sc[r]) * (wk * Sc[r]);
        } else {
          const int cc = comp[c];
          for (int r = 0; r < c; ++r)
            if (comp[r] != cc) acc_c[r] += (wk * Sc[r]) * (wk * Sc[r]);
        }
      }
    }
  }
  for (int k = 0; k < K; ++k) {
    const double *Sk = prob.S + k * pp;
    const double *Zk = Z + k * pp;
    const double wk = w(k);
    if (method == 0) {
      if (!inside) continue;
      for (int q = 0; q < comps; ++q) {
        const int n = comp_start[q + 1] - comp_start[q];
        if (n < 2) continue;
        const int *m = comp_members + comp_start[q];
        for (int j = 0; j < n; ++j)
          for (int i = 0; i < n; ++i)
            G[i + static_cast<ptrdiff_t>(j) * n] = Zk[at(m[i], m[j])];
        int info = 0;
        const char lower = 'L';
        F77_CALL(dpotrf)(&lower, &n, G, &n, &info FCONE);
        if (info == 0) F77_CALL(dpotri)(&lower, &n, G, &n, &info FCONE);
        if (info != 0) {
          out.positive_definite = false;
          sc.block_bad[blocks.label[m[0]]] = kInf;
          continue;
        }
        for (int j = 0; j < n; ++j)
          for (int i = j + 1; i < n; ++i) {
            const int r = std::min(m[i], m[j]), c = std::max(m[i], m[j]);
            const double g =
                wk * (Sk[at(r, c)] - G[i + static_cast<ptrdiff_t>(j) * n]);
            accumulate(&acc[at(r, c)], g, Zk[at(r, c)], unit(r, c));
          }
      }
      // A one-variable component is positive definite when its diagonal is.
      for (int i = 0; i < p; ++i)
        if (comp_start[comp[i] + 1] - comp_start[comp[i]] == 1 &&
            !(Zk[at(i, i)] > 0.0)) {
          out.positive_definite = false;
          if (blocks.label[i] >= 0) sc.block_bad[blocks.label[i]] = kInf;
        }
      continue;
    }
    // The regressions: G = W_k B_k - W_k at every pair, with B_k the fitted
    // coefficients (zero between blocks), in p * nnz(B_k).
    const double *dk = method == 2 ? d + static_cast<ptrdiff_t>(k) * p : nullptr;
    for (ptrdiff_t e = 0; e < pp; ++e) G[e] = 0.0;
    for (int c = 0; c < p; ++c) {
      double *Gc = G + static_cast<ptrdiff_t>(c) * p;
      for (int a = 0; a < p; ++a) {
        double bac = fitted(Zk, blocks, p, a, c);
        if (bac == 0.0) continue;
        if (method == 2) bac *= std::sqrt(dk[a]);
        const double *Sa = Sk + static_cast<ptrdiff_t>(a) * p;
        for (int r = 0; r < p; ++r) Gc[r] += Sa[r] * bac;
      }
      for (int r = 0; r < p; ++r) {
        if (method == 2)
          Gc[r] = std::sqrt(dk[r]) *
                  (Gc[r] - Sk[at(r, c)] * std::sqrt(dk[c]));
        else
          Gc[r] -= Sk[at(r, c)];
      }
    }
    for (int c = 1; c < p; ++c)
      for (int r = 0; r < c; ++r) {
        const bool same = blocks.label[r] == blocks.label[c];
        if (same && !inside) continue;
        const double u = same ? unit(r, c) : 0.0;
        double *slot = &acc[at(r, c)];
        if (method == 1) {
          accumulate(slot, wk * G[at(r, c)], same ? Zk[at(r, c)] : 0.0, u);
          accumulate(slot, wk * G[at(c, r)], same ? Zk[at(c, r)] : 0.0, u);
        } else {
          accumulate(slot, wk * (G[at(r, c)] + G[at(c, r)]),
                     same ? Zk[at(r, c)] : 0.0, u);
        }
      }
  }

  // At lambda = 0 every threshold is zero; violations are then measured
  // against the largest gradient the data can give a variable.
  double ref = thr;
  if (!(ref > 0.0)) {
    ref = 0.0;
    for (int i = 0; i < p; ++i) {
      double s = 0.0;
      for (int k = 0; k < K; ++k) {
        double v = w(k) * prob.S[k * pp + at(i, i)];
        if (method == 2) v *= d[static_cast<ptrdiff_t>(k) * p + i];
        s += v * v;
      }
      ref = std::max(ref, std::sqrt(s));
    }
    if (!(ref > 0.0)) ref = 1.0;
  }
  const double merge_level = thr * (1.0 + opt.merge_tol);
  for (int c = 0; c < p; ++c)
    for (int r = 0; r <= c; ++r) {
      const bool same = blocks.label[r] == blocks.label[c];
      const double norm = std::sqrt(acc[at(r, c)]);
      double v;
      // The diagonal is not penalised and carries no pair threshold to
      // measure against; it is left to the stopping rule.
      if (r == c) {
        continue;
      } else if (!same) {
        if (norm > merge_level) {
          ++out.violated;
          out.worst = std::max(out.worst, thr > 0.0 ? norm / thr : kInf);
        }
        v = std::max(0.0, norm - thr) / ref;
        out.kkt = std::max(out.kkt, v);
        continue;
      } else {
        if (!inside) continue;
        v = norms[at(r, c)] > 0.0 ? norm / ref
                                : std::max(0.0, norm - thr) / ref;
      }
      if (!(v <= kInf)) v = kInf;  // a NaN gradient fails the check
      const int b = blocks.label[r];
      sc.block_bad[b] = std::max(sc.block_bad[b], v);
    }
  for (int b = 0; b < blocks.count(); ++b)
    out.kkt_blocks = std::max(out.kkt_blocks, sc.block_bad[b]);
  out.kkt = std::max(out.kkt, out.kkt_blocks);
  return out;
}

// Joins the blocks of every between-block pair above the merge level; the
// new partition lists blocks by their smallest member, members increasing.
// `fresh` marks the blocks that are unions of two or more old ones.
int merge(const Problem &prob, Blocks &blocks, const StepWorkspace &sc,
          double merge_level, std::vector<char> &fresh) {
  const int p = prob.p, B = blocks.count();
  int *parent = sc.parent.get();
  for (int b = 0; b < B; ++b) parent[b] = b;
  const double *acc = sc.pairs.get();
  int joined = 0;
  for (int c = 1; c < p; ++c)
    for (int r = 0; r < c; ++r) {
      if (blocks.label[r] == blocks.label[c]) continue;
      if (!(std::sqrt(acc[r + static_cast<ptrdiff_t>(c) * p]) > merge_level))
        continue;
      ++joined;
      const int a = find(parent, blocks.label[r]);
      const int b = find(parent, blocks.label[c]);
      if (a != b) parent[std::max(a, b)] = std::min(a, b);
    }
  // Roots in order of their smallest member; a variable opens the block of
  // its root the first time the root is met.
  std::vector<int> new_of_root(B, -1), parts(B, 0);
  int count = 0;
  for (int i = 0; i < p; ++i) {
    const int root = find(parent, blocks.label[i]);
    if (new_of_root[root] < 0) new_of_root[root] = count++;
  }
  for (int b = 0; b < B; ++b) ++parts[find(parent, b)];
  std::vector<int> size(count, 0);
  for (int i = 0; i < p; ++i) ++size[new_of_root[find(parent, blocks.label[i])]];
  std::vector<int> start(count + 1, 0);
  for (int b = 0; b < count; ++b) start[b + 1] = start[b] + size[b];
  std::vector<int> members(p), fill(start.begin(), start.end() - 1);
  fresh.assign(count, 0);
  for (int i = 0; i < p; ++i) {
    const int root = find(parent, blocks.label[i]);
    const int nb = new_of_root[root];
    members[fill[nb]++] = i;
    if (parts[root] > 1) fresh[nb] = 1;
  }
  blocks.members = members;
  blocks.boundaries = start;
  blocks.relabel(p);
  return joined;
}

}  // namespace

void penalty_step(const Problem &prob, const Partition &part,
                  const Settings &set, const StepOptions &opt, double *Z,
                  double *U, double *rho_memory, StepResult &out,
                  StepWorkspace *ws) {
  const int p = prob.p, K = prob.K;
  check_sizes(p, K);
  check_method(prob.method);
  if (!(std::isfinite(prob.lambda) && prob.lambda >= 0.0))
    throw_error("lambda = %g must be finite and not negative", prob.lambda);
  std::unique_ptr<StepWorkspace> own;
  if (ws == nullptr || ws->p != p) {
    own.reset(new StepWorkspace(p));
    ws = own.get();
  }
  check_covering_partition(part, p, ws->fill.get());

  Blocks blocks;
  blocks.members.assign(part.members, part.members + p);
  blocks.boundaries.assign(part.boundaries,
                           part.boundaries + part.block_count + 1);
  blocks.relabel(p);
  out = StepResult();
  if (prob.method == 2) out.d.assign(static_cast<std::size_t>(p) * K, 0.0);
  StepWorkspace &sc = *ws;
  const double *d = out.d.data();

  int round = 1;
  std::vector<char> capped(blocks.count(), 0);
  for (int b = 0; b < blocks.count(); ++b)
    capped[b] = fit_block(prob, blocks, b, round, set, Z, U, rho_memory, out, sc);

  // The screening blocks decouple the group graphical lasso; for the
  // regressions they are a heuristic, and a pair between two blocks may
  // belong in the graph. Those pairs join their blocks, which are refitted
  // together, until no pair is violated.
  const bool screen_check =
      opt.fixed_blocks || (prob.method != 0 && opt.merge);
  const double merge_level =
      pair_threshold(prob.method, prob.lambda) * (1.0 + opt.merge_tol);
  Check check;
  bool checked = false;
  std::vector<char> fresh;
  std::vector<int> old_label;
  auto capped_of = [&](int i) { return capped[old_label[i]]; };
  if (screen_check) {
    for (;;) {
      check = check_fit(prob, blocks, Z, d, opt, opt.certify, sc);
      checked = opt.certify;
      if (opt.fixed_blocks || check.violated == 0) break;
      old_label = blocks.label;
      out.screening.merged_pairs +=
          merge(prob, blocks, sc, merge_level, fresh);
      ++round;
      // A merged block reached max_step if one of its parts did.
      std::vector<char> was(p, 0);
      for (int i = 0; i < p; ++i) was[i] = capped_of(i);
      capped.assign(blocks.count(), 0);
      for (int b = 0; b < blocks.count(); ++b)
        if (fresh[b])
          capped[b] = fit_block(prob, blocks, b, round, set, Z, U, rho_memory, out, sc);
        else
          capped[b] = was[blocks.of(b)[0]];
      checked = false;
    }
    out.screening.violated = check.violated;
    if (check.violated > 0) out.screening.worst = check.worst;
  }
  out.screening.rounds = round;

  // Refinement: a block whose fit is not a precision matrix ("ggl") or
  // misses the optimality conditions is fitted on from where it stopped, at
  // tolerances ten times tighter each time.
  const bool need_check = opt.certify || prob.method == 0;
  if (need_check) {
    if (!checked) check = check_fit(prob, blocks, Z, d, opt, true, sc);
    Settings tight = set;
    // Tighter tolerances cannot help a fit that reached max_step; its
    // violation is reported as it is.
    auto failing = [&](int b) {
      const double v = sc.block_bad[b];
      if (v == kInf) return true;  // not positive definite, or not finite
      return opt.certify && !capped[b] && v > opt.certificate_tol;
    };
    while (out.refinements < opt.max_refinements && set.max_step > 0) {
      bool any = false;
      for (int b = 0; b < blocks.count() && !any; ++b) any = failing(b);
      if (!any) break;
      tight.epsilon_abs /= 10.0;
      tight.epsilon_rel /= 10.0;
      ++out.refinements;
      ++round;
      std::vector<char> redo(blocks.count());
      for (int b = 0; b < blocks.count(); ++b) redo[b] = failing(b);
      for (int b = 0; b < blocks.count(); ++b)
        if (redo[b])
          capped[b] = fit_block(prob, blocks, b, round, tight, Z, U, rho_memory, out, sc);
      check = check_fit(prob, blocks, Z, d, opt, true, sc);
    }
    if (prob.method == 0) out.positive_definite = check.positive_definite ? 1 : 0;
  }
  if (opt.certify) {
    out.kkt = check.kkt;
    out.kkt_blocks = check.kkt_blocks;
    const double judged = opt.fixed_blocks ? check.kkt_blocks : check.kkt;
    out.certified = judged <= opt.certificate_tol;
  }
  out.members = blocks.members;
  out.boundaries = blocks.boundaries;
}

}  // namespace drivers
}  // namespace tolvex

#include "stack.h"

#include <cfloat>
#include <cmath>
#include <cstddef>

#include "../host/buffer.h"

namespace tolvex {

using std::ptrdiff_t;

namespace {

// Matrix k's entry e under the method's units and the weights.
struct Term {
  const double *S;
  int p, K, method;
  const double *weights, *root;
  bool products;  // correlations through sqrt(S_ii S_jj), else r_i r_j
  ptrdiff_t pp;

  double operator()(ptrdiff_t e, int k) const {
    const double x = value(e, k);
    return weights == nullptr ? x : x * weights[k];
  }
  // Without the weight.
  double value(ptrdiff_t e, int k) const {
    double x = S[e + k * pp];
    if (method == 2) {
      const ptrdiff_t i = e % p, j = e / p;
      const double si = S[i * (p + 1) + k * pp], sj = S[j * (p + 1) + k * pp];
      x = products ? x / std::sqrt(si * sj)
                   : x / (root[i + static_cast<ptrdiff_t>(k) * p] *
                          root[j + static_cast<ptrdiff_t>(k) * p]);
    }
    return x;
  }
};

}  // namespace

void screen_norms(const double *S, int p, int K, int method,
                  const double *weights, double *G) {
  const ptrdiff_t pp = static_cast<ptrdiff_t>(p) * p;
  bool tiny = false, products = true;
  for (int k = 0; k < K; ++k)
    for (int i = 0; i < p; ++i) {
      const double v = S[i * static_cast<ptrdiff_t>(p + 1) + k * pp];
      if (v < 1e-100) tiny = true;
      if (!(v >= 1e-150 && v <= 1e150)) products = false;
    }
  // Under method 2 the correlations are computed first, so that the test of
  // tiny terms below is on the stack as the norms see it.
  // Products of variances beyond 1e+-150 leave the double range; products
  // of their roots do not.
  const bool roots_needed = method == 2 && !products;
  Buffer<double> root(roots_needed ? static_cast<ptrdiff_t>(p) * K : 0);
  if (roots_needed)
    for (int k = 0; k < K; ++k)
      for (int i = 0; i < p; ++i)
        root[i + static_cast<ptrdiff_t>(k) * p] =
            std::sqrt(S[i * static_cast<ptrdiff_t>(p + 1) + k * pp]);
  const Term term{S, p, K, method, weights, root.get(), products, pp};
  if (method == 2) {
    // The diagonal of a correlation is 1, to rounding.
    tiny = false;
    for (int k = 0; k < K && !tiny; ++k)
      for (int i = 0; i < p; ++i)
        if (term.value(i * static_cast<ptrdiff_t>(p + 1), k) < 1e-100) {
          tiny = true;
          break;
        }
  }
  for (ptrdiff_t e = 0; e < pp; ++e) {
    double g = 0.0;
    for (int k = 0; k < K; ++k) {
      const double x = term(e, k);
      g += x * x;
    }
    // Squares overflow beyond about 1e154 and vanish below about 1e-154: such
    // a pair takes its norm relative to its largest term. A zero sum is most
    // often a pair of exact zeros; it can hide squares that all vanished,
    // which matters only among variables whose variances are that small.
    bool odd = !(g <= DBL_MAX) || (g < 1e-290 && (tiny || g > 0.0));
    if (odd && tiny && !(g > 0.0 || !(g <= DBL_MAX))) {
      odd = false;
      for (int k = 0; k < K; ++k)
        if (term.value(e, k) != 0.0) {
          odd = true;
          break;
        }
    }
    if (!odd) {
      G[e] = std::sqrt(g);
      continue;
    }
    double top = -1.0;
    bool missing = false;
    for (int k = 0; k < K; ++k) {
      const double a = std::fabs(term(e, k));
      if (a != a) missing = true;
      if (a > top) top = a;
    }
    if (missing) {
      G[e] = std::nan("");
      continue;
    }
    long double sum = 0.0L;
    for (int k = 0; k < K; ++k) {
      const double q = term(e, k) / top;
      sum += q * q;
    }
    G[e] = top * std::sqrt(static_cast<double>(sum));
  }
}

void screen_labels(const double *G, int p, double lambda, int *label) {
  // Union-find with the smaller root kept, so that every root is the
  // smallest member of its component.
  for (int i = 0; i < p; ++i) label[i] = i;
  auto find = [label](int a) {
    while (label[a] != a) {
      label[a] = label[label[a]];
      a = label[a];
    }
    return a;
  };
  for (int j = 0; j < p; ++j) {
    const double *col = G + static_cast<ptrdiff_t>(j) * p;
    for (int i = j + 1; i < p; ++i) {
      if (!(col[i] > lambda)) continue;
      const int a = find(i), b = find(j);
      if (a < b)
        label[b] = a;
      else if (b < a)
        label[a] = b;
    }
  }
  for (int i = 0; i < p; ++i) label[i] = find(i);
}

void symmetric_slices(const double *S, int p, int K, int *symmetric) {
  const ptrdiff_t pp = static_cast<ptrdiff_t>(p) * p;
  for (int k = 0; k < K; ++k) {
    const double *A = S + k * pp;
    int same = 1;
    for (int j = 1; j < p && same; ++j)
      for (int i = 0; i < j; ++i) {
        const double a = A[i + static_cast<ptrdiff_t>(j) * p],
                     b = A[j + static_cast<ptrdiff_t>(i) * p];
        if (!(a == b || (a != a && b != b))) {
          same = 0;
          break;
        }
      }
    symmetric[k] = same;
  }
}

void scale_stack(const double *S, const double *sd, int p, int K,
                 double *out) {
  const ptrdiff_t pp = static_cast<ptrdiff_t>(p) * p;
  for (int k = 0; k < K; ++k) {
    const double *s = sd + static_cast<ptrdiff_t>(k) * p;
    for (int j = 0; j < p; ++j)
      for (int i = 0; i < p; ++i) {
        const ptrdiff_t e = i + static_cast<ptrdiff_t>(j) * p + k * pp;
        out[e] = S[e] / (s[i] * s[j]);
      }
  }
}

}  // namespace tolvex

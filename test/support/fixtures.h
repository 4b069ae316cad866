// Small shared fixtures for the native tests: random covariance stacks and
// plain dense linear algebra to check results against.
#ifndef TOLVEX_TEST_FIXTURES_H
#define TOLVEX_TEST_FIXTURES_H

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include "core/types.h"

namespace tolvex {
namespace test {

// The solver settings of a call, by value.
inline Settings settings(double rho, double eps_abs, double eps_rel,
                         int max_step) {
  Settings set;
  set.rho = rho;
  set.epsilon_abs = eps_abs;
  set.epsilon_rel = eps_rel;
  set.max_step = max_step;
  return set;
}

using Stack = std::vector<double>;

inline double &at(Stack &s, int p, int k, int i, int j) {
  return s[static_cast<std::size_t>(k) * p * p + static_cast<std::size_t>(j) * p + i];
}
inline double at(const Stack &s, int p, int k, int i, int j) {
  return s[static_cast<std::size_t>(k) * p * p + static_cast<std::size_t>(j) * p + i];
}

// K sample covariance matrices of n draws of p correlated variables; each
// matrix is symmetric positive definite and stored in full.
inline Stack covariance_stack(int p, int K, unsigned seed, int n = 0) {
  if (n == 0) n = 3 * p + 10;
  std::mt19937 gen(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  Stack S(static_cast<std::size_t>(p) * p * K, 0.0);
  std::vector<double> x(static_cast<std::size_t>(n) * p);
  for (int k = 0; k < K; ++k) {
    for (int r = 0; r < n; ++r) {
      double carry = 0.0;
      for (int i = 0; i < p; ++i) {
        // a chain of dependent variables, so that there is structure to find
        carry = 0.6 * carry + normal(gen);
        x[static_cast<std::size_t>(r) * p + i] = carry;
      }
    }
    for (int i = 0; i < p; ++i)
      for (int j = 0; j < p; ++j) {
        double s = 0.0;
        for (int r = 0; r < n; ++r)
          s += x[static_cast<std::size_t>(r) * p + i] * x[static_cast<std::size_t>(r) * p + j];
        at(S, p, k, i, j) = s / n;
      }
  }
  return S;
}

// Largest Euclidean norm over the K entries at an off-diagonal position.
inline double largest_group_norm(const Stack &S, int p, int K) {
  double best = 0.0;
  for (int j = 0; j < p; ++j)
    for (int i = j + 1; i < p; ++i) {
      double s = 0.0;
      for (int k = 0; k < K; ++k) s += at(S, p, k, i, j) * at(S, p, k, i, j);
      best = std::max(best, std::sqrt(s));
    }
  return best;
}

// Inverse of a symmetric positive definite matrix by Gauss-Jordan.
inline std::vector<double> inverse(std::vector<double> a, int n) {
  std::vector<double> inv(static_cast<std::size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i) inv[i + static_cast<std::size_t>(i) * n] = 1.0;
  for (int c = 0; c < n; ++c) {
    int piv = c;
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(a[r + static_cast<std::size_t>(c) * n]) >
          std::fabs(a[piv + static_cast<std::size_t>(c) * n]))
        piv = r;
    for (int j = 0; j < n; ++j) {
      std::swap(a[c + static_cast<std::size_t>(j) * n], a[piv + static_cast<std::size_t>(j) * n]);
      std::swap(inv[c + static_cast<std::size_t>(j) * n], inv[piv + static_cast<std::size_t>(j) * n]);
    }
    const double d = a[c + static_cast<std::size_t>(c) * n];
    for (int j = 0; j < n; ++j) {
      a[c + static_cast<std::size_t>(j) * n] /= d;
      inv[c + static_cast<std::size_t>(j) * n] /= d;
    }
    for (int r = 0; r < n; ++r) {
      if (r == c) continue;
      const double f = a[r + static_cast<std::size_t>(c) * n];
      if (f == 0.0) continue;
      for (int j = 0; j < n; ++j) {
        a[r + static_cast<std::size_t>(j) * n] -= f * a[c + static_cast<std::size_t>(j) * n];
        inv[r + static_cast<std::size_t>(j) * n] -= f * inv[c + static_cast<std::size_t>(j) * n];
      }
    }
  }
  return inv;
}

}  // namespace test
}  // namespace tolvex

#endif

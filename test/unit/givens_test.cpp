// The deletion sequence: one Cholesky factor of order p turned, call by call,
// into the factors of the p matrices with one variable removed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include "fixtures.h"
#include "linalg.h"
#include "tolvex.h"

namespace tolvex {
namespace {

using Matrix = std::vector<double>;

double &el(Matrix &a, int n, int i, int j) {
  return a[i + static_cast<std::size_t>(j) * n];
}
double el(const Matrix &a, int n, int i, int j) {
  return a[i + static_cast<std::size_t>(j) * n];
}

// A without row and column j.
Matrix without(const Matrix &a, int n, int j) {
  const int m = n - 1;
  Matrix out(static_cast<std::size_t>(m) * m);
  for (int c = 0; c < m; ++c)
    for (int r = 0; r < m; ++r)
      el(out, m, r, c) = el(a, n, r < j ? r : r + 1, c < j ? c : c + 1);
  return out;
}

// Lower Cholesky factor by LAPACK, strict upper triangle zeroed.
Matrix cholesky(Matrix a, int n) {
  const char lower = 'L';
  int info = 0;
  if (n > 0) F77_CALL(dpotrf)(&lower, &n, a.data(), &n, &info FCONE);
  EXPECT_EQ(info, 0);
  for (int c = 1; c < n; ++c)
    for (int r = 0; r < c; ++r) el(a, n, r, c) = 0.0;
  return a;
}

// L L^T from the lower triangle of `l` only.
Matrix lower_product(const Matrix &l, int n) {
  Matrix out(static_cast<std::size_t>(n) * n, 0.0);
  for (int c = 0; c < n; ++c)
    for (int r = 0; r < n; ++r) {
      double s = 0.0;
      for (int t = 0; t <= std::min(r, c); ++t)
        s += el(l, n, r, t) * el(l, n, c, t);
      el(out, n, r, c) = s;
    }
  return out;
}

double max_abs(const Matrix &a) {
  double best = 0.0;
  for (double v : a) best = std::max(best, std::fabs(v));
  return best;
}

constexpr double kUpperMark = -777.0;

// Runs the whole sequence on one buffer whose strict upper triangle is
// marked, and hands each result to `check(j, L_sub)`.
template <class Check>
void run_sequence(const Matrix &L, int p, Check &&check) {
  const int m = p - 1;
  Matrix L_sub(static_cast<std::size_t>(m) * m, 0.0);
  for (int c = 1; c < m; ++c)
    for (int r = 0; r < c; ++r) el(L_sub, m, r, c) = kUpperMark;
  for (int j = 0; j < p; ++j) {
    Givens_rotation(L_sub.data(), L.data(), &p, &j);
    for (int c = 1; c < m; ++c)
      for (int r = 0; r < c; ++r)
        ASSERT_EQ(el(L_sub, m, r, c), kUpperMark) << "j " << j;
    check(j, L_sub);
  }
}

// The factor of a random positive definite matrix, its strict upper triangle
// holding NaN: the routine must never read it.
Matrix factor_with_poisoned_upper(const Matrix &A, int p) {
  Matrix L = cholesky(A, p);
  for (int c = 1; c < p; ++c)
    for (int r = 0; r < c; ++r) el(L, p, r, c) = NAN;
  return L;
}

TEST(GivensRotation, SequenceGivesTheFactorOfEveryDeletedMatrix) {
  for (int p : {2, 3, 4, 7, 16, 33}) {
    SCOPED_TRACE(p);
    const Matrix A = test::covariance_stack(p, 1, 100u + p);
    const Matrix L = factor_with_poisoned_upper(A, p);
    const double scale = max_abs(A);
    run_sequence(L, p, [&](int j, const Matrix &L_sub) {
      const int m = p - 1;
      const Matrix A_j = without(A, p, j);
      const Matrix reference = cholesky(A_j, m);
      const Matrix product = lower_product(L_sub, m);
      for (int c = 0; c < m; ++c)
        for (int r = c; r < m; ++r) {
          // The factor with a non-negative diagonal is unique, so the
          // rotations must land on LAPACK's up to rounding.
          EXPECT_NEAR(el(L_sub, m, r, c), el(reference, m, r, c),
                      1e-12 * std::sqrt(scale))
              << "j " << j << " (" << r << ", " << c << ")";
          EXPECT_NEAR(el(product, m, r, c), el(A_j, m, r, c), 1e-12 * scale)
              << "j " << j << " (" << r << ", " << c << ")";
        }
    });
  }
}

TEST(GivensRotation, OrderTwoAndTheLastDeletionAreExact) {
  // p = 2: deleting 0 leaves the norm of row 1, deleting 1 leaves L(0,0).
  {
    const int p = 2;
    const Matrix L = {3.0, 1.5, NAN, 2.0};
    run_sequence(L, p, [&](int j, const Matrix &L_sub) {
      EXPECT_EQ(L_sub[0], j == 0 ? std::sqrt(1.5 * 1.5 + 2.0 * 2.0) : 3.0);
    });
  }
  // The last deletion of a sequence leaves the leading block of L, bit for
  // bit: it is a copy, not a computation.
  for (int p : {3, 6}) {
    const Matrix A = test::covariance_stack(p, 1, 300u + p);
    const Matrix L = factor_with_poisoned_upper(A, p);
    run_sequence(L, p, [&](int j, const Matrix &L_sub) {
      if (j != p - 1) return;
      const int m = p - 1;
      for (int c = 0; c < m; ++c)
        for (int r = c; r < m; ++r)
          EXPECT_EQ(el(L_sub, m, r, c), el(L, p, r, c)) << r << ", " << c;
    });
  }
}

TEST(GivensRotation, OrderOneWritesNothing) {
  const int p = 1, j = 0;
  double L = 2.0, L_sub = kUpperMark;
  Givens_rotation(&L_sub, &L, &p, &j);
  EXPECT_EQ(L_sub, kUpperMark);
  EXPECT_EQ(L, 2.0);
}

// A zero on the diagonal of L at d, with L(d, d-1) = 0 as well, makes the
// first rotation of the deletion of d - 1 meet a = b = 0. The factor is
// singular but still a factor: every result must stay finite and reproduce
// A without row and column j.
TEST(GivensRotation, SingularFactorGivesFiniteFactorsOfTheDeletedMatrices) {
  const int p = 6, m = p - 1;
  std::mt19937 gen(41);
  std::uniform_real_distribution<double> entry(-1.0, 1.0);
  for (int d = 1; d < p; ++d) {
    SCOPED_TRACE(d);
    Matrix L(static_cast<std::size_t>(p) * p, NAN);
    for (int c = 0; c < p; ++c) {
      el(L, p, c, c) = 1.0 + std::fabs(entry(gen));
      for (int r = c + 1; r < p; ++r) el(L, p, r, c) = entry(gen);
    }
    el(L, p, d, d) = 0.0;
    el(L, p, d, d - 1) = 0.0;
    Matrix A = lower_product(L, p);
    const double scale = max_abs(A);
    run_sequence(L, p, [&](int j, const Matrix &L_sub) {
      for (int c = 0; c < m; ++c)
        for (int r = c; r < m; ++r)
          ASSERT_TRUE(std::isfinite(el(L_sub, m, r, c)))
              << "j " << j << " (" << r << ", " << c << ")";
      const Matrix A_j = without(A, p, j);
      const Matrix product = lower_product(L_sub, m);
      for (int c = 0; c < m; ++c)
        for (int r = c; r < m; ++r)
          EXPECT_NEAR(el(product, m, r, c), el(A_j, m, r, c), 1e-13 * scale)
              << "j " << j << " (" << r << ", " << c << ")";
    });
  }
}

}  // namespace
}  // namespace tolvex

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/group_prox.h"

namespace tolvex {
namespace {

double objective(const std::vector<double> &a, const std::vector<double> &c,
                 double lambda, const std::vector<double> &z) {
  double q = 0.0, n = 0.0;
  for (std::size_t k = 0; k < a.size(); ++k) {
    q += a[k] / 2 * (z[k] - c[k]) * (z[k] - c[k]);
    n += z[k] * z[k];
  }
  return q + lambda * std::sqrt(n);
}

struct ProxCase {
  std::vector<double> a, c;
  double lambda;
};

// Unequal curvatures (the case that needs the root-find), equal ones, one
// coefficient (the soft-threshold), a group at the edge of zero, and a
// curvature spread of 1e12.
const ProxCase kCases[] = {
    {{1.0, 4.0, 0.25}, {2.0, -1.0, 3.0}, 0.7},
    {{2.0, 2.0}, {1.0, 1.0}, 1.0},
    {{3.0}, {-2.0}, 1.5},
    {{1.0, 1.0}, {0.6, 0.8}, 1.0},
    {{1e-6, 1e6, 1.0}, {5.0, 1e-5, -2.0}, 0.01},
    {{0.5, 7.0, 1.0, 2.0}, {0.0, 0.0, 0.0, 0.0}, 0.1},
};

TEST(GroupProx, MeetsTheOptimalityConditionsAndBeatsEveryNeighbour) {
  std::mt19937 gen(7);
  std::normal_distribution<double> step(0.0, 1e-4);
  for (const ProxCase &pc : kCases) {
    const int K = static_cast<int>(pc.a.size());
    std::vector<double> z(K);
    const double t = group_prox(pc.a.data(), pc.c.data(), K, pc.lambda, z.data());
    double n = 0.0, ac = 0.0;
    for (int k = 0; k < K; ++k) {
      n += z[k] * z[k];
      ac += pc.a[k] * pc.c[k] * pc.a[k] * pc.c[k];
    }
    EXPECT_NEAR(t, std::sqrt(n), 1e-14 * (1 + t));
    if (t == 0.0) {
      // Zero is optimal exactly when the subgradient ball holds a o c.
      EXPECT_LE(std::sqrt(ac), pc.lambda);
    } else {
      for (int k = 0; k < K; ++k)  // a_k (z_k - c_k) + lambda z_k / t = 0
        EXPECT_NEAR(pc.a[k] * (z[k] - pc.c[k]) + pc.lambda * z[k] / t, 0.0,
                    1e-12 * (1 + pc.a[k] * std::fabs(pc.c[k])));
    }
    const double best = objective(pc.a, pc.c, pc.lambda, z);
    for (int trial = 0; trial < 200; ++trial) {
      std::vector<double> w(z);
      for (double &v : w) v += step(gen);
      EXPECT_GE(objective(pc.a, pc.c, pc.lambda, w), best - 1e-15);
    }
  }
}

TEST(GroupProx, IsTheSoftThresholdAtOneCoefficient) {
  for (double c : {-3.0, -0.2, 0.0, 0.4, 5.0}) {
    double z;
    group_prox(std::vector<double>{2.0}.data(), &c, 1, 1.0, &z);
    const double expect = std::copysign(std::fmax(std::fabs(c) - 0.5, 0.0), c);
    EXPECT_DOUBLE_EQ(z, expect) << "c = " << c;
  }
}

TEST(GroupProx, AtZeroPenaltyReturnsTheCentre) {
  const double a[] = {1.0, 3.0}, c[] = {-1.0, 2.0};
  double z[2];
  group_prox(a, c, 2, 0.0, z);
  EXPECT_EQ(z[0], -1.0);
  EXPECT_EQ(z[1], 2.0);
}

}  // namespace
}  // namespace tolvex

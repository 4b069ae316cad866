// The penalty step: merges of screening blocks joined by violated pairs,
// the certificate, and the checks of the .Call entry's partition.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "drivers/penalty_step.h"
#include "fixtures.h"
#include "host_double.h"
#include "host_test.h"

namespace tolvex {
namespace {

using Stack = std::vector<double>;

// 2 and 3 nearly collinear, 1 follows their difference: screening at
// lambda = 0.25 puts 1 alone, the regressions join it to both.
Stack collinear_triple() {
  return {1, .2, -.2, .2, 1, .9, -.2, .9, 1};
}

// Two variables that follow the difference of a collinear pair, on either
// side of it: screening gives {1}, {2, 3}, {4}, and the violated pairs join
// 1 to the pair and the pair to 4, so all three blocks become one.
Stack chain() {
  const int p = 4;
  Stack S(p * p, 0.0);
  auto set = [&](int i, int j, double v) { S[i + j * p] = S[j + i * p] = v; };
  for (int i = 0; i < p; ++i) set(i, i, 1.0);
  set(1, 2, 0.9);
  set(0, 1, 0.2);
  set(0, 2, -0.2);
  set(3, 1, -0.2);
  set(3, 2, 0.2);
  return S;
}

struct Step {
  Stack S;
  int p, K;
  std::vector<int> members, boundaries;
  double lambda;
  int method;
  Settings set;
  drivers::StepOptions opt;
  Stack Z, U;
  drivers::StepResult out;

  Step(Stack s, int p_, int K_, std::vector<int> m, std::vector<int> b,
       double l, int method_)
      : S(std::move(s)), p(p_), K(K_), members(std::move(m)),
        boundaries(std::move(b)), lambda(l), method(method_),
        Z(S.size(), 0.0), U(S.size(), 0.0) {
    set.epsilon_abs = 1e-6;
    set.epsilon_rel = 1e-4;
    set.max_step = 5000;
    opt.merge_tol = 1e-4;
  }
  void run(drivers::StepWorkspace *ws = nullptr) {
    Problem prob;
    prob.S = S.data();
    prob.p = p;
    prob.K = K;
    prob.method = method;
    prob.lambda = lambda;
    const drivers::Partition part{members.data(), boundaries.data(),
                                  static_cast<int>(boundaries.size()) - 1};
    drivers::penalty_step(prob, part, set, opt, Z.data(), U.data(), nullptr,
                          out, ws);
  }
  int edges() const {
    int e = 0;
    for (int c = 0; c < p; ++c)
      for (int r = c + 1; r < p; ++r) e += Z[r + c * p] != 0.0;
    return e;
  }
};

class PenaltyStepTest : public test::HostTest {};

TEST_F(PenaltyStepTest, RegressionsMergeScreeningBlocksJoinedByViolatedPairs) {
  struct Case {
    const char *name;
    Stack S;
    int p;
    std::vector<int> members, boundaries;
    int blocks_before;
  };
  const Case cases[] = {
      {"suppressor triple", collinear_triple(), 3, {0, 1, 2}, {0, 1, 3}, 2},
      {"chain of three blocks", chain(), 4, {0, 1, 2, 3}, {0, 1, 3, 4}, 3},
  };
  for (const Case &c : cases)
    for (int method : {1, 2}) {
      SCOPED_TRACE(std::string(c.name) + ", method " + std::to_string(method));
      Step step(c.S, c.p, 1, c.members, c.boundaries, 0.25, method);
      step.run();
      ASSERT_EQ(step.out.boundaries.size(), 2u);  // one block
      EXPECT_EQ(step.out.screening.rounds, 2);
      EXPECT_GE(step.out.screening.merged_pairs, c.blocks_before - 1);
      EXPECT_EQ(step.out.screening.violated, 0);
      EXPECT_TRUE(step.out.certified);
      EXPECT_LE(step.out.kkt, step.opt.certificate_tol);
      // The refit of round 2 is the merged block only.
      int second = 0;
      for (const auto &r : step.out.records) second += r.round == 2;
      EXPECT_EQ(second, 1);
      // The graph of one joint fit of all variables.
      std::vector<int> all(c.p);
      for (int i = 0; i < c.p; ++i) all[i] = i;
      Step joint(c.S, c.p, 1, all, {0, c.p}, 0.25, method);
      joint.run();
      EXPECT_EQ(step.edges(), joint.edges());
      EXPECT_GE(step.edges(), c.p);
    }
}

TEST_F(PenaltyStepTest, FixedBlocksAreCheckedButNotMerged) {
  Step step(collinear_triple(), 3, 1, {0, 1, 2}, {0, 1, 3}, 0.25, 1);
  step.opt.fixed_blocks = true;
  step.run();
  EXPECT_EQ(step.out.boundaries, (std::vector<int>{0, 1, 3}));
  EXPECT_EQ(step.out.screening.rounds, 1);
  EXPECT_GT(step.out.screening.violated, 0);
  EXPECT_GT(step.out.screening.worst, 1.0);
  // The fit inside the given blocks is certified all the same.
  EXPECT_LE(step.out.kkt_blocks, step.opt.certificate_tol);
  EXPECT_GT(step.out.kkt, step.out.kkt_blocks);
  EXPECT_TRUE(step.out.certified);
}

TEST_F(PenaltyStepTest, CertificateReportsAFitStoppedEarly) {
  const Stack S = test::covariance_stack(6, 2, 3);
  for (int method : {0, 1, 2}) {
    SCOPED_TRACE(method);
    Step early(S, 6, 2, {0, 1, 2, 3, 4, 5}, {0, 6}, 0.05, method);
    early.set.max_step = 1;
    early.opt.fixed_blocks = true;
    early.run();
    EXPECT_FALSE(early.out.certified);
    EXPECT_GT(early.out.kkt_blocks, early.opt.certificate_tol);
    Step full(S, 6, 2, {0, 1, 2, 3, 4, 5}, {0, 6}, 0.05, method);
    full.opt.fixed_blocks = true;
    full.run();
    EXPECT_TRUE(full.out.certified);
    EXPECT_LT(full.out.kkt_blocks, 0.01);
  }
}

TEST_F(PenaltyStepTest, AnIndefiniteGglFitIsRefinedUntilPositiveDefinite) {
  // Few samples and a stopping rule so loose that the first fit stops
  // while one of its matrices is not positive definite.
  Step step(test::covariance_stack(6, 2, 25, 8), 6, 2, {0, 1, 2, 3, 4, 5},
            {0, 6}, 0.2, 0);
  step.set.epsilon_abs = step.set.epsilon_rel = 0.3;
  step.set.rho = 1.0;
  step.opt.certify = false;  // positive definiteness alone
  step.opt.fixed_blocks = true;
  step.run();
  EXPECT_EQ(step.out.refinements, 1);
  EXPECT_EQ(step.out.positive_definite, 1);
  ASSERT_EQ(step.out.records.size(), 2u);
  EXPECT_EQ(step.out.records[1].round, 2);
  // Without the refinement the same fit is indefinite.
  Step once(test::covariance_stack(6, 2, 25, 8), 6, 2, {0, 1, 2, 3, 4, 5},
            {0, 6}, 0.2, 0);
  once.set = step.set;
  once.opt = step.opt;
  once.opt.max_refinements = 0;
  once.run();
  EXPECT_EQ(once.out.positive_definite, 0);
}

TEST_F(PenaltyStepTest, ScaledTolerancesFindTheEdgeOfASmallPrecision) {
  // lambda_max = 5e7; at lambda = 5e6 the (2, 3) edge belongs in the graph,
  // but its precision entries are of order 1e-8, below any absolute
  // tolerance at unit scale.
  const Stack S = {1e-8, 0, 0, 0, 1e8, 5e7, 0, 5e7, 1e8};
  Step step(S, 3, 1, {0, 1, 2}, {0, 1, 3}, 5e6, 0);
  step.set.epsilon_abs = 1e-5;
  step.set.epsilon_rel = 1e-3;
  step.set.scale_tolerances = true;
  step.set.adaptive_rho = true;
  step.run();
  EXPECT_EQ(step.edges(), 1);
  EXPECT_TRUE(step.out.certified);
  EXPECT_EQ(step.out.positive_definite, 1);
}

// A path keeps one workspace: once it has served the largest block, a
// penalty takes nothing more from the heap, whatever the solver.
TEST_F(PenaltyStepTest, AWorkspaceThatHasSeenTheLargestBlockAllocatesNothing) {
  struct Case {
    const char *name;
    int method;
    Solver solver;
  };
  const Case cases[] = {
      {"ggl, ADMM", 0, Solver::admm},       {"ggl, Newton", 0, Solver::newton},
      {"pseudo, ADMM", 1, Solver::admm},    {"pseudo, descent", 1, Solver::coordinate_descent},
      {"space, ADMM", 2, Solver::admm},     {"space, descent", 2, Solver::coordinate_descent},
  };
  const int p = 6, K = 2;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    drivers::StepWorkspace ws(p);
    Step step(test::covariance_stack(p, K, 3), p, K, {0, 1, 2, 3, 4, 5},
              {0, 6}, 0.02, c.method);
    step.set.solver = c.solver;
    step.opt.fixed_blocks = true;
    step.run(&ws);
    const Stack first = step.Z;
    // Smaller blocks and a sparser fit along the path.
    for (double lambda : {0.02, 0.05, 0.1}) {
      step.lambda = lambda;
      step.boundaries = {0, 3, 6};
      const long before = test::allocations_made();
      step.run(&ws);
      EXPECT_EQ(test::allocations_made(), before) << "lambda " << lambda;
    }
    // The arena changes where the buffers are, not what the fit is.
    Step fresh(test::covariance_stack(p, K, 3), p, K, {0, 1, 2, 3, 4, 5},
               {0, 6}, 0.02, c.method);
    fresh.set.solver = c.solver;
    fresh.opt.fixed_blocks = true;
    fresh.run();
    EXPECT_EQ(fresh.Z, first);
  }
}

TEST_F(PenaltyStepTest, AnInterruptUnwindsTheStepWithoutLeaks) {
  for (int after : {0, 3}) {
    SCOPED_TRACE(after);
    test::interrupt_after(after);
    Step step(test::covariance_stack(6, 2, 3), 6, 2, {0, 1, 2, 3, 4, 5},
              {0, 3, 6}, 0.05, 1);
    EXPECT_THROW(step.run(), Interrupted);
    test::reset();
  }
}

TEST_F(PenaltyStepTest, RejectsUnknownMethodsAndPartitionsThatDoNotCoverTheVariables) {
  struct Case {
    const char *name;
    int method;
    std::vector<int> members, boundaries;
    const char *message;
  };
  const Case cases[] = {
      {"unknown method", 3, {0, 1, 2}, {0, 3}, "names no method"},
      {"negative method", -1, {0, 1, 2}, {0, 3}, "names no method"},
      {"repeated member", 0, {0, 1, 1}, {0, 3}, "appears twice"},
      {"short cover", 0, {0, 1, 2}, {0, 2}, "must cover"},
      {"late start", 0, {0, 1, 2}, {1, 3}, "first block starts at 0"},
      {"member outside", 0, {0, 1, 7}, {0, 3}, "outside"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Step step(collinear_triple(), 3, 1, c.members, c.boundaries, 0.25,
              c.method);
    try {
      step.run();
      ADD_FAILURE() << "no error";
    } catch (const Error &e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << e.what();
    }
  }
}

}  // namespace
}  // namespace tolvex

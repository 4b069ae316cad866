// The single-penalty, warm-started and path drivers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "drivers/block_fit.h"
#include "drivers/legacy_path.h"
#include "fixtures.h"
#include "host_double.h"
#include "host_test.h"
#include "tolvex.h"

namespace tolvex {
namespace {

using test::at;
using test::Stack;

// The output buffers start out full of this value, so an entry the driver never wrote still
// compares equal to it. 7.5 has an exact binary form, which lets the tests use exact equality.
constexpr double kSentinel = 7.5;

// A single-penalty call with everything by value.
struct SimpleCall {
  int p = 5, K = 3;
  Stack S;
  std::vector<int> out_index{0, 1, 2};
  std::vector<int> members{0, 1, 2, 3, 4};
  std::vector<int> boundaries{0, 5};
  double lambda = 0.1, rho = 1.0, eps_abs = 1e-6, eps_rel = 1e-4;
  int method = 0, max_step = 1000;

  // The stack is built with the literals 5 and 3, which have to agree with the defaults of p and
  // K. A test that changes either one must replace S as well.
  SimpleCall() : S(test::covariance_stack(5, 3, 17)) {}

  Stack run() {
    // The output holds one p by p column-major square per entry of out_index, in the order of that
    // list. With the defaults that is 5 * 5 * 3 = 75 values.
    Stack out(static_cast<std::size_t>(p) * p * out_index.size(), kSentinel);
    run_into(out);
    return out;
  }
  void run_into(Stack &out) {
    const int out_count = static_cast<int>(out_index.size());
    // The boundaries list has one entry more than there are blocks: {0, 5} is one block and {0} is
    // none. The list must not be empty here, or the count would become -1.
    const int block_count = static_cast<int>(boundaries.size()) - 1;
    ADMM_simple(S.data(), out.data(), &p, &K, out_index.data(), &out_count,
                members.data(), boundaries.data(), &block_count, &lambda,
                &method, &rho, &eps_abs, &eps_rel, &max_step);
  }
};

// The fit of one block straight from the solver, for comparison.
Stack solve_block(const Stack &S, int p, int K, const std::vector<int> &m,
                  double lambda, int method = 0) {
  const int n = static_cast<int>(m.size());
  Stack sub(static_cast<std::size_t>(n) * n * K);
  drivers::gather(S.data(), sub.data(), m.data(), n, p, K);
  // Z and U start at zero, the same cold start that the comparison with ADMM_simple assumes. For a
  // method other than 0 no solver runs and the zeros are returned.
  Stack Z(sub.size(), 0.0), U(sub.size(), 0.0);
  // These settings repeat the defaults of SimpleCall. The results are compared bit for bit, so a
  // change to the tolerances, rho or step limit in one place has to be made in the other.
  const double rho = 1.0, eps_abs = 1e-6, eps_rel = 1e-4;
  const int max_step = 1000;
  if (method == 0)
    ADMM_local_glasso(sub.data(), Z.data(), U.data(), &n, &K, &lambda, &rho,
                      &eps_abs, &eps_rel, &max_step);
  return Z;
}

class DriversTest : public test::HostTest {};

TEST_F(DriversTest, SimpleWritesEachSelectedBlockSquare) {
  SimpleCall c;
  // Blocks {3, 1} and {4, 0} listed from offset 1; variable 2 is in no block.
  c.members = {9, 3, 1, 4, 0};
  // The first block begins at offset 1, so members[0] = 9 belongs to no block. It lies outside
  // 0..4, and the call must still succeed because that slot is never used as an index.
  c.boundaries = {1, 3, 5};
  // Matrix 2 is selected twice and out of order, so the first and third output squares must be
  // equal and the middle one must hold matrix 0.
  c.out_index = {2, 0, 2};
  const Stack out = c.run();
  const Stack b0 = solve_block(c.S, 5, 3, {3, 1}, c.lambda);
  const Stack b1 = solve_block(c.S, 5, 3, {4, 0}, c.lambda);
  const int blocks[2][2] = {{3, 1}, {4, 0}};
  const Stack *fits[2] = {&b0, &b1};
  for (int j = 0; j < 3; ++j) {
    const int k = c.out_index[j];
    for (int col = 0; col < 5; ++col)
      for (int row = 0; row < 5; ++row) {
        // An entry is expected to change only if its row and column lie in the same block. The fit
        // is indexed by position within the block: row 3, column 1 of the output is entry (0, 1)
        // of the fit of {3, 1}. Entries between blocks, and all of row and column 2, keep the
        // sentinel.
        double expected = kSentinel;
        for (int b = 0; b < 2; ++b)
          for (int a = 0; a < 2; ++a)
            for (int bb = 0; bb < 2; ++bb)
              if (blocks[b][a] == row && blocks[b][bb] == col)
                expected = at(*fits[b], 2, k, a, bb);
        EXPECT_EQ(at(out, 5, j, row, col), expected) << j << " " << row << " " << col;
      }
  }
  // Nothing is carried between calls.
  EXPECT_EQ(c.run(), out);
}

TEST_F(DriversTest, SimpleEdgeCases) {
  struct Case {
    const char *name;
    int method;
    std::vector<int> members, boundaries, out_index;
  };
  // A block of one variable has the closed form 1/S_ii under method 0 and is left unwritten under
  // the other methods. An unknown method writes zeros into a larger block, yet still leaves the
  // singleton {2} alone. With nothing selected the output is empty, so that case checks only that
  // the call returns without an error or a message.
  const Case cases[] = {
      {"no blocks", 0, {0}, {0}, {0, 1}},
      {"singleton under method 0", 0, {3}, {0, 1}, {2, 0}},
      {"singleton under method 1", 1, {3}, {0, 1}, {2, 0}},
      {"singleton under method 2", 2, {3}, {0, 1}, {2, 0}},
      {"nothing selected", 0, {0, 1, 2}, {0, 3}, {}},
      {"unknown method 5", 5, {0, 1, 4, 2}, {0, 3, 4}, {1}},
      {"unknown method -1", -1, {0, 1, 4, 2}, {0, 3, 4}, {1}},
      {"empty block skipped", 0, {2}, {0, 0, 0, 1}, {1}},
  };
  for (const Case &cs : cases) {
    SimpleCall c;
    c.method = cs.method;
    c.members = cs.members;
    c.boundaries = cs.boundaries;
    c.out_index = cs.out_index;
    const Stack out = c.run();
    const std::string name = cs.name;
    for (std::size_t j = 0; j < cs.out_index.size(); ++j)
      for (int col = 0; col < 5; ++col)
        for (int row = 0; row < 5; ++row) {
          const double got = at(out, 5, static_cast<int>(j), row, col);
          double expected = kSentinel;
          if (name == "singleton under method 0" && row == 3 && col == 3)
            expected = 1.0 / at(c.S, 5, cs.out_index[j], 3, 3);
          if (name == "empty block skipped" && row == 2 && col == 2)
            expected = 1.0 / at(c.S, 5, cs.out_index[j], 2, 2);
          // rfind with position 0 tests for a prefix, so this covers both unknown methods. Block
          // {0, 1, 4} becomes exact zeros while entry (2, 2), the singleton, stays at the
          // sentinel.
          if (name.rfind("unknown", 0) == 0) {
            const bool in0 = (row == 0 || row == 1 || row == 4) &&
                             (col == 0 || col == 1 || col == 4);
            if (in0) expected = 0.0;
          }
          EXPECT_EQ(got, expected) << name << " j=" << j << " (" << row << "," << col << ")";
        }
    EXPECT_TRUE(test::printed().empty()) << name;
  }
}

TEST_F(DriversTest, BadIndicesStopTheCallBeforeAnyWrite) {
  struct Case {
    const char *name;
    std::vector<int> members, boundaries, out_index;
    int K;
    const char *message;
  };
  // The messages give positions in the caller's whole arrays: members[3] is the second member of
  // block 1. The boundaries far before the list differ by 2, a plausible block size, so a check of
  // sizes alone would accept them and the members would then be read out of bounds. The negative K
  // comes with an empty out_index, so no selected index can be reported in its place.
  const Case cases[] = {
      {"member too large", {0, 1, 2, 5}, {0, 2, 4}, {0}, 3, "members[3] = 5 is outside 0..4"},
      {"negative member", {0, 1, -1, 2}, {0, 2, 4}, {0}, 3, "members[2] = -1 is outside 0..4"},
      {"negative block size", {0, 1, 2, 3}, {0, 2, 1}, {0}, 3,
       "block 1 has negative size -1 (boundaries[1] = 2, boundaries[2] = 1)"},
      {"boundaries far before the list", {0, 1}, {-100000000, -99999998}, {0}, 3,
       "boundaries[0] = -100000000 is outside 0..5 (p = 5)"},
      {"boundary before the list", {0, 1}, {-2, 2}, {0}, 3,
       "boundaries[0] = -2 is outside 0..5 (p = 5)"},
      {"boundary past the list", {0, 1, 2, 3, 4}, {0, 6}, {0}, 3,
       "boundaries[1] = 6 is outside 0..5 (p = 5)"},
      {"out_index too large", {0, 1}, {0, 2}, {0, 3}, 3, "out_index[1] = 3 is outside 0..2"},
      {"negative out_index", {0, 1}, {0, 2}, {-1}, 3, "out_index[0] = -1"},
      {"negative K", {0, 1}, {0, 2}, {}, -2, "K = -2 is negative"},
  };
  for (const Case &cs : cases) {
    SimpleCall c;
    c.members = cs.members;
    c.boundaries = cs.boundaries;
    c.out_index = cs.out_index;
    c.K = cs.K;
    const long live = test::live_allocations();
    // At least one square is allocated even when out_index is empty, so that a stray write in the
    // negative K case would land in the buffer and show up.
    Stack out(static_cast<std::size_t>(25) * std::max<std::size_t>(1, cs.out_index.size()), kSentinel);
    try {
      c.run_into(out);
      ADD_FAILURE() << cs.name << ": no error";
    } catch (const test::HostError &e) {
      const std::string what = e.what();
      EXPECT_EQ(what.rfind("ADMM_simple: ", 0), 0u) << what;
      EXPECT_NE(what.find(cs.message), std::string::npos) << cs.name << ": " << what;
    }
    for (double v : out) EXPECT_EQ(v, kSentinel) << cs.name;
    EXPECT_EQ(test::live_allocations(), live) << cs.name;
  }
}

TEST_F(DriversTest, OutOfMemoryIsAnErrorWithoutLeaks) {
  SimpleCall c;
  c.members = {0, 1, 2, 3, 4};
  c.boundaries = {0, 2, 5};
  const long live = test::live_allocations();
  // Every count from 0 to 11 has to end in an error. The bound therefore relies on this call
  // asking for at least 12 allocations; an implementation that needs fewer would succeed at the
  // higher counts and reach ADD_FAILURE, and the bound would have to be lowered.
  for (int granted = 0; granted < 12; ++granted) {
    test::fail_allocation_after(granted);
    try {
      c.run();
      ADD_FAILURE() << "no error with " << granted << " allocations granted";
    } catch (const test::HostError &e) {
      EXPECT_NE(std::string(e.what()).find("cannot allocate"), std::string::npos);
    }
    EXPECT_EQ(test::live_allocations(), live);
  }
}

// ADMM_cluster through its C entry.
void cluster(const Stack &S, Stack &Z, Stack &U, int p, int K,
             const std::vector<int> &members, const std::vector<int> &boundaries,
             int method, double lambda = 0.1, double rho = 1.0) {
  // Z and U are both input and output, p * p * K values each. Zeros give a cold start and an
  // earlier fit gives a warm one.
  const int block_count = static_cast<int>(boundaries.size()) - 1;
  const double eps_abs = 1e-6, eps_rel = 1e-4;
  const int max_step = 1000;
  ADMM_cluster(S.data(), Z.data(), U.data(), &p, &K, members.data(),
               boundaries.data(), &block_count, &lambda, &method, &rho,
               &eps_abs, &eps_rel, &max_step);
}

TEST_F(DriversTest, ClusterWritesZAndUForAllMatrices) {
  const int p = 5, K = 3;
  const Stack S = test::covariance_stack(p, K, 17);
  struct Case {
    const char *name;
    int method;
    std::vector<int> members, boundaries;
  };
  // None of these calls may change the stacks. For an unknown method this differs from
  // ADMM_simple, which writes zeros into blocks of two or more variables; here the caller's warm
  // start survives.
  const Case untouched[] = {
      {"no blocks", 0, {0}, {0}},
      {"singleton under method 1", 1, {2}, {0, 1}},
      {"singleton under method 2", 2, {2}, {0, 1}},
      {"unknown method 7", 7, {0, 1, 2, 3, 4}, {0, 3, 5}},
  };
  Stack Z0(S.size()), U0(S.size());
  for (std::size_t e = 0; e < S.size(); ++e) {
    Z0[e] = std::sin(static_cast<double>(e));
    // Every third value is a negative zero. It equals 0.0 under ==, so only the byte comparison
    // below can tell whether it was rewritten as a positive zero.
    U0[e] = e % 3 == 0 ? -0.0 : std::cos(static_cast<double>(e));
  }
  for (const Case &cs : untouched) {
    Stack Z = Z0, U = U0;
    cluster(S, Z, U, p, K, cs.members, cs.boundaries, cs.method);
    EXPECT_EQ(std::memcmp(Z.data(), Z0.data(), Z.size() * sizeof(double)), 0) << cs.name;
    EXPECT_EQ(std::memcmp(U.data(), U0.data(), U.size() * sizeof(double)), 0) << cs.name;
  }

  // A singleton under method 0: 1/S_ii in every matrix, U left alone.
  Stack Z = Z0, U = U0;
  cluster(S, Z, U, p, K, {2}, {0, 1}, 0);
  for (int k = 0; k < K; ++k)
    for (std::size_t e = 0; e < 25; ++e) {
      const std::size_t idx = k * 25 + e;
      // In column-major order with p = 5, entry 12 is 2 + 2 * 5, the diagonal element of variable
      // 2.
      EXPECT_EQ(Z[idx], e == 12 ? 1.0 / S[idx] : Z0[idx]);
      EXPECT_EQ(U[idx], U0[idx]);
    }
}

TEST_F(DriversTest, ClusterFromZerosMatchesSimpleAndWarmStartsFromItsResult) {
  SimpleCall c;
  c.members = {4, 0, 2, 1, 3};
  c.boundaries = {0, 3, 5};
  const Stack cold = c.run();
  Stack Z(c.S.size(), 0.0), U(c.S.size(), 0.0);
  cluster(c.S, Z, U, c.p, c.K, c.members, c.boundaries, 0, c.lambda);
  for (int k = 0; k < c.K; ++k)
    for (int col = 0; col < 5; ++col)
      for (int row = 0; row < 5; ++row) {
        // Both tests ask for membership in {4, 0, 2}. They agree when row and column are both in
        // that block or both in the other block {1, 3}, and differ exactly for a pair that spans
        // the two.
        const bool same_block = ((row == 4 || row == 0 || row == 2) ==
                                 (col == 4 || col == 0 || col == 2));
        if (same_block) {
          EXPECT_EQ(at(Z, 5, k, row, col), at(cold, 5, k, row, col));
        } else {
          // Cross-block entries are zero here because the stacks started at zero, whereas
          // ADMM_simple leaves the sentinel in those places. That is why the two results are
          // compared only within blocks.
          EXPECT_EQ(at(Z, 5, k, row, col), 0.0);
          EXPECT_EQ(at(U, 5, k, row, col), 0.0);
        }
      }
  // Restarting from a converged fit converges at once and stays put.
  drivers::FitStats stats;
  // The restart overwrites Z in place, so the first result is copied for the comparison. The fit
  // is called below the C entry because ADMM_cluster has no argument that reports iterations.
  const Stack Z1 = Z;
  tolvex::Problem prob;
  prob.S = c.S.data();
  prob.p = c.p;
  prob.K = c.K;
  prob.lambda = c.lambda;
  drivers::fit_partition(prob, Z.data(), U.data(),
                         drivers::Partition{c.members.data(),
                                            c.boundaries.data(), 2},
                         test::settings(1.0, c.eps_abs, c.eps_rel, 1000),
                         &stats);
  EXPECT_LE(stats.iterations, 4);
  // The restart still takes a few steps from a point that met the tolerances only approximately,
  // so the values may drift slightly and exact equality would be too strict.
  for (std::size_t e = 0; e < Z.size(); ++e) EXPECT_NEAR(Z[e], Z1[e], 1e-4);
}

TEST(EdgeCount, CountsStrictlyLowerEntriesThatAreNotZero) {
  const double Z[9] = {5.0, -0.0, NAN,   // column 0: (1,0) = -0.0, (2,0) = NaN
                       1.0, 2.0, 0.0,    // column 1: (0,1) above, (2,1) = 0
                       3.0, INFINITY, 1e-300};
  // The one entry counted is the NaN, since NaN != 0 is true while -0.0 != 0 is false. The
  // infinity sits at (1, 2), above the diagonal, and has no effect.
  EXPECT_EQ(drivers::count_edges(Z, 3), 1);
  const double only_upper[4] = {1.0, 0.0, 2.0, 1.0};
  EXPECT_EQ(drivers::count_edges(only_upper, 2), 0);
}

// A path call with everything by value.
struct PathCall {
  int p = 3, K = 2;
  Stack S;
  std::vector<int> out_index{1, 0};
  // The lists of all path entries are laid end to end. members holds p indices per entry, entry 0
  // first. boundaries holds block_count + 1 offsets per entry, but in the order of the walk, last
  // entry first, and each offset counts from the start of that entry's own members.
  std::vector<int> members, boundaries, block_count;
  std::vector<double> lambda, rho;
  double edge_fraction = 10.0, eps_abs = 1e-6, eps_rel = 1e-4;
  int method = 0, max_step = 1000;

  PathCall() : S(test::covariance_stack(3, 2, 5)) {}

  // Every entry one block of all p variables.
  void one_block_each(std::vector<double> lambdas) {
    lambda = lambdas;
    rho.assign(lambda.size(), 1.0);
    members.clear();
    boundaries.clear();
    block_count.assign(lambda.size(), 1);
    // All entries get the same boundaries {0, p}, so the reversed order of that list makes no
    // difference here. Tests with unequal partitions have to lay it out by hand.
    for (std::size_t l = 0; l < lambda.size(); ++l) {
      for (int i = 0; i < p; ++i) members.push_back(i);
      boundaries.push_back(0);
      boundaries.push_back(p);
    }
  }
  void run_into(Stack &out, drivers::FitStats *stats = nullptr) {
    const int g = static_cast<int>(out_index.size());
    const int N = static_cast<int>(lambda.size());
    // Without stats the call goes through the C entry, which takes pointers and has no place for
    // an iteration count. With stats the same fields are packed for fit_path directly.
    if (stats == nullptr) {
      ADMM_lambda(S.data(), out.data(), &p, &K, out_index.data(), &g,
                  members.data(), boundaries.data(), block_count.data(),
                  lambda.data(), &N, &method, &edge_fraction, rho.data(),
                  &eps_abs, &eps_rel, &max_step);
    } else {
      tolvex::Problem prob;
      prob.S = S.data();
      prob.p = p;
      prob.K = K;
      prob.method = method;
      const drivers::PathSpec path{lambda.data(),  rho.data(),
                                   N,              members.data(),
                                   boundaries.data(), block_count.data(),
                                   edge_fraction,  out_index.data(), g};
      drivers::fit_path(prob, path, test::settings(1.0, eps_abs, eps_rel, max_step),
                        out.data(), stats);
    }
  }
  Stack run() {
    // Each path entry takes p * p values per selected matrix. The floor of one entry keeps the
    // buffer from being empty when there are no lambdas.
    Stack out(static_cast<std::size_t>(p) * p * out_index.size() * std::max<std::size_t>(1, lambda.size()), kSentinel);
    run_into(out);
    return out;
  }
};

TEST_F(DriversTest, PathStopsOnceTheGraphIsTooDenseAndMarksTheRest) {
  PathCall c;
  // At a penalty no smaller than the largest group norm every off-diagonal group is zero, so twice
  // that value guarantees a fit without edges.
  const double top = test::largest_group_norm(c.S, 3, 2);
  // Entry 3 (visited first) has no edges, entry 2 is dense.
  c.one_block_each({0.01, 0.01, 0.01, 2.0 * top});
  c.edge_fraction = 0.0;
  const Stack out = c.run();
  ASSERT_EQ(out.size(), 72u);
  for (std::size_t e = 0; e < 36; ++e) {
    // One entry spans 3 * 3 * 2 = 18 values. Entries 1 and 0 are skipped, and each carries only
    // the marker -1 in its last slot: 18 + 17 = 35 and 17.
    const double expected = (e == 35 || e == 17) ? -1.0 : kSentinel;
    EXPECT_EQ(out[e], expected) << e;
  }
  // Blocks 3 and 2 are written in full: the two selected matrices.
  Stack Z(c.S.size(), 0.0), U(c.S.size(), 0.0);
  // The order matters: Z and U are carried from entry 3 into entry 2, as in the walk itself. A
  // cold start for entry 2 would end at slightly different values and break the exact comparison.
  for (int l : {3, 2}) {
    cluster(c.S, Z, U, 3, 2, {0, 1, 2}, {0, 3}, 0, c.lambda[l]);
    for (int j = 0; j < 2; ++j)
      for (int e = 0; e < 9; ++e)
        EXPECT_EQ(out[l * 18 + j * 9 + e], Z[c.out_index[j] * 9 + e]) << l;
  }
  EXPECT_EQ(drivers::count_edges(out.data() + 3 * 18, 3), 0);
  EXPECT_GT(drivers::count_edges(out.data() + 2 * 18, 3), 0);
}

TEST_F(DriversTest, PathReadsBoundaryListsInWalkOrderWithEachEntrysRho) {
  PathCall c;
  c.p = 4;
  c.K = 2;
  c.S = test::covariance_stack(4, 2, 8);
  c.out_index = {0};
  // Entry 1 (walked first): one block; entry 0: blocks {0,1} and {3,2}.
  c.lambda = {0.05, 0.2};
  c.rho = {2.0, 0.5};
  c.members = {0, 1, 3, 2, /* entry 1 */ 2, 0, 1, 3};
  c.block_count = {2, 1};
  // Read in entry order instead, these offsets would give entry 0 the list {0, 4, 0}, whose second
  // block has a negative size.
  c.boundaries = {/* entry 1 */ 0, 4, /* entry 0 */ 0, 2, 4};
  const Stack out = c.run();

  Stack Z(c.S.size(), 0.0), U(c.S.size(), 0.0);
  cluster(c.S, Z, U, 4, 2, {2, 0, 1, 3}, {0, 4}, 0, 0.2, 0.5);
  for (int e = 0; e < 16; ++e) EXPECT_EQ(out[16 + e], Z[e]);
  cluster(c.S, Z, U, 4, 2, {0, 1, 3, 2}, {0, 2, 4}, 0, 0.05, 2.0);
  // Between the blocks of entry 0 the working stack still holds entry 1's
  // fit; the output of entry 0 is zero there.
  const int block_of[4] = {0, 0, 1, 1};
  for (int col = 0; col < 4; ++col)
    for (int row = 0; row < 4; ++row) {
      const int e = row + 4 * col;
      if (block_of[row] == block_of[col]) {
        EXPECT_EQ(out[e], Z[e]) << row << " " << col;
      } else {
        EXPECT_NE(Z[e], 0.0);
        EXPECT_EQ(out[e], 0.0) << row << " " << col;
      }
    }
}

// Non-nested partitions: entry 2 (walked first) fits one block, entries 1
// and 0 split it. The stale cross-block values must not count as edges.
TEST_F(DriversTest, PathCountsEdgesOnlyWithinTheEntrysBlocks) {
  PathCall c;
  c.p = 4;
  c.K = 1;
  c.S = test::covariance_stack(4, 1, 8);
  c.out_index = {0};
  // The penalty is small enough to leave the single block of entry 2 full, with all 4 * 3 / 2 = 6
  // possible edges. Entries 1 and 0 consist of four singletons and can have none.
  c.lambda = {0.001, 0.001, 0.001};
  c.rho = {1.0, 1.0, 1.0};
  c.members = {0, 1, 2, 3, /* entry 1 */ 0, 1, 2, 3, /* entry 2 */ 0, 1, 2, 3};
  c.block_count = {4, 4, 1};
  c.boundaries = {/* entry 2 */ 0, 4, /* entry 1 */ 0, 1, 2, 3, 4,
                  /* entry 0 */ 0, 1, 2, 3, 4};
  c.edge_fraction = 0.5;  // stop once a fit has more than 2 edges
  const Stack out = c.run();
  EXPECT_EQ(drivers::count_edges(out.data() + 2 * 16, 4), 6);
  // Entry 2 exceeded the limit, so entry 1 is cut and carries the marker.
  EXPECT_EQ(out[1 * 16 + 15], -1.0);
  // Six edges are the most that four variables can have, so a limit of 2.0 * 4 = 8 never stops the
  // walk.
  c.edge_fraction = 2.0;  // 8 edges allowed: every entry is fitted
  const Stack all = c.run();
  for (int l : {1, 0}) {
    EXPECT_EQ(drivers::count_edges(all.data() + l * 16, 4), 0) << l;
    EXPECT_NE(all[l * 16 + 15], -1.0) << l;
  }
}

TEST_F(DriversTest, PathEdgeCases) {
  {  // no entries: nothing written
    PathCall c;
    c.one_block_each({});
    Stack out(18, kSentinel);
    c.run_into(out);
    for (double v : out) EXPECT_EQ(v, kSentinel);
  }
  {  // a negative limit marks every entry and fits nothing
    PathCall c;
    c.one_block_each({0.1, 0.2, 0.3});
    // The limit is below zero, so even a graph without edges exceeds it and the walk stops before
    // its first fit. The markers land at 17, 35 and 53.
    c.edge_fraction = -0.5;
    drivers::FitStats stats;
    Stack out(54, kSentinel);
    c.run_into(out, &stats);
    EXPECT_EQ(stats.iterations, 0);
    for (std::size_t e = 0; e < out.size(); ++e)
      EXPECT_EQ(out[e], e % 18 == 17 ? -1.0 : kSentinel) << e;
  }
  {  // an unknown method writes zeros and never stops
    PathCall c;
    c.one_block_each({0.1, 0.2, 0.3});
    c.method = 9;
    // The limit of zero edges is the strictest that still admits an empty graph. The zeros written
    // for the unknown method have no edges, so all three entries are filled and none is marked.
    c.edge_fraction = 0.0;
    for (double v : c.run()) EXPECT_EQ(v, 0.0);
  }
}

TEST_F(DriversTest, PathRejectsBadArgumentsBeforeAnyWrite) {
  struct Case {
    const char *name;
    void (*spoil)(PathCall &);
    const char *message;
  };
  // With two entries, boundaries[0] and [1] belong to entry 1 and [2] and [3] to entry 0, so the
  // messages name the entry and a position within its own list. The bad member is in entry 0,
  // which is fitted last; finding the output untouched shows that the whole path is checked before
  // entry 1 is fitted.
  const Case cases[] = {
      {"no selected matrix", [](PathCall &c) { c.out_index.clear(); },
       "out_count = 0, but a path needs at least 1"},
      {"out_index too large", [](PathCall &c) { c.out_index = {0, 2}; },
       "out_index[1] = 2 is outside 0..1"},
      {"member of the last-visited entry", [](PathCall &c) { c.members[1] = 3; },
       "path entry 0: members[1] = 3 is outside 0..2"},
      {"negative block size",
       [](PathCall &c) {
         c.boundaries[2] = 2;
         c.boundaries[3] = 1;
       },
       "path entry 0: block 0 has negative size -1"},
      {"boundary before the member list", [](PathCall &c) { c.boundaries[3] = -1; },
       "path entry 0: boundaries[1] = -1 is outside 0..3 (p = 3)"},
      {"boundary in the next entry's members", [](PathCall &c) { c.boundaries[1] = 6; },
       "path entry 1: boundaries[1] = 6 is outside 0..3 (p = 3)"},
      {"negative block count", [](PathCall &c) { c.block_count[1] = -1; },
       "block_count[1] = -1 is negative"},
  };
  for (const Case &cs : cases) {
    PathCall c;
    c.one_block_each({0.1, 0.2});
    cs.spoil(c);
    // The size is fixed at 9 * 2 * 2 = 36 because one case clears out_index, from which run would
    // compute an empty buffer.
    Stack out(36, kSentinel);
    try {
      c.run_into(out);
      ADD_FAILURE() << cs.name << ": no error";
    } catch (const test::HostError &e) {
      EXPECT_NE(std::string(e.what()).find(cs.message), std::string::npos)
          << cs.name << ": " << e.what();
    }
    for (double v : out) EXPECT_EQ(v, kSentinel) << cs.name;
  }
}

}  // namespace
}  // namespace tolvex

// The arena of a path: reuse without new heap blocks, growth to the peak,
// nested frames, failures without leaks.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "host/arena.h"
#include "host_double.h"
#include "host_test.h"

namespace tolvex {
namespace {

class ArenaTest : public test::HostTest {};

// One fit's buffers, each filled with its index.
void fit_like(Arena &arena, const std::vector<std::ptrdiff_t> &sizes) {
  Arena::Frame frame(&arena);
  std::vector<double *> taken;
  for (std::ptrdiff_t n : sizes) {
    Scratch<double> s(&arena, n);
    taken.push_back(s.get());
  }
  for (double *at : taken)
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(at) % alignof(std::max_align_t), 0u);
}

TEST_F(ArenaTest, GrowsToThePeakOnceAndThenReuses) {
  struct Case {
    const char *name;
    std::vector<std::vector<std::ptrdiff_t>> fits;  // in order
  };
  const Case cases[] = {
      {"one fit repeated", {{100, 7, 3000}, {100, 7, 3000}}},
      {"largest first", {{5000, 5000}, {10, 20}, {4000, 900}}},
      {"growing", {{10}, {10, 2000}, {3000, 3000, 1}, {3000, 3000, 1}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Arena arena;
    // The first pass may allocate; a second pass over the same fits, with
    // the arena at the peak of the first, must not.
    for (const auto &sizes : c.fits) fit_like(arena, sizes);
    const long before = test::allocations_made();
    for (const auto &sizes : c.fits) fit_like(arena, sizes);
    EXPECT_EQ(test::allocations_made(), before);
    EXPECT_EQ(test::live_allocations(), live_ + 1);  // the main block alone
  }
}

TEST_F(ArenaTest, AnInnerFrameGivesBackOnlyWhatItTook) {
  Arena arena;
  Arena::Frame outer(&arena);
  Scratch<double> kept(&arena, 16);
  for (int i = 0; i < 16; ++i) kept[i] = i;
  {
    Arena::Frame inner(&arena);
    Scratch<double> temporary(&arena, 64);
    for (int i = 0; i < 64; ++i) temporary[i] = -1.0;
  }
  Scratch<double> next(&arena, 8);
  for (int i = 0; i < 8; ++i) next[i] = 100.0;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(kept[i], i);
}

TEST_F(ArenaTest, ScratchWithoutArenaIsItsOwnHeapBlock) {
  {
    Scratch<int> own(nullptr, 10);
    EXPECT_EQ(test::live_allocations(), live_ + 1);
    Scratch<int> none(nullptr, 0);
    EXPECT_EQ(none.get(), nullptr);
  }
  EXPECT_EQ(test::live_allocations(), live_);
}

TEST_F(ArenaTest, MemoryThatCannotBeHadIsBadAllocWithoutLeaks) {
  for (int granted = 0; granted <= 2; ++granted) {
    SCOPED_TRACE(granted);
    {
      Arena arena;
      test::fail_allocation_after(granted);
      try {
        Arena::Frame frame(&arena);
        Scratch<double> a(&arena, 100), b(&arena, 100), c(&arena, 100);
        EXPECT_GE(granted, 3) << "no error";
      } catch (const std::bad_alloc &) {
      }
      test::reset();
    }
    EXPECT_EQ(test::live_allocations(), live_);
  }
  Arena arena;
  EXPECT_THROW(Scratch<double>(&arena, PTRDIFF_MAX), std::bad_alloc);
}

}  // namespace
}  // namespace tolvex

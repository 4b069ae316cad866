// Shared pieces of the benchmarks: a wall clock and allocation counts taken
// through the host double.
#ifndef TOLVEX_BENCH_SUPPORT_H
#define TOLVEX_BENCH_SUPPORT_H

#include <chrono>
#include <new>

#include "host_double.h"

namespace tolvex {
namespace bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// True when `body` runs to its end with at most `allowed` allocations; the
// one after them fails, which the core turns into std::bad_alloc. Forgets the
// recorded warnings too.
template <class Body>
bool fits_in_allocations(Body &&body, int allowed) {
  test::reset();
  test::fail_allocation_after(allowed);
  bool ok = true;
  try {
    body();
  } catch (const std::bad_alloc &) {
    ok = false;
  }
  test::reset();
  return ok;
}

// The number of allocations `body` makes, or -1 if it needs more than
// `limit`. `body` must start from the same inputs every time it is called.
template <class Body>
int count_allocations(Body &&body, int limit) {
  for (int m = 0; m <= limit; ++m)
    if (fits_in_allocations(body, m)) return m;
  return -1;
}

}  // namespace bench
}  // namespace tolvex

#endif

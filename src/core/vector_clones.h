// Newton's hot loops compiled twice, for AVX2 and for the baseline of the
// target, with the CPU choosing at load time. R's default flags target the
// baseline (SSE2 on x86-64), which leaves half of each vector unit idle on
// loops over a column. (Coordinate descent vectorises across its K
// matrices already and gained nothing from clones.) The loops vectorised
// are element-wise or keep their own partial sums, and -ffp-contract=off
// holds in both copies, so both give the same numbers. The floats of
// conjugate gradients' products are vectorised the same way. Only where the
// loader supports it (ifunc: glibc on x86-64, with GCC or clang); elsewhere
// the macro is empty.
#ifndef TOLVEX_CORE_VECTOR_CLONES_H
#define TOLVEX_CORE_VECTOR_CLONES_H

#include <climits>  // defines __GLIBC__ where there is glibc

#if defined(__x86_64__) && defined(__linux__) && defined(__GLIBC__) && \
    !defined(TOLVEX_NO_VECTOR_CLONES) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define TOLVEX_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif
#endif

#ifndef TOLVEX_VECTOR_CLONES
#define TOLVEX_VECTOR_CLONES
#endif

// A helper of the cloned loops, inlined so that each clone compiles it for
// its own target.
#if defined(__GNUC__)
#define TOLVEX_INLINE_IN_CLONES __attribute__((always_inline)) inline
#else
#define TOLVEX_INLINE_IN_CLONES inline
#endif

#endif  // TOLVEX_CORE_VECTOR_CLONES_H

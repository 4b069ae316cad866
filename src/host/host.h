// The few services the numerical core takes from its host. The R package
// build maps them to R (host_r.cpp); the unit tests link a recording double.
#ifndef TOLVEX_HOST_H
#define TOLVEX_HOST_H

#include <cstddef>

namespace tolvex {
namespace host {

// Prints "Warning: algorithm does not converge at max step = %d!\n".
void warn_step_limit(int max_step);

// Reports a caller's error to the host. Under R this longjmps, so it may only
// be called from a frame that holds no live C++ objects (see guard.h).
[[noreturn]] void fail(const char *message);

// Scratch memory; allocate returns nullptr when none can be had.
void *allocate(std::size_t bytes);
void release(void *block);

}  // namespace host
}  // namespace tolvex

#endif

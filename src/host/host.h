// The few services the numerical core takes from its host. The R package
// build maps them to R (r/r_host.cpp); the unit tests link a recording double.
#ifndef TOLVEX_HOST_H
#define TOLVEX_HOST_H

#include <cstddef>

namespace tolvex {

// Thrown by host::check_interrupt when the user asked to stop; it unwinds
// like any error and becomes the host's own interrupt at the boundary.
struct Interrupted {};

namespace host {

// Prints "Warning: algorithm does not converge at max step = %d!\n".
void warn_step_limit(int max_step);

// Throws Interrupted when the user has asked to stop (Ctrl-C). Cheap enough
// to call once per iteration; it never longjmps.
void check_interrupt();

// Reports a caller's error to the host. Under R this longjmps, so it may only
// be called from a frame that holds no live C++ objects (see guard.h).
[[noreturn]] void fail(const char *message);

// Hands the interrupt caught by check_interrupt back to the host, under the
// same condition as fail.
[[noreturn]] void raise_interrupt();

// Scratch memory; allocate returns nullptr when none can be had.
void *allocate(std::size_t bytes);
void release(void *block);

}  // namespace host
}  // namespace tolvex

#endif

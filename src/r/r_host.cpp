// Host services of the R package build: the console, interrupts, errors and
// the heap.
#include <cstdlib>

#include <R_ext/Error.h>
#include <R_ext/Print.h>
#include <Rinternals.h>

#include "../host/host.h"

// Signals R's interrupt condition, as the event loop does on Ctrl-C.
extern "C" void Rf_onintr(void);

namespace tolvex {
namespace host {

namespace {

void check_user_interrupt(void *) { R_CheckUserInterrupt(); }

}  // namespace

void warn_step_limit(int max_step) {
  Rprintf("Warning: algorithm does not converge at max step = %d!\n", max_step);
}

// R_CheckUserInterrupt longjmps on a pending interrupt; inside
// R_ToplevelExec the jump ends there, and no C++ frame is skipped.
void check_interrupt() {
  if (!R_ToplevelExec(check_user_interrupt, nullptr)) throw Interrupted();
}

void fail(const char *message) { Rf_error("%s", message); }

void raise_interrupt() {
  Rf_onintr();
  // Only reached when R holds interrupts back; an error stops the call all
  // the same.
  Rf_error("interrupted");
}

void *allocate(std::size_t bytes) { return std::malloc(bytes); }

void release(void *block) { std::free(block); }

}  // namespace host
}  // namespace tolvex

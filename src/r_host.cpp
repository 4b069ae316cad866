// Host services of the R package build: the console, errors and the heap.
#include <cstdlib>

#include <R_ext/Print.h>
#include <R_ext/Error.h>

#include "host/host.h"

namespace tolvex {
namespace host {

void warn_step_limit(int max_step) {
  Rprintf("Warning: algorithm does not converge at max step = %d!\n", max_step);
}

void fail(const char *message) { Rf_error("%s", message); }

void *allocate(std::size_t bytes) { return std::malloc(bytes); }

void release(void *block) { std::free(block); }

}  // namespace host
}  // namespace tolvex

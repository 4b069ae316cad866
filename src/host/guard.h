// The boundary between the C entry points and the C++ core.
//
// The core reports problems by throwing. R's error call longjmps, which would
// skip the destructors of every C++ object between it and R, so the message is
// copied out and every C++ object is destroyed before the host is told.
#ifndef TOLVEX_GUARD_H
#define TOLVEX_GUARD_H

#include <cstdarg>
#include <cstdio>
#include <new>
#include <stdexcept>

#include "host.h"

namespace tolvex {

// An error of the caller's making (a bad index, a failed factorisation).
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws an Error with a printf-style message; the compiler checks every
// format against its values.
[[noreturn]] inline void throw_error(const char *format, ...)
    __attribute__((format(printf, 1, 2)));

inline void throw_error(const char *format, ...) {
  char message[256];
  va_list values;
  va_start(values, format);
  std::vsnprintf(message, sizeof message, format, values);
  va_end(values);
  throw Error(message);
}

// `routine` prefixes the message; null for none (the .Call entry, whose
// caller words its own errors).
template <class Body>
void guarded(const char *routine, Body &&body) {
  char message[512];
  bool failed = false, interrupted = false;
  try {
    body();
  } catch (const Interrupted &) {
    interrupted = true;
  } catch (const std::bad_alloc &) {
    std::snprintf(message, sizeof message, "%s%scannot allocate scratch memory",
                  routine ? routine : "", routine ? ": " : "");
    failed = true;
  } catch (const std::exception &e) {
    std::snprintf(message, sizeof message, "%s%s%s", routine ? routine : "",
                  routine ? ": " : "", e.what());
    failed = true;
  }
  // Only the character buffer is alive here.
  if (interrupted) host::raise_interrupt();
  if (failed) host::fail(message);
}

}  // namespace tolvex

#endif

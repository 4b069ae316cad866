// Test double of the host: what the core printed, host errors as exceptions,
// and allocations that can be made to fail.
#ifndef TOLVEX_TEST_HOST_DOUBLE_H
#define TOLVEX_TEST_HOST_DOUBLE_H

#include <stdexcept>
#include <string>
#include <vector>

namespace tolvex {
namespace test {

// Thrown where R would raise an error.
struct HostError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Thrown where R would signal an interrupt.
struct HostInterrupt {};

// Lines printed through the host since the last reset().
const std::vector<std::string> &printed();
// Forgets printed lines and any allocation failure or interrupt that was
// armed.
void reset();
// The allocation after `successes` more successful ones returns nullptr
// (and so does every later one); -1 disarms.
void fail_allocation_after(int successes);
// The check for an interrupt after `passed_checks` more quiet ones reports
// one, as if the user had pressed Ctrl-C; reset() disarms.
void interrupt_after(int passed_checks);
// Checks for an interrupt made so far.
long interrupt_checks();
// Blocks obtained and not yet released.
long live_allocations();
// Blocks obtained since the program started.
long allocations_made();

}  // namespace test
}  // namespace tolvex

#endif

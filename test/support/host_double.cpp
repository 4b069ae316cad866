/*
 * Stands in for the host with file-scope state: tests arm a countdown, run the core, then read the
 * captured lines and counters. In both countdowns a negative value means disarmed and 0 means the
 * next call trips.
 */
#include "host_double.h"

#include <cstdio>
#include <cstdlib>

#include "host/host.h"

namespace tolvex {
namespace {

std::vector<std::string> lines;
int allocations_left = -1;
long live = 0;
long made = 0;
int checks_left = -1;
long checks = 0;

}  // namespace

namespace host {

void warn_step_limit(int max_step) {
  char line[96];
  std::snprintf(line, sizeof line,
                "Warning: algorithm does not converge at max step = %d!\n",
                max_step);
  lines.emplace_back(line);
}

void check_interrupt() {
  ++checks;
  if (checks_left < 0) return;
  // Disarming before the throw makes it fire once: after interrupt_after(2), two checks pass, the
  // third throws and later ones are quiet.
  if (checks_left == 0) {
    checks_left = -1;
    throw Interrupted();
  }
  --checks_left;
}

void fail(const char *message) { throw test::HostError(message); }

void raise_interrupt() { throw test::HostInterrupt(); }

void *allocate(std::size_t bytes) {
  if (allocations_left == 0) return nullptr;
  if (allocations_left > 0) --allocations_left;
  // malloc(0) may return null, which would look like a failed allocation.
  void *block = std::malloc(bytes == 0 ? 1 : bytes);
  if (block != nullptr) {
    ++live;
    ++made;
  }
  return block;
}

void release(void *block) {
  if (block == nullptr) return;
  --live;
  std::free(block);
}

}  // namespace host

namespace test {

const std::vector<std::string> &printed() { return lines; }

// Leaves live, made and checks running, so tests compare them with an earlier reading.
void reset() {
  lines.clear();
  allocations_left = -1;
  checks_left = -1;
}

void interrupt_after(int passed_checks) { checks_left = passed_checks; }

long interrupt_checks() { return checks; }

void fail_allocation_after(int successes) { allocations_left = successes; }

long live_allocations() { return live; }

long allocations_made() { return made; }

}  // namespace test
}  // namespace tolvex

/*
 * Counts output writes and compares the count with preset positions to fail or signal one.
 */
#include "output_faults.h"

#include <signal.h>

#include "platform.h"

namespace treegen {

namespace {

long writes_made = 0;
long fail_write_at = 0;
bool fail_close = false;
long raise_at = 0;
int raised = 0;

}  // namespace

void FailOutputAt(long k, bool close_fails) {
  // After 3 writes, k = 2 stores 5; 0 never matches, as counting precedes the comparison.
  fail_write_at = k == 0 ? 0 : writes_made + k;
  fail_close = close_fails;
}

void RaiseAtOutput(long k, int sig) {
  raise_at = k == 0 ? 0 : writes_made + k;
  raised = sig;
}

bool WriteShouldFail() {
  ++writes_made;
  if (writes_made == raise_at) raise(raised);
  return writes_made == fail_write_at;
}

bool CloseShouldFail() { return fail_close; }

}  // namespace treegen

#include "output_faults.h"

#include "platform.h"

namespace treegen {

namespace {

long writes_made = 0;
long fail_write_at = 0;
bool fail_close = false;

}  // namespace

void FailOutputAt(long k, bool close_fails) {
  fail_write_at = k == 0 ? 0 : writes_made + k;
  fail_close = close_fails;
}

bool WriteShouldFail() { return ++writes_made == fail_write_at; }

bool CloseShouldFail() { return fail_close; }

}  // namespace treegen

// The progress line of treekit stress: tree k of T, and the time left
// reckoned from the nodes run so far, since a program's time mostly grows
// with the size of its input. The programs' standard error comes through
// here while the line is shown, so that their text never lands on the line.
#include <cstdio>

#include "platform.h"
#include "stress.h"

namespace treekit {

Progress::Progress() : enabled_(treegen::IsTerminal(treegen::Stream::kError)) {}

Progress::~Progress() { Erase(); }

void Progress::Tick(int number, int count, int size, int previous_size, std::size_t bytes) {
  if (!enabled_) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  number_ = number;
  nodes_ += size;
  bytes_ += bytes;
  if (number == 1) {
    state_.trees = count;
    state_.start_ms = treegen::MonotonicMilliseconds();
    state_.total_lines = size;
    first_size_ = size;
    return;
  }
  if (number == 2) {
    // Now the sizes of all trees are known: they grow by one step.
    const long long last = first_size_ + static_cast<long long>(count - 1) * (size - previous_size);
    state_.total_lines = (first_size_ + last) * count / 2;
  }
  DrawLocked(false);
}

void Progress::Shrinking(int number, int size, int runs) {
  if (!enabled_) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!shrinking_) {
    // The shrink's own quiet second: a short shrink shows no line.
    shrinking_ = true;
    state_.start_ms = treegen::MonotonicMilliseconds();
    state_.last_draw_ms = -1;
  }
  char text[80];
  std::snprintf(text, sizeof text, "shrinking tree %d: %d %s fail, %d %s", number, size,
                size == 1 ? "node" : "nodes", runs, runs == 1 ? "run" : "runs");
  char out[treegen::kProgressTextMax];
  const std::size_t n =
      treegen::ProgressRedrawText(&state_, text, treegen::MonotonicMilliseconds(),
                                  treegen::TerminalColumns(treegen::Stream::kError), out);
  if (n > 0) treegen::WriteStream(treegen::Stream::kError, out, n);
}

void Progress::Pass(const char* data, std::size_t size) {
  const std::lock_guard<std::mutex> lock(mutex_);
  EraseLocked();
  treegen::WriteStream(treegen::Stream::kError, data, size);
  line_open_ = size > 0 && data[size - 1] != '\n';
  DrawLocked(true);
}

void Progress::Erase() {
  if (!enabled_) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  EraseLocked();
}

void Progress::EraseLocked() {
  char out[treegen::kProgressTextMax];
  const std::size_t n = treegen::ProgressErase(&state_, out);
  if (n > 0) treegen::WriteStream(treegen::Stream::kError, out, n);
}

// Draws the line when it is due, or at once when now is set (after a
// program's text took its place); never after text that did not end its line.
void Progress::DrawLocked(bool now) {
  if (line_open_ || number_ < 2) return;
  if (now) state_.last_draw_ms = -1;
  char out[treegen::kProgressTextMax];
  const std::size_t n =
      treegen::ProgressRedraw(&state_, number_, nodes_, bytes_, treegen::MonotonicMilliseconds(),
                              treegen::TerminalColumns(treegen::Stream::kError), out);
  if (n > 0) treegen::WriteStream(treegen::Stream::kError, out, n);
}

}  // namespace treekit

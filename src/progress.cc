#include "progress.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform.h"

namespace treegen {

namespace {

constexpr std::int64_t kQuietMs = 1000;
constexpr std::int64_t kRedrawMs = 100;
// The clock is read only this often; a line takes well under a microsecond,
// so a few thousand of them still give many readings per redraw.
constexpr std::int64_t kLinesPerCheck = 4096;

bool enabled = false;
ProgressState run;
std::int64_t next_check = 0;

// "m:ss" or "h:mm:ss" for a time left, rounded up to whole seconds.
void PutTimeLeft(char* out, std::size_t room, std::int64_t ms) {
  const std::int64_t s = (ms + 999) / 1000;
  if (s >= 3600) {
    std::snprintf(out, room, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  } else {
    std::snprintf(out, room, "%lld:%02lld", static_cast<long long>(s / 60),
                  static_cast<long long>(s % 60));
  }
}

// Carriage return, text, then blanks over whatever of the last line is longer.
std::size_t Overwrite(ProgressState* state, const char* text, char* out) {
  std::size_t length = std::strlen(text);
  out[0] = '\r';
  std::copy_n(text, length, out + 1);
  const std::size_t shown = length;
  for (; length < state->drawn; ++length) out[1 + length] = ' ';
  state->drawn = shown;
  return 1 + length;
}

}  // namespace

std::size_t ProgressRedraw(ProgressState* state, int tree, std::int64_t lines, std::uint64_t bytes,
                           std::int64_t now_ms, char* out) {
  const std::int64_t elapsed = now_ms - state->start_ms;
  if (elapsed < kQuietMs || lines <= 0) return 0;
  if (state->last_draw_ms >= 0 && now_ms - state->last_draw_ms < kRedrawMs) return 0;
  state->last_draw_ms = now_ms;
  char left[32];
  PutTimeLeft(left, sizeof left, elapsed * (state->total_lines - lines) / lines);
  char text[kProgressTextMax / 2];
  std::snprintf(text, sizeof text, "tree %d/%d  %.1f%%  %.1f MB  %s left", tree, state->trees,
                100.0 * static_cast<double>(lines) / static_cast<double>(state->total_lines),
                static_cast<double>(bytes) / 1e6, left);
  return Overwrite(state, text, out);
}

std::size_t ProgressErase(ProgressState* state, char* out) {
  if (state->drawn == 0) return 0;
  const std::size_t length = Overwrite(state, "", out);
  out[length] = '\r';
  return length + 1;
}

void StartProgress(int trees, std::int64_t total_lines) {
  enabled = StandardErrorIsTerminal();
  if (!enabled) return;
  run = ProgressState{trees, total_lines, MonotonicMilliseconds(), -1, 0};
  next_check = kLinesPerCheck;
}

void TickProgress(int tree, std::int64_t lines, std::uint64_t bytes) {
  if (!enabled || lines < next_check) return;
  next_check = lines + kLinesPerCheck;
  char out[kProgressTextMax];
  const std::size_t n = ProgressRedraw(&run, tree, lines, bytes, MonotonicMilliseconds(), out);
  if (n > 0) WriteStandardError(out, n);
}

void EndProgress() {
  char out[kProgressTextMax];
  const std::size_t n = enabled ? ProgressErase(&run, out) : 0;
  if (n > 0) WriteStandardError(out, n);
  enabled = false;
}

}  // namespace treegen

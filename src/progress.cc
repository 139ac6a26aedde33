#include "progress.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform.h"

namespace treegen {

namespace {

constexpr std::int64_t kQuietMs = 1000;
constexpr std::int64_t kRedrawMs = 100;
// The clock is read only this often; a line takes about a microsecond, so a
// few thousand of them still give many readings per redraw.
constexpr std::int64_t kLinesPerCheck = 4096;
// Narrower terminals get no line at all; a terminal that does not tell its
// width is taken to have the classic 80 columns.
constexpr int kNarrowestColumns = 20;
constexpr int kUnknownColumns = 80;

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

constexpr char kEraseToEnd[] = "\x1b[J";
// The line is drawn with the terminal's wrap at the last column turned off,
// and the wrap turned on again after it: a line that reaches the terminal
// after it was made narrower than the width the line was cut for then stays
// on one row, its end lost, instead of wrapping onto a second row and taking
// the carriage return after it there, above which the next line would leave
// the first row standing.
constexpr char kWrapOff[] = "\x1b[?7l";
constexpr char kWrapOn[] = "\x1b[?7h";

char* Append(char* end, const char* text) { return std::copy_n(text, std::strlen(text), end); }

// Carriage return and text, then what clears the rest of the last line: the
// erase to the end of the screen, followed by a carriage return back to the
// line's start, or blanks over whatever of the last line is longer, though no
// further than the row's last column but one, so that a narrower terminal
// does not wrap them.
std::size_t Overwrite(ProgressState* state, const char* text, std::size_t room, char* out) {
  const std::size_t length = std::strlen(text);
  out[0] = '\r';
  char* end = out + 1;
  if (state->escapes) end = Append(end, kWrapOff);
  end = std::copy_n(text, length, end);
  if (state->escapes) {
    end = Append(Append(end, kEraseToEnd), kWrapOn);
    *end++ = '\r';
  } else {
    end = std::fill_n(end, std::min(state->drawn, room) - std::min(length, state->drawn), ' ');
  }
  state->drawn = length;
  return static_cast<std::size_t>(end - out);
}

// Whether a redraw is due at now_ms in a terminal of *columns columns, which
// an unknown width (0) becomes the classic 80 for; it then counts as drawn.
bool RedrawIsDue(ProgressState* state, std::int64_t now_ms, int* columns) {
  if (now_ms - state->start_ms < kQuietMs) return false;
  if (state->last_draw_ms >= 0 && now_ms - state->last_draw_ms < kRedrawMs) return false;
  if (*columns == 0) *columns = kUnknownColumns;
  if (*columns < kNarrowestColumns) return false;
  state->last_draw_ms = now_ms;
  return true;
}

}  // namespace

std::size_t ProgressRedraw(ProgressState* state, int tree, std::int64_t lines, std::uint64_t bytes,
                           std::int64_t now_ms, int columns, char* out) {
  if (lines <= 0 || !RedrawIsDue(state, now_ms, &columns)) return 0;
  const std::int64_t elapsed = now_ms - state->start_ms;
  char left[24];
  PutTimeLeft(left, sizeof left, elapsed * (state->total_lines - lines) / lines);
  char head[40];
  std::snprintf(head, sizeof head, "tree %d/%d  %.1f%%", tree, state->trees,
                100.0 * static_cast<double>(lines) / static_cast<double>(state->total_lines));
  char megabytes[24];
  std::snprintf(megabytes, sizeof megabytes, "%.1f MB", static_cast<double>(bytes) / 1e6);
  // The whole line, then without the time left, then without the megabytes,
  // whichever is the first to fit in a column less than the terminal has.
  char text[3][104];
  std::snprintf(text[0], sizeof text[0], "%s  %s  %s left", head, megabytes, left);
  std::snprintf(text[1], sizeof text[1], "%s  %s", head, megabytes);
  std::snprintf(text[2], sizeof text[2], "%s", head);
  const std::size_t room = static_cast<std::size_t>(columns - 1);
  int pick = 0;
  while (pick < 2 && std::strlen(text[pick]) > room) ++pick;
  if (std::strlen(text[2]) > room) text[2][room] = '\0';
  return Overwrite(state, text[pick], room, out);
}

std::size_t ProgressRedrawText(ProgressState* state, const char* text, std::int64_t now_ms,
                               int columns, char* out) {
  if (!RedrawIsDue(state, now_ms, &columns)) return 0;
  char cut[104];
  std::snprintf(cut, sizeof cut, "%s", text);
  const std::size_t room = static_cast<std::size_t>(columns - 1);
  if (std::strlen(cut) > room) cut[room] = '\0';
  return Overwrite(state, cut, room, out);
}

std::size_t ProgressErase(ProgressState* state, char* out) {
  if (state->drawn == 0) return 0;
  if (state->escapes) {
    state->drawn = 0;
    out[0] = '\r';
    return static_cast<std::size_t>(Append(out + 1, kEraseToEnd) - out);
  }
  const std::size_t length = Overwrite(state, "", state->drawn, out);
  out[length] = '\r';
  return length + 1;
}

void StartProgress(int trees, std::int64_t total_lines) {
  enabled = IsTerminal(Stream::kError);
  if (!enabled) return;
  run = ProgressState{};
  run.trees = trees;
  run.total_lines = total_lines;
  run.start_ms = MonotonicMilliseconds();
  run.escapes = TerminalTakesEscapes(Stream::kError);
  next_check = kLinesPerCheck;
}

// The line is drawn and erased only while the run is in the foreground of its
// terminal: a background job would draw over the shell's prompt, or stop at
// its first redraw under stty tostop. The width is read anew for each redraw,
// since the terminal may have been resized since the last.
void TickProgress(int tree, std::int64_t lines, std::uint64_t bytes) {
  if (!enabled || lines < next_check) return;
  next_check = lines + kLinesPerCheck;
  if (!IsForegroundTerminal(Stream::kError)) return;
  char out[kProgressTextMax];
  const std::size_t n = ProgressRedraw(&run, tree, lines, bytes, MonotonicMilliseconds(),
                                       TerminalColumns(Stream::kError), out);
  if (n > 0) WriteStream(Stream::kError, out, n);
}

void EndProgress() {
  char out[kProgressTextMax];
  const std::size_t n =
      enabled && IsForegroundTerminal(Stream::kError) ? ProgressErase(&run, out) : 0;
  if (n > 0) WriteStream(Stream::kError, out, n);
  enabled = false;
}

}  // namespace treegen

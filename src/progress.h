// The progress line that a long run shows on a terminal's standard error.
// Nothing appears in the first second, and the line is erased at the end, so
// short runs and anything that reads treegen's output see no difference.
#ifndef TREEGEN_PROGRESS_H_
#define TREEGEN_PROGRESS_H_

#include <cstddef>
#include <cstdint>

namespace treegen {

/// Room for the longest text ProgressRedraw or ProgressErase produces: a carriage
/// return, a line of up to 103 characters, blanks or the escape sequences around it,
/// and one more carriage return.
constexpr std::size_t kProgressTextMax = 240;

/// Where a run's progress line stands.
struct ProgressState {
  int trees = 0;
  std::int64_t total_lines = 0;
  std::int64_t start_ms = 0;
  std::int64_t last_draw_ms = -1;
  std::size_t drawn = 0;
  /// Whether the terminal erases by ESC [ J: each line is then drawn without the wrap at the
  /// last column, followed by it, and the cursor is left at the line's start, so that a line
  /// the terminal wrapped anew when it was made narrower goes entirely at the next redraw;
  /// otherwise blanks cover what is left.
  bool escapes = false;
};

/// Fills out with what redraws the line at now_ms, after tree blocks and lines
/// of the run are done, in a terminal of columns columns (0: unknown, taken as
/// 80); returns its length, 0 when no drawing is due or the terminal is too narrow.
std::size_t ProgressRedraw(ProgressState* state, int tree, std::int64_t lines, std::uint64_t bytes,
                           std::int64_t now_ms, int columns, char* out);

/// Fills out with what redraws the line as text, cut to fit as ProgressRedraw's
/// line is, at the pace and after the quiet second of ProgressRedraw; returns its
/// length, 0 when no drawing is due or the terminal is too narrow.
std::size_t ProgressRedrawText(ProgressState* state, const char* text, std::int64_t now_ms,
                               int columns, char* out);

/// Fills out with what erases the drawn line; returns its length, 0 when none is drawn.
std::size_t ProgressErase(ProgressState* state, char* out);

/// Starts the progress line of a run of trees blocks and total_lines lines, if
/// standard error is a terminal.
void StartProgress(int trees, std::int64_t total_lines);

/// Redraws the line, when due, after tree blocks and lines are written.
void TickProgress(int tree, std::int64_t lines, std::uint64_t bytes);

/// Erases the line, leaving the terminal as the run found it.
void EndProgress();

}  // namespace treegen

#endif  // TREEGEN_PROGRESS_H_

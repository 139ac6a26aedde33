// The progress line: its logic against a fake clock, and the binary with its
// standard error on a pseudo-terminal or redirected.
#include "progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "launch.h"
#include "series_check.h"
#include "tr_info.h"

namespace treegen {
namespace {

std::string Redraw(ProgressState* state, int tree, std::int64_t lines, std::uint64_t bytes,
                   std::int64_t now_ms, int columns = 80) {
  char out[kProgressTextMax];
  return std::string(out, ProgressRedraw(state, tree, lines, bytes, now_ms, columns, out));
}

std::string Erase(ProgressState* state) {
  char out[kProgressTextMax];
  return std::string(out, ProgressErase(state, out));
}

TEST(ProgressLine, QuietForASecondThenAtMostTenTimesASecond) {
  ProgressState state{10, 1000, 5000, -1, 0};
  EXPECT_EQ(Redraw(&state, 2, 100, 600000, 5999), "");
  EXPECT_EQ(Erase(&state), "") << "nothing drawn, nothing to erase";
  EXPECT_EQ(Redraw(&state, 3, 250, 1500000, 6000), "\rtree 3/10  25.0%  1.5 MB  0:03 left");
  EXPECT_EQ(Redraw(&state, 3, 260, 1560000, 6099), "");
  EXPECT_EQ(Redraw(&state, 4, 500, 3000000, 6100), "\rtree 4/10  50.0%  3.0 MB  0:02 left");
}

TEST(ProgressLine, ShorterTextBlanksTheRestAndEraseClearsIt) {
  ProgressState state{10, 1000, 0, -1, 0};
  EXPECT_EQ(Redraw(&state, 10, 1000, 13000000, 100000), "\rtree 10/10  100.0%  13.0 MB  0:00 left");
  EXPECT_EQ(Redraw(&state, 1, 500, 1000000, 200000),
            "\rtree 1/10  50.0%  1.0 MB  3:20 left" + std::string(3, ' '));
  EXPECT_EQ(Erase(&state), "\r" + std::string(35, ' ') + "\r");
  EXPECT_EQ(Erase(&state), "") << "erased twice";
}

TEST(ProgressLine, HoursLeft) {
  ProgressState state{16383, 10000, 0, -1, 0};
  EXPECT_EQ(Redraw(&state, 1, 1, 6, 2000), "\rtree 1/16383  0.0%  0.0 MB  5:33:18 left");
  // A second less than an hour, and exactly one hour.
  ProgressState just_under{2, 3600, 0, -1, 0};
  EXPECT_EQ(Redraw(&just_under, 1, 1, 6, 1000), "\rtree 1/2  0.0%  0.0 MB  59:59 left");
  ProgressState hour{2, 3601, 0, -1, 0};
  EXPECT_EQ(Redraw(&hour, 1, 1, 6, 1000), "\rtree 1/2  0.0%  0.0 MB  1:00:00 left");
}

// The line never fills the terminal's last column, which would wrap it and
// leave a row behind at every redraw; the time left goes first, then the
// megabytes, and a terminal under 20 columns gets no line at all.
TEST(ProgressLine, FitsTheTerminal) {
  const struct {
    int columns;
    std::string shown;
  } cases[] = {
      {0, "\rtree 3/10  25.0%  1.5 MB  0:03 left"},
      {36, "\rtree 3/10  25.0%  1.5 MB  0:03 left"},
      {35, "\rtree 3/10  25.0%  1.5 MB"},
      {25, "\rtree 3/10  25.0%  1.5 MB"},
      {24, "\rtree 3/10  25.0%"},
      {20, "\rtree 3/10  25.0%"},
      {19, ""},
  };
  for (const auto& c : cases) {
    ProgressState state{10, 1000, 5000, -1, 0};
    EXPECT_EQ(Redraw(&state, 3, 250, 1500000, 6000, c.columns), c.shown) << c.columns;
  }
  ProgressState state{16383, 100000, 0, -1, 0};
  EXPECT_EQ(Redraw(&state, 16383, 100000, 1, 5000, 20), "\rtree 16383/16383  1") << "cut";
}

// A terminal that erases by ESC [ J gets each line drawn with the wrap at the
// last column off, followed by that erase and a carriage return, so the
// cursor waits at the line's start: a line that the terminal wraps anew when
// it is narrowed starts on the row the cursor is on, and the next line or the
// erase clears it with every row it took.
TEST(ProgressLine, WithEscapesEachLineClearsTheRestAndLeavesTheCursorAtItsStart) {
  ProgressState state{10, 1000, 0, -1, 0, true};
  EXPECT_EQ(Redraw(&state, 10, 1000, 13000000, 100000),
            "\r\x1b[?7ltree 10/10  100.0%  13.0 MB  0:00 left\x1b[J\x1b[?7h\r");
  EXPECT_EQ(Redraw(&state, 1, 500, 1000000, 200000, 30),
            "\r\x1b[?7ltree 1/10  50.0%  1.0 MB\x1b[J\x1b[?7h\r");
  EXPECT_EQ(Erase(&state), "\r\x1b[J");
  EXPECT_EQ(Erase(&state), "") << "erased twice";
}

// Blanks over an older, longer line stop before the last column of a
// terminal narrowed since, which would wrap them onto a row of their own.
TEST(ProgressLine, BlanksStayWithinANarrowedTerminal) {
  ProgressState state{10, 1000, 0, -1, 0};
  EXPECT_EQ(Redraw(&state, 10, 1000, 13000000, 100000), "\rtree 10/10  100.0%  13.0 MB  0:00 left");
  EXPECT_EQ(Redraw(&state, 1, 500, 1000000, 200000, 28),
            "\rtree 1/10  50.0%  1.0 MB" + std::string(3, ' '));
  EXPECT_EQ(Redraw(&state, 1, 500, 1000000, 300000, 20),
            "\rtree 1/10  50.0%" + std::string(3, ' '));
}

// All that a pseudo-terminal shows until its last writer closes it.
std::string ReadAll(int master) {
  std::string seen;
  char buffer[4096];
  pollfd ready{master, POLLIN, 0};
  while (poll(&ready, 1, 60000) > 0) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  return seen;
}

// The seeded series 1 MAX 1, written to a file of dir.
std::string Series(const TempDir& dir, const char* seed, int max) {
  const std::string path = dir.path() + "/series.txt";
  const Outcome outcome = RunTreegen(dir, {path, "1", std::to_string(max), "1"}, seed);
  EXPECT_EQ(outcome.status, 1);
  return ReadFile(path);
}

// Reads the fifo slowly, 16 KiB every 20 ms, so that a run of about a
// megabyte takes over a second on any machine.
void DrainSlowly(const std::string& fifo) {
  const int fd = open(fifo.c_str(), O_RDONLY);
  char buffer[16384];
  while (read(fd, buffer, sizeof buffer) > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  close(fd);
}

// The lines a run drew, in order, from all its terminal showed: each is a
// carriage return, the wrap turned off, the text, the erase to the end of the
// screen, the wrap turned on and another carriage return, and the erase of
// the line, a carriage return and the erase, comes last. *erased tells
// whether it did; anything else fails.
std::vector<std::string> DrawnLines(const std::string& shown, bool* erased) {
  const std::string start = "\r\x1b[?7l";
  const std::string end_of_line = "\x1b[J\x1b[?7h\r";
  std::vector<std::string> lines;
  *erased = false;
  for (std::size_t at = 0; at < shown.size();) {
    if (shown.compare(at, std::string::npos, "\r\x1b[J") == 0) {
      *erased = true;
      break;
    }
    const std::size_t end = shown.find(end_of_line, at);
    if (shown.compare(at, start.size(), start) != 0 || end == std::string::npos) {
      ADD_FAILURE() << "not a line drawn at " << at << ": " << shown.substr(at);
      break;
    }
    lines.push_back(shown.substr(at + start.size(), end - at - start.size()));
    EXPECT_EQ(lines.back().find_first_of("\r\n\x1b"), std::string::npos) << lines.back();
    at = end + end_of_line.size();
  }
  return lines;
}

// Enough of a terminal's screen for the progress line: text, carriage
// returns, line feeds, ESC [ J and the wrap at the last column, which
// ESC [ ? 7 l turns off (the last column is then written over) and
// ESC [ ? 7 h on again. Made
// narrower, it either wraps each line anew, keeping the cursor on its
// character, as most terminals now do, or cuts every row, as xterm does.
class Screen {
 public:
  Screen(int columns, bool rewraps) : columns_(columns), rewraps_(rewraps) {}

  void Show(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes.compare(i, 3, "\x1b[J") == 0) {
        EraseToEnd();
        i += 2;
      } else if (bytes.compare(i, 5, "\x1b[?7l") == 0 || bytes.compare(i, 5, "\x1b[?7h") == 0) {
        wraps_ = bytes[i + 4] == 'h';
        i += 4;
      } else if (bytes[i] == '\r') {
        at_ = RowStart();
        wrap_pending_ = false;
      } else if (bytes[i] == '\n') {
        ++line_;
        if (lines_.size() <= line_) lines_.resize(line_ + 1);
        at_ = RowStart();
        wrap_pending_ = false;
      } else {
        Put(bytes[i]);
      }
    }
  }

  void Resize(int columns) {
    if (!rewraps_) Cut(columns);
    columns_ = columns;
    wrap_pending_ = false;
  }

  /// What the screen shows, rows ending in a line feed, without trailing blanks and rows.
  std::string Text() const {
    const auto width = static_cast<std::size_t>(columns_);
    std::string text;
    for (const std::string& line : lines_) {
      for (std::size_t start = 0; start == 0 || start < line.size(); start += width) {
        const std::string row = line.substr(start, width);
        const std::size_t end = row.find_last_not_of(' ');
        text += (end == std::string::npos ? "" : row.substr(0, end + 1)) + "\n";
      }
    }
    const std::size_t end = text.find_last_not_of('\n');
    return end == std::string::npos ? "" : text.substr(0, end + 1);
  }

 private:
  // The offset in the line of the start of the cursor's row; the cursor
  // stays on a row it has just filled until the next character wraps it.
  std::size_t RowStart() const {
    const auto width = static_cast<std::size_t>(columns_);
    const std::size_t at = wrap_pending_ ? at_ - 1 : at_;
    return at / width * width;
  }

  void Put(char c) {
    // Without the wrap, a character past the last column takes its place.
    if (!wraps_ && wrap_pending_) --at_;
    std::string& line = lines_[line_];
    if (line.size() <= at_) line.resize(at_ + 1, ' ');
    line[at_++] = c;
    wrap_pending_ = at_ % static_cast<std::size_t>(columns_) == 0;
  }

  void EraseToEnd() {
    const std::size_t from = wrap_pending_ ? at_ - 1 : at_;
    std::string& line = lines_[line_];
    if (line.size() > from) line.resize(from);
    lines_.resize(line_ + 1);
  }

  // Every row becomes a line of its own, cut to the new width.
  void Cut(int columns) {
    const auto width = static_cast<std::size_t>(columns_);
    const auto narrow = static_cast<std::size_t>(columns);
    std::vector<std::string> rows;
    std::size_t cursor_row = 0;
    std::size_t cursor_column = 0;
    for (std::size_t k = 0; k < lines_.size(); ++k) {
      const std::string& line = lines_[k];
      if (k == line_) {
        const std::size_t at = wrap_pending_ ? at_ - 1 : at_;
        cursor_row = rows.size() + at / width;
        cursor_column = std::min(at % width, narrow - 1);
      }
      for (std::size_t start = 0; start == 0 || start < line.size(); start += width) {
        rows.push_back(line.substr(start, std::min(width, narrow)));
      }
    }
    if (rows.size() <= cursor_row) rows.resize(cursor_row + 1);
    lines_ = rows;
    line_ = cursor_row;
    at_ = cursor_column;
  }

  int columns_;
  bool rewraps_;
  std::vector<std::string> lines_{1};
  std::size_t line_ = 0;
  std::size_t at_ = 0;
  bool wrap_pending_ = false;
  bool wraps_ = true;
};

TEST(ProgressDeathTest, AnErrorMessageStandsAloneAfterTheLineIsErased) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  EXPECT_EXIT(
      {
        // The terminal is the process's own, and it is in its foreground.
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        setenv("TERM", "xterm", 1);
        dup2(open("/dev/null", O_RDONLY), STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        dup2(slave, STDERR_FILENO);
        StartProgress(2, 100000);
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        TickProgress(1, 50000, 2000000);
        NoMem();
      },
      testing::ExitedWithCode(1), "");
  close(slave);
  const std::string shown = ReadAll(master);
  close(master);
  // What is left of the time depends on how long the sleep took; the rest is exact.
  const std::size_t message = shown.find("No Memory!!");
  ASSERT_NE(message, std::string::npos) << shown;
  EXPECT_EQ(message + 11, shown.size()) << shown;
  bool erased = false;
  const std::vector<std::string> lines = DrawnLines(shown.substr(0, message), &erased);
  ASSERT_EQ(lines.size(), 1U) << shown;
  EXPECT_EQ(lines[0].rfind("tree 1/2  50.0%  2.0 MB  0:", 0), 0U) << lines[0];
  EXPECT_TRUE(erased) << shown;
}

// Runs a seeded series 1 MAX 1 into path with standard error on a
// pseudo-terminal; standard input is a terminal too, output a file.
Outcome RunOnTerminal(const TempDir& dir, const std::string& path, const char* max,
                      int columns = 80, bool buffered = false) {
  Launch launch;
  launch.args = {path, "1", max, "1"};
  if (buffered) launch.args.insert(launch.args.begin(), "--buffered");
  launch.env["TREEGEN_SEED"] = "5";
  launch.env["TERM"] = "xterm";
  launch.in = Io::kTerminal;
  launch.err = Io::kTerminal;
  launch.columns = columns;
  return RunProgram(dir, launch);
}

// The offset of the end of each block of a series file.
std::vector<std::size_t> BlockEnds(const std::string& file) {
  std::vector<std::size_t> ends;
  for (std::size_t at = file.find("\r\n*\r\n0\r\n\r\n"); at != std::string::npos;
       at = file.find("\r\n*\r\n0\r\n\r\n", at + 1)) {
    ends.push_back(at + 11);
  }
  return ends;
}

TEST(Progress, LongRunOnATerminalShowsTheLineAndErasesIt) {
  TempDir dir;
  const std::string fifo = dir.path() + "/slow";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread reader(DrainSlowly, fifo);
  const Outcome run = RunOnTerminal(dir, fifo, "500");
  reader.join();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  // The lines drawn, and last their erase.
  bool erased = false;
  const std::vector<std::string> lines = DrawnLines(run.terminal, &erased);
  ASSERT_FALSE(lines.empty()) << run.terminal;
  EXPECT_TRUE(erased) << run.terminal;
  // The last line drawn, by value: its tree, share of lines and megabytes
  // are those of the series at the end of that block.
  const std::string& line = lines.back();
  int tree = 0;
  ASSERT_EQ(std::sscanf(line.c_str(), "tree %d/500", &tree), 1) << line;
  ASSERT_GE(tree, 1);
  const std::string file = Series(dir, "5", 500);
  const std::vector<std::size_t> ends = BlockEnds(file);
  ASSERT_EQ(ends.size(), 500U);
  const auto lines_after = [](int k) { return 1 + k * 5 + k * (k + 1) / 2; };
  char expected[128];
  std::snprintf(expected, sizeof expected, "tree %d/500  %.1f%%  %.1f MB  ", tree,
                100.0 * lines_after(tree) / lines_after(500),
                static_cast<double>(ends[tree - 1]) / 1e6);
  EXPECT_EQ(line.rfind(expected, 0), 0U) << line << " is not " << expected;
  EXPECT_EQ(line.substr(line.size() - 5), " left") << line;
}

// With STEP above 1 the share counts the lines of trees that grow by STEP,
// and the time left is what the rate so far gives for the rest: the line's
// numbers are those of the series at the end of the tree it names, and the
// time left lies between none and what the whole run would take again.
TEST(Progress, ShareAndTimeLeftWithAStepAboveOne) {
  TempDir dir;
  const std::string fifo = dir.path() + "/slow";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread reader(DrainSlowly, fifo);
  Launch launch;
  launch.args = {fifo, "1", "1500", "7"};
  launch.env["TREEGEN_SEED"] = "5";
  launch.env["TERM"] = "xterm";
  launch.in = Io::kTerminal;
  launch.err = Io::kTerminal;
  const auto start = std::chrono::steady_clock::now();
  const Outcome run = RunProgram(dir, launch);
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  reader.join();
  EXPECT_EQ(run.status, 1);
  // The first line drawn, read from its text alone: under wine the console
  // draws it on the terminal in its own way.
  const std::size_t first = run.terminal.find("tree ");
  ASSERT_NE(first, std::string::npos) << run.terminal;
  const std::string line = run.terminal.substr(first, run.terminal.find(" left", first) - first);
  int tree = 0;
  int minutes = 0;
  int seconds = 0;
  ASSERT_EQ(std::sscanf(line.c_str(), "tree %d/215", &tree), 1) << line;
  ASSERT_GE(tree, 1);
  const std::string path = dir.path() + "/series.txt";
  ASSERT_EQ(RunTreegen(dir, {path, "1", "1500", "7"}, "5").status, 1);
  const std::vector<std::size_t> ends = BlockEnds(ReadFile(path));
  ASSERT_EQ(ends.size(), 215U);
  // Tree k has 1 + 7 (k - 1) nodes and a block of that many lines and five more.
  const auto lines_after = [](long long k) { return 1 + 6 * k + 7 * k * (k - 1) / 2; };
  char expected[128];
  std::snprintf(expected, sizeof expected, "tree %d/215  %.1f%%  %.1f MB  ", tree,
                100.0 * static_cast<double>(lines_after(tree)) / lines_after(215),
                static_cast<double>(ends[tree - 1]) / 1e6);
  EXPECT_EQ(line.rfind(expected, 0), 0U) << line << " is not " << expected;
  ASSERT_EQ(std::sscanf(line.c_str() + std::strlen(expected), "%d:%d", &minutes, &seconds), 2)
      << line;
  EXPECT_LE(minutes * 60 + seconds, took + 1) << line;
}

// In blocks the line counts what has reached the file: its share of lines
// and its megabytes are those of the end of one block, no later than the
// tree it names, since a block is written only once it is built.
TEST(Progress, BufferedRunShowsWhatReachedTheFile) {
  TempDir dir;
  const std::string fifo = dir.path() + "/slow";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread reader(DrainSlowly, fifo);
  const Outcome run = RunOnTerminal(dir, fifo, "700", 80, true);
  reader.join();
  EXPECT_EQ(run.status, 1);
  bool erased = false;
  const std::vector<std::string> lines = DrawnLines(run.terminal, &erased);
  ASSERT_FALSE(lines.empty()) << "no progress line: " << run.terminal;
  EXPECT_TRUE(erased) << run.terminal;
  // The file grows, and the line moves, while later blocks are still built.
  int first_tree = 0;
  ASSERT_EQ(std::sscanf(lines.front().c_str(), "tree %d/700", &first_tree), 1) << lines.front();
  EXPECT_LT(first_tree, 700) << run.terminal;
  const std::string& line = lines.back();
  int tree = 0;
  ASSERT_EQ(std::sscanf(line.c_str(), "tree %d/700", &tree), 1) << line;
  ASSERT_GE(tree, 1);
  const std::vector<std::size_t> ends = BlockEnds(Series(dir, "5", 700));
  ASSERT_EQ(ends.size(), 700U);
  const auto lines_after = [](int k) { return 1 + k * 5 + k * (k + 1) / 2; };
  bool found = false;
  for (int written = 1; written <= tree && !found; ++written) {
    char expected[128];
    std::snprintf(expected, sizeof expected, "tree %d/700  %.1f%%  %.1f MB  ", tree,
                  100.0 * lines_after(written) / lines_after(700),
                  static_cast<double>(ends[written - 1]) / 1e6);
    found = line.rfind(expected, 0) == 0;
  }
  EXPECT_TRUE(found) << line << " is not the end of a block up to tree " << tree;
}

// In a narrow terminal every redraw stays on its row: no line reaches the last column.
TEST(Progress, NarrowTerminalGetsALineThatFits) {
  TempDir dir;
  const std::string fifo = dir.path() + "/slow";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread reader(DrainSlowly, fifo);
  const Outcome run = RunOnTerminal(dir, fifo, "500", 30);
  reader.join();
  EXPECT_EQ(run.status, 1);
  // Measured between carriage returns, with the erase sequences taken out:
  // under wine the console draws the lines on the terminal in its own way.
  std::string shown = run.terminal;
  for (const std::string escape : {"\x1b[J", "\x1b[?7l", "\x1b[?7h"}) {
    for (std::size_t at = shown.find(escape); at != std::string::npos; at = shown.find(escape)) {
      shown.erase(at, escape.size());
    }
  }
  ASSERT_NE(shown.find("tree "), std::string::npos) << shown;
  std::size_t longest = 0;
  for (std::size_t at = 0; at < shown.size();) {
    const std::size_t next = std::min(shown.find('\r', at + 1), shown.size());
    longest = std::max(longest, next - at - 1);
    at = next;
  }
  EXPECT_LE(longest, 29U) << shown;
  EXPECT_EQ(shown.find('\n'), std::string::npos) << shown;
}

// Ctrl-C in the middle of a long run erases the line before the run ends by
// the signal, and leaves the failure file.
TEST(Progress, InterruptedRunErasesTheLine) {
  TempDir dir;
  const std::string path = dir.path() + "/out.txt";
  Launch launch;
  launch.args = {path, "1", "6000", "1"};
  launch.env["TREEGEN_SEED"] = "5";
  launch.env["TERM"] = "xterm";
  launch.in = Io::kTerminal;
  launch.err = Io::kTerminal;
  Child child(dir.path(), launch);
  ASSERT_TRUE(child.AwaitTerminal(" left", 60000)) << "no progress line";
  child.Signal(SIGINT);
  const Outcome run = child.Wait();
  EXPECT_EQ(run.signal, SIGINT);
  EXPECT_EQ(ReadFile(path), "0");
  bool erased = false;
  EXPECT_FALSE(DrawnLines(run.terminal, &erased).empty()) << run.terminal;
  EXPECT_TRUE(erased) << run.terminal;
}

// The terminal is made narrower than the line while it shows: no row of the
// wider line may stay, neither where the terminal wraps it anew onto two rows
// nor where it cuts it, and the lines after it fit the new width. What the
// terminal showed is played on both kinds of screen, resized where it was.
TEST(Progress, ResizedTerminalKeepsNoRowOfAWiderLine) {
  if (std::string(PlatformUnderTest()) == "windows") {
    GTEST_SKIP() << "wine's console keeps the width its terminal had when it started";
  }
  TempDir dir;
  const std::string fifo = dir.path() + "/slow";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread reader(DrainSlowly, fifo);
  Launch launch;
  launch.args = {fifo, "1", "700", "1"};
  launch.env["TREEGEN_SEED"] = "5";
  launch.env["TERM"] = "xterm";
  launch.in = Io::kTerminal;
  launch.err = Io::kTerminal;
  Child child(dir.path(), launch);
  const bool drawn = child.AwaitTerminal(" left", 60000);
  const std::size_t resized_at = child.Resize(24);
  const Outcome run = child.Wait();
  reader.join();
  ASSERT_TRUE(drawn) << "no progress line: " << run.terminal;
  EXPECT_EQ(run.status, 1);
  const std::string before = run.terminal.substr(0, resized_at);
  const std::string after = run.terminal.substr(resized_at);
  ASSERT_NE(after.find("tree "), std::string::npos) << "no line after the resize";
  for (const bool rewraps : {true, false}) {
    SCOPED_TRACE(rewraps ? "a terminal that wraps lines anew" : "a terminal that cuts rows");
    Screen screen(80, rewraps);
    screen.Show(before);
    ASSERT_NE(screen.Text().find(" left"), std::string::npos) << screen.Text();
    screen.Resize(24);
    // Piece by piece up to each carriage return, which is where a line starts.
    for (std::size_t at = 0; at < after.size();) {
      const std::size_t next = std::min(after.find('\r', at + 1), after.size());
      screen.Show(after.substr(at, next - at));
      at = next;
      EXPECT_EQ(screen.Text().find('\n'), std::string::npos) << "two rows: " << screen.Text();
      if (screen.Text().find('\n') != std::string::npos) break;
    }
    EXPECT_EQ(screen.Text(), "");
  }
}

// Where the last line drawn before at starts (at itself when none is).
std::size_t LastLineStart(const std::string& shown, std::size_t at) {
  const std::size_t text = at == 0 ? std::string::npos : shown.rfind("tree ", at - 1);
  const std::size_t start = text == std::string::npos ? text : shown.rfind('\r', text);
  return start == std::string::npos ? at : start;
}

// Two narrowings in quick succession, as dragging a window's edge sends: the
// line drawn for one width may reach the terminal after the next resize. No
// row of any line may stay on either kind of screen, whatever the widths.
TEST(Progress, QuickNarrowingsKeepNoRowOfAWiderLine) {
  if (std::string(PlatformUnderTest()) == "windows") {
    GTEST_SKIP() << "wine's console keeps the width its terminal had when it started";
  }
  {
    TempDir dir;
    const std::string fifo = dir.path() + "/slow";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread reader(DrainSlowly, fifo);
    Launch launch;
    launch.args = {fifo, "1", "700", "1"};
    launch.env["TREEGEN_SEED"] = "5";
    launch.env["TERM"] = "xterm";
    launch.in = Io::kTerminal;
    launch.err = Io::kTerminal;
    launch.columns = 50;
    Child child(dir.path(), launch);
    const bool drawn = child.AwaitTerminal(" left", 60000);
    const std::size_t first_at = child.Resize(42);
    child.AwaitTerminal("", 100, 100);
    const std::size_t second_at = child.Resize(21);
    const Outcome run = child.Wait();
    reader.join();
    ASSERT_TRUE(drawn) << "no progress line: " << run.terminal;
    EXPECT_EQ(run.status, 1);
    ASSERT_NE(run.terminal.find("tree ", second_at), std::string::npos) << "no line after";
    for (const bool rewraps : {true, false}) {
      SCOPED_TRACE(rewraps ? "a terminal that wraps lines anew" : "a terminal that cuts rows");
      // A terminal resizes its screen before it tells the system, so the
      // last line drawn before each resize can reach the screen after it.
      const std::size_t first = LastLineStart(run.terminal, first_at);
      const std::size_t second = std::max(first, LastLineStart(run.terminal, second_at));
      Screen screen(50, rewraps);
      screen.Show(run.terminal.substr(0, first));
      const struct {
        std::size_t from;
        std::size_t to;
        int columns;
      } spans[] = {{first, second, 42}, {second, run.terminal.size(), 21}};
      for (const auto& span : spans) {
        screen.Resize(span.columns);
        for (std::size_t at = span.from; at < span.to;) {
          const std::size_t next = std::min(run.terminal.find('\r', at + 1), span.to);
          screen.Show(run.terminal.substr(at, next - at));
          at = next;
          ASSERT_EQ(screen.Text().find('\n'), std::string::npos) << "two rows: " << screen.Text();
        }
      }
      EXPECT_EQ(screen.Text(), "");
    }
  }
}

TEST(Progress, ShortRunOnATerminalShowsNothing) {
  TempDir dir;
  const Outcome run = RunOnTerminal(dir, dir.path() + "/out.txt", "60");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.terminal, "");
  EXPECT_EQ(run.out, "");
}

TEST(Progress, RedirectedStandardErrorStaysEmpty) {
  TempDir dir;
  const std::string fifo = dir.path() + "/slow";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread reader(DrainSlowly, fifo);
  const Outcome outcome = RunTreegen(dir, {fifo, "1", "500", "1"}, "5");
  reader.join();
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");
}

}  // namespace
}  // namespace treegen

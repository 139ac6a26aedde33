// The progress line: its logic against a fake clock, and the binary with its
// standard error on a pseudo-terminal or redirected.
#include "progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "launch.h"
#include "series_check.h"
#include "tr_info.h"

namespace treegen {
namespace {

std::string Redraw(ProgressState* state, int tree, std::int64_t lines, std::uint64_t bytes,
                   std::int64_t now_ms) {
  char out[kProgressTextMax];
  return std::string(out, ProgressRedraw(state, tree, lines, bytes, now_ms, out));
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

TEST(ProgressDeathTest, AnErrorMessageStandsAloneAfterTheLineIsErased) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  EXPECT_EXIT(
      {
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
  const std::string shown = ReadTerminal(master, "", 60000, 60000);
  close(master);
  // What is left of the time depends on how long the sleep took; the rest is exact.
  const std::size_t erase = shown.find('\r', 1);
  ASSERT_NE(erase, std::string::npos) << shown;
  const std::string line = shown.substr(0, erase);
  EXPECT_EQ(line.rfind("\rtree 1/2  50.0%  2.0 MB  0:", 0), 0U) << line;
  EXPECT_EQ(shown.substr(erase), "\r" + std::string(line.size() - 1, ' ') + "\rNo Memory!!");
}

struct TerminalRun {
  std::string terminal;
  std::string out;
  int status = -1;
};

// Runs a seeded series into path with standard error (and input) on a
// pseudo-terminal and standard output in a file.
TerminalRun RunOnTerminal(const TempDir& dir, const std::string& path, const char* max) {
  const std::string out = dir.path() + "/stdout.txt";
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  if (child == 0) {
    dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
    setenv("TREEGEN_SEED", "5", 1);
    execl(TREEGEN_BINARY, TREEGEN_BINARY, path.c_str(), "1", max, "1", nullptr);
    _exit(127);
  }
  TerminalRun run;
  run.terminal = ReadTerminal(master, "", 60000, 60000);
  int status = 0;
  waitpid(child, &status, 0);
  close(master);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadFile(out);
  return run;
}

TEST(Progress, LongRunOnATerminalShowsTheLineAndErasesIt) {
  TempDir dir;
  const std::string fifo = dir.path() + "/slow";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread reader(DrainSlowly, fifo);
  const TerminalRun run = RunOnTerminal(dir, fifo, "500");
  reader.join();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.terminal.find("/500  "), std::string::npos) << run.terminal;
  EXPECT_NE(run.terminal.find(" MB  "), std::string::npos) << run.terminal;
  EXPECT_NE(run.terminal.find(" left"), std::string::npos) << run.terminal;
  // The last thing shown is a carriage return, blanks over the whole line and
  // another carriage return, with the cursor back at the start.
  ASSERT_GE(run.terminal.size(), 2U);
  ASSERT_EQ(run.terminal.back(), '\r');
  const std::size_t start = run.terminal.rfind('\r', run.terminal.size() - 2);
  const std::string blanks = run.terminal.substr(start + 1, run.terminal.size() - start - 2);
  const std::size_t last_text = run.terminal.rfind('\r', start - 1);
  EXPECT_EQ(blanks, std::string(blanks.size(), ' '));
  EXPECT_GE(blanks.size(), start - last_text - 1) << "the erase is shorter than the line";
}

TEST(Progress, ShortRunOnATerminalShowsNothing) {
  TempDir dir;
  const TerminalRun run = RunOnTerminal(dir, dir.path() + "/out.txt", "60");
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

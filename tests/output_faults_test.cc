// Writes and closes of the output file that fail or are interrupted, in
// process, through the seam of the platform layer and through real signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "in_process.h"
#include "launch.h"
#include "memory.h"
#include "platform.h"
#include "series_check.h"

namespace treegen {
namespace {

long LineCount(const std::string& file) {
  long lines = 0;
  for (std::size_t at = file.find("\r\n"); at != std::string::npos;
       at = file.find("\r\n", at + 2)) {
    ++lines;
  }
  return lines;
}

// Every line is one write, so failing the k-th write for every k fails the
// run at every line of the file: each leaves the failure file and status 2.
TEST(WriteFaultDeathTest, EveryFailedWriteLeavesTheFailureFile) {
  TempDir dir;
  const std::string path = dir.path() + "/out.txt";
  const std::string out = dir.path() + "/stdout.txt";
  const std::vector<std::string> words{"treegen", path, "3", "20", "4"};
  const Outcome whole = RunTreegen(dir, {path, "3", "20", "4"}, "3");
  ASSERT_EQ(whole.status, 1);
  const long writes = LineCount(ReadFile(path));
  ASSERT_GT(writes, 20);
  setenv("TREEGEN_SEED", "3", 1);
  for (long k = 1; k <= writes; ++k) {
    SCOPED_TRACE("write " + std::to_string(k) + " of " + std::to_string(writes));
    std::remove(path.c_str());
    EXPECT_EXIT(
        {
          RedirectStandardStreams(out);
          FailOutputAt(k, false);
          RunInProcess(words);
        },
        testing::ExitedWithCode(2), "");
    EXPECT_EQ(ReadFile(out), "Write Error!!");
    EXPECT_EQ(ReadFile(path), "0");
  }
  unsetenv("TREEGEN_SEED");
}

// Data lost at the close (a network file system reports it only there) is a
// write error too; the closed file is opened again by its path to be reduced.
TEST(WriteFaultDeathTest, FailedCloseLeavesTheFailureFile) {
  TempDir dir;
  const std::string path = dir.path() + "/out.txt";
  const std::string out = dir.path() + "/stdout.txt";
  setenv("TREEGEN_SEED", "3", 1);
  EXPECT_EXIT(
      {
        RedirectStandardStreams(out);
        FailOutputAt(0, true);
        RunInProcess({"treegen", path, "3", "20", "4"});
      },
      testing::ExitedWithCode(2), "");
  unsetenv("TREEGEN_SEED");
  EXPECT_EQ(ReadFile(out), "Write Error!!");
  EXPECT_EQ(ReadFile(path), "0");
}

// The failures inside the run wait for a key at a terminal like the others,
// after the file is reduced.
TEST(WriteFault, FailuresInsideTheRunWaitForAKeyAtATerminal) {
  const struct {
    const char* message;
    int status;
    void (*arm)();
  } cases[] = {
      {"Write Error!!", 2, [] { FailOutputAt(30, false); }},
      {"Write Error!!", 2, [] { FailOutputAt(0, true); }},
      {"No Memory!!", 1, [] { FailAllocationAt(AllocationsMade() + 40); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    TempDir dir;
    const std::string path = dir.path() + "/out.txt";
    setenv("TREEGEN_SEED", "3", 1);
    const TerminalEnd end = RunInProcessAtTerminal({"treegen", path, "3", "200", "4"}, c.arm);
    unsetenv("TREEGEN_SEED");
    EXPECT_TRUE(end.waited) << "no key wait";
    EXPECT_EQ(end.status, c.status);
    EXPECT_EQ(end.shown, c.message);
    EXPECT_EQ(ReadFile(path), "0");
  }
}

extern "C" void Tick(int /*sig*/) {}

// SIGWINCH every half millisecond, with a handler that leaves interrupted system calls
// interrupted (no SA_RESTART). A signal that the run leaves alone: one whose default
// ends the process would end the run.
void InterruptEveryHalfMillisecond() {
  struct sigaction action {};
  action.sa_handler = Tick;
  sigemptyset(&action.sa_mask);
  sigaction(SIGWINCH, &action, nullptr);
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGWINCH;
  timer_t timer;
  timer_create(CLOCK_MONOTONIC, &event, &timer);
  const itimerspec every{{0, 500000}, {0, 500000}};
  timer_settime(timer, 0, &every, nullptr);
}

// Copies the fifo into the file got through a pipe of one page, in small
// reads with a pause after each, so that the writer keeps finding it full.
[[noreturn]] void CopySlowly(const std::string& fifo, const std::string& got) {
  // Late, so that the run waits in its open of the fifo under the ticks too.
  const timespec late{0, 20000000};
  nanosleep(&late, nullptr);
  const int in = open(fifo.c_str(), O_RDONLY);
  fcntl(in, F_SETPIPE_SZ, 4096);
  const int out = open(got.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  char buffer[1024];
  for (ssize_t n; (n = read(in, buffer, sizeof buffer)) > 0;) {
    if (write(out, buffer, static_cast<std::size_t>(n)) != n) _exit(1);
    const timespec pause{0, 20000};
    nanosleep(&pause, nullptr);
  }
  _exit(0);
}

// A signal whose handler does not restart system calls arrives every half
// millisecond while a few MiB go through a pipe with long lines: writes are
// interrupted before and in the middle of a line, and must lose nothing.
TEST(WriteFaultDeathTest, InterruptedAndShortWritesLoseNothing) {
  TempDir dir;
  const std::string expected = dir.path() + "/expected.txt";
  const std::vector<std::string> sizes{"5001", "32751", "750"};
  std::vector<std::string> args{expected};
  args.insert(args.end(), sizes.begin(), sizes.end());
  ASSERT_EQ(RunTreegen(dir, args, "5").status, 1);
  const std::string fifo = dir.path() + "/pipe";
  const std::string got = dir.path() + "/got.txt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) CopySlowly(fifo, got);
  setenv("TREEGEN_SEED", "5", 1);
  EXPECT_EXIT(
      {
        RedirectStandardStreams(dir.path() + "/stdout.txt");
        InterruptEveryHalfMillisecond();
        std::exit(RunInProcess({"treegen", fifo, sizes[0], sizes[1], sizes[2]}));
      },
      testing::ExitedWithCode(1), "");
  unsetenv("TREEGEN_SEED");
  // The reader ends when the run closes the fifo. A run that ended without
  // opening it leaves the reader waiting for a writer, which a deadline ends.
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 1000 && ended == 0; ++i) {
    ended = waitpid(reader, &status, WNOHANG);
    const timespec pause{0, 10000000};
    if (ended == 0) nanosleep(&pause, nullptr);
  }
  if (ended == 0) {
    kill(reader, SIGKILL);
    waitpid(reader, &status, 0);
  }
  ASSERT_EQ(ended, reader) << "the run never opened the fifo";
  const std::string written = ReadFile(got);
  EXPECT_GT(written.size(), 2000000U);
  EXPECT_TRUE(written == ReadFile(expected)) << "the series through the pipe differs";
}

}  // namespace
}  // namespace treegen

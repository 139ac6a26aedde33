// The key wait at a real terminal, through a pseudo-terminal.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "launch.h"

namespace treegen {
namespace {

// Waits until the run has put the terminal into its key-wait mode, so that the
// key cannot arrive while the terminal still treats Ctrl-C as a signal.
bool AwaitRawMode(int master) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  termios mode;
  while (tcgetattr(master, &mode) == 0 && (mode.c_lflag & ICANON) != 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool ModeIsCooked(int master) {
  termios mode;
  return tcgetattr(master, &mode) == 0 && (mode.c_lflag & ICANON) != 0 &&
         (mode.c_lflag & ECHO) != 0 && (mode.c_lflag & ISIG) != 0 && (mode.c_iflag & IXON) != 0;
}

// Ctrl-C and Ctrl-S would be taken by the terminal as a signal and a pause in
// its cooked mode; during the wait they are keys like any other.
TEST(KeyWait, ControlKeysAtATerminalAreKeys) {
  const struct {
    std::vector<std::string> args;
    char key;
    std::string message;
    int status;
  } cases[] = {
      {{"only-one"}, '\x03', "Few Arguments!!", 0},
      {{"/no/such/dir/out.txt", "5", "9", "2"}, '\x03', "Wrong Path!!", 1},
      {{"only-one"}, '\x13', "Few Arguments!!", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message + " with key " + std::to_string(c.key));
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::vector<char*> argv{const_cast<char*>(TREEGEN_BINARY)};
      for (const std::string& arg : c.args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(TREEGEN_BINARY, argv.data());
      _exit(127);
    }
    EXPECT_EQ(ReadTerminal(master, c.message, 5000, 5000), c.message);
    ASSERT_TRUE(AwaitRawMode(master)) << "the terminal never left its cooked mode";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "no longer waiting for a key";
    termios waiting;
    ASSERT_EQ(tcgetattr(master, &waiting), 0);
    EXPECT_EQ(waiting.c_lflag & (ICANON | ECHO | ISIG), 0U);
    EXPECT_EQ(waiting.c_iflag & IXON, 0U);
    ASSERT_EQ(write(master, &c.key, 1), 1);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    EXPECT_EQ(ReadTerminal(master, "", 5000, 5000), "") << "the key was echoed";
    EXPECT_TRUE(ModeIsCooked(master)) << "terminal mode not restored";
    close(master);
  }
}

}  // namespace
}  // namespace treegen

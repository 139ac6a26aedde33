// The key wait at a real terminal, through a pseudo-terminal.
#include <gtest/gtest.h>
#include <poll.h>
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

// Reads from the terminal's master side until text has arrived or a few
// seconds have passed; returns all that was read.
std::string ReadUntil(int master, const std::string& text) {
  std::string seen;
  pollfd ready{master, POLLIN, 0};
  while (seen.find(text) == std::string::npos && poll(&ready, 1, 5000) > 0) {
    char buffer[256];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  return seen;
}

bool ModeIsCooked(int master) {
  termios mode;
  return tcgetattr(master, &mode) == 0 && (mode.c_lflag & ICANON) != 0 &&
         (mode.c_lflag & ECHO) != 0 && (mode.c_lflag & ISIG) != 0;
}

TEST(KeyWait, CtrlCAtATerminalIsTheKey) {
  const struct {
    std::vector<std::string> args;
    std::string message;
    int status;
  } cases[] = {
      {{"only-one"}, "Few Arguments!!", 0},
      {{"/no/such/dir/out.txt", "5", "9", "2"}, "Wrong Path!!", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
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
    EXPECT_EQ(ReadUntil(master, c.message), c.message);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "no longer waiting for a key";
    termios waiting;
    ASSERT_EQ(tcgetattr(master, &waiting), 0);
    EXPECT_FALSE(waiting.c_lflag & (ICANON | ECHO | ISIG));
    ASSERT_EQ(write(master, "\x03", 1), 1);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    EXPECT_EQ(ReadUntil(master, "never printed"), "") << "the key was echoed";
    EXPECT_TRUE(ModeIsCooked(master)) << "terminal mode not restored";
    close(master);
  }
}

}  // namespace
}  // namespace treegen

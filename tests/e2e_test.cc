// The treegen binary as its users meet it, one case of tests/exits.test at a
// time: arguments in, exact bytes, messages, waits and exit statuses out.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "case_table.h"
#include "launch.h"
#include "series_check.h"

namespace treegen {
namespace {

const std::set<std::string> kKeys = {
    "args",    "seed",   "existing",      "existing_bytes", "mode",      "umask",
    "stdin",   "input",  "read",          "terminal",       "columns",   "type",
    "stdout",  "stderr", "shown",         "status",         "signal",    "interrupt",
    "file",    "limit",  "platform",      "environ",        "fake_time", "during",
    "ahead",   "name",   "reader_leaves", "stdout_before",  "file_mode", "repeat",
    "command", "paste",
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

std::string Fixture(const std::string& name) {
  return ReadFile(std::string(TREEGEN_TEST_DATA) + "/" + name);
}

int SignalNumber(const std::string& name) {
  const struct {
    const char* name;
    int number;
  } kSignals[] = {
      {"INT", SIGINT},   {"TERM", SIGTERM}, {"HUP", SIGHUP},       {"QUIT", SIGQUIT},
      {"ALRM", SIGALRM}, {"USR1", SIGUSR1}, {"USR2", SIGUSR2},     {"PROF", SIGPROF},
      {"XCPU", SIGXCPU}, {"PIPE", SIGPIPE}, {"VTALRM", SIGVTALRM},
  };
  for (const auto& known : kSignals) {
    if (name == known.name) return known.number;
  }
  if (name == "RTMIN") return SIGRTMIN;
  if (name == "RTMAX") return SIGRTMAX;
  if (name.rfind("RTMIN+", 0) == 0) return SIGRTMIN + std::stoi(name.substr(6));
  throw std::runtime_error("unknown signal " + name);
}

Io StreamKind(const Case& c, const std::string& stream, Io otherwise) {
  const auto terminal = c.fields.find("terminal");
  if (terminal != c.fields.end()) {
    for (const std::string& word : terminal->second) {
      if (word == stream) return Io::kTerminal;
    }
  }
  if (stream != "in") return otherwise;
  const std::string in = c.Word("stdin", "null");
  if (in == "null") return Io::kNull;
  if (in == "closed") return Io::kClosed;
  if (in == "pipe") return Io::kPipe;
  if (in == "file") return Io::kFile;
  throw std::runtime_error("unknown stdin " + in);
}

// The run's arguments and environment, with @PATH, @DIR and @FIXTURE(...) in place.
Launch LaunchOf(const Case& c, const std::string& dir, const std::string& path) {
  Launch launch;
  const auto command = c.fields.find("command");
  if (command != c.fields.end()) {
    launch.program = command->second.at(0);
    launch.args.assign(command->second.begin() + 1, command->second.end());
    launch.args.emplace_back(TREEGEN_BINARY);
  }
  for (const std::string& word : c.fields.at("args")) {
    launch.args.push_back(Replace(Replace(word, "@PATH", path), "@DIR", dir));
  }
  if (c.fields.count("seed") != 0) launch.env["TREEGEN_SEED"] = c.Word("seed");
  if (c.fields.count("environ") != 0) {
    const std::vector<std::string>& words = c.fields.at("environ");
    launch.env[words.at(0)] = words.at(1);
  }
  if (c.fields.count("fake_time") != 0) {
    // An absolute fake time is read in the local time zone.
    launch.env["LD_PRELOAD"] = FAKETIME_LIBRARY;
    launch.env["FAKETIME"] = c.Word("fake_time");
    launch.env["TZ"] = "UTC";
    // AddressSanitizer wants its runtime first, before any preloaded library.
    launch.env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
  }
  launch.in = StreamKind(c, "in", Io::kNull);
  launch.out = StreamKind(c, "out", Io::kFile);
  launch.err = StreamKind(c, "err", Io::kFile);
  launch.input = c.Word("input");
  launch.output_before = c.Word("stdout_before");
  if (c.fields.count("reader_leaves") != 0) {
    launch.out = Io::kPipe;
    launch.out_limit = std::stoll(c.Word("reader_leaves"));
  }
  if (c.fields.count("umask") != 0) launch.umask = std::stoi(c.Word("umask"), nullptr, 8);
  if (c.fields.count("limit") != 0) launch.file_limit = std::stoll(c.Word("limit"));
  if (c.fields.count("columns") != 0) launch.columns = std::stoi(c.Word("columns"));
  // A run that should end by itself at a terminal fails soon when it waits instead.
  if (launch.in == Io::kTerminal && c.fields.count("type") == 0) launch.deadline_ms = 15000;
  return launch;
}

// Waits until the run waits for a key: its terminal left the cooked mode, or,
// under wine, whose console does not show its mode there, it printed and
// still runs a moment later.
bool AwaitKeyWait(Child* child) {
  if (std::string(PlatformUnderTest()) == "windows") {
    child->AwaitTerminal("!!", 60000);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return child->Running();
  }
  if (!child->AwaitRawMode(60000)) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return child->Running();
}

// Waits until the run has written part of its file, for an interruption in the middle.
void AwaitGrowth(const std::string& path, off_t bytes = 100000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  struct stat info;
  while (std::chrono::steady_clock::now() < deadline &&
         (stat(path.c_str(), &info) != 0 || info.st_size < bytes)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Commands for a shell, as a paste of n bytes brings them.
std::string PastedCommands(std::size_t n) {
  std::string text;
  while (text.size() < n) text += "echo pasted " + std::to_string(text.size()) + "\r";
  return text.substr(0, n);
}

// Checks the output file against the case's "file" field.
void CheckFile(const Case& c, const std::string& path, const std::string& existing) {
  const std::vector<std::string>& file = c.fields.at("file");
  const std::string content = ReadFile(path);
  if (file[0] == "absent") {
    EXPECT_TRUE(content == "<absent>") << content.size() << " bytes: " << content.substr(0, 80);
  } else if (file[0] == "unchanged") {
    EXPECT_TRUE(content == existing) << content.size() << " bytes: " << content.substr(0, 80);
  } else if (file[0] == "exactly") {
    ASSERT_EQ(file.size(), 2U);
    // A cut-off series may be hundreds of megabytes: its start and size tell enough.
    EXPECT_TRUE(content == file[1]) << content.size() << " bytes: " << content.substr(0, 80);
  } else if (file[0] == "fixture") {
    ASSERT_EQ(file.size(), 2U);
    const std::string expected = Fixture(file[1]);
    ASSERT_NE(expected, "<absent>") << file[1];
    EXPECT_TRUE(content == expected) << "differs from " << file[1];
  } else if (file[0] == "series") {
    ASSERT_EQ(file.size(), 4U);
    EXPECT_EQ(CheckSeries(content, std::stoi(file[1]), std::stoi(file[2]), std::stoi(file[3])), "");
  } else {
    ASSERT_EQ(file[0], "any") << "unknown file expectation";
  }
}

std::string Expected(const Case& c, const std::string& key) {
  std::string text;
  const auto field = c.fields.find(key);
  if (field != c.fields.end()) {
    for (const std::string& word : field->second) {
      text += word.rfind("@FIXTURE:", 0) == 0 ? Fixture(word.substr(9)) : word;
    }
  }
  text = Replace(text, "@VERSION", TREEGEN_VERSION);
  if (key == "shown") text = Replace(text, "\n", "\r\n");
  return text;
}

void RunCase(const Case& c) {
  TempDir dir;
  const std::string path = dir.path() + "/" + c.Word("name", "out.txt");
  std::string existing = c.Word("existing", "<absent>");
  if (c.fields.count("existing_bytes") != 0) {
    existing = std::string(std::stoul(c.Word("existing_bytes")), 'x');
  }
  if (existing != "<absent>") WriteFile(path, existing);
  if (c.fields.count("mode") != 0) chmod(path.c_str(), std::stoi(c.Word("mode"), nullptr, 8));
  const Launch launch = LaunchOf(c, dir.path(), path);
  Child child(dir.path(), launch);
  if (c.fields.count("ahead") != 0) child.Type(c.Word("ahead"));
  if (c.fields.count("interrupt") != 0) {
    if (c.Word("during") == "wait") {
      ASSERT_TRUE(AwaitKeyWait(&child)) << "never waited for a key";
    } else {
      AwaitGrowth(path);
    }
    // Several signals go back to back, as a shell or timeout sends them.
    for (const std::string& name : c.fields.at("interrupt")) child.Signal(SignalNumber(name));
  } else if (c.fields.count("type") != 0) {
    ASSERT_TRUE(AwaitKeyWait(&child)) << "never waited for a key";
    child.Type(c.Word("type"));
    if (c.fields.count("paste") != 0) child.Paste(PastedCommands(std::stoul(c.Word("paste"))));
  }
  const Outcome outcome = child.Wait();
  EXPECT_FALSE(outcome.timed_out) << "still running at its deadline";
  const std::string signal = c.Word("signal");
  EXPECT_EQ(outcome.signal, signal.empty() ? 0 : SignalNumber(signal));
  EXPECT_EQ(outcome.status, c.fields.count("status") != 0 ? std::stoi(c.Word("status")) : -1);
  if (launch.out == Io::kFile || launch.out == Io::kNull) {
    EXPECT_EQ(outcome.out, Expected(c, "stdout"));
  }
  if (launch.err != Io::kTerminal) {
    EXPECT_EQ(outcome.err, Expected(c, "stderr"));
  }
  if (child.terminal() >= 0 && std::string(PlatformUnderTest()) == "posix") {
    EXPECT_EQ(outcome.terminal, Expected(c, "shown"));
    EXPECT_TRUE(child.TerminalIsCooked()) << "the terminal was left in another mode";
    EXPECT_EQ(child.PendingInput(), 0) << "typed bytes are left for the shell";
  } else if (child.terminal() >= 0) {
    EXPECT_NE(outcome.terminal.find(Expected(c, "shown")), std::string::npos) << outcome.terminal;
  }
  if (c.fields.count("read") != 0) {
    EXPECT_EQ(outcome.input_read, std::stoll(c.Word("read")));
  }
  CheckFile(c, path, existing);
  if (c.fields.count("file_mode") != 0) {
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, std::stoul(c.Word("file_mode"), nullptr, 8));
  }
}

TEST(Exits, EveryCaseOfTheTable) {
  const std::string table = std::string(TREEGEN_TEST_DATA) + "/../exits.test";
  const std::vector<Case> cases = ReadCaseTable(table, kKeys);
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    if (c.Word("platform", PlatformUnderTest()) != PlatformUnderTest()) continue;
    SCOPED_TRACE(table + ":" + std::to_string(c.line));
    // A race is run until today's fault would have shown.
    const int runs = std::stoi(c.Word("repeat", "1"));
    const bool failing = HasFailure();
    for (int run = 1; run <= runs && HasFailure() == failing; ++run) {
      SCOPED_TRACE("run " + std::to_string(run) + " of " + std::to_string(runs));
      RunCase(c);
    }
  }
}

// Also with standard output at the terminal, where a message would wait.
TEST(Exits, HelpGoesToStandardOutputWithNoKeyWait) {
  for (const char* word : {"--help", "-h", "/?"}) {
    for (const Io out : {Io::kFile, Io::kTerminal}) {
      SCOPED_TRACE(std::string(word) + (out == Io::kTerminal ? " at a terminal" : " to a file"));
      TempDir dir;
      Launch launch;
      launch.args = {word};
      launch.in = Io::kTerminal;
      launch.out = out;
      launch.deadline_ms = 15000;
      const Outcome outcome = RunProgram(dir, launch);
      EXPECT_FALSE(outcome.timed_out) << "waited";
      EXPECT_EQ(outcome.status, 0);
      const std::string& shown = out == Io::kTerminal ? outcome.terminal : outcome.out;
      const std::string end = out == Io::kTerminal ? "\r\n" : "\n";
      EXPECT_EQ(shown.rfind("Usage: treegen PATH MINSIZE MAXSIZE STEP" + end, 0), 0U) << shown;
      EXPECT_NE(shown.find("TREEGEN_SEED"), std::string::npos);
    }
  }
}

// The usage names how a run ends on the platform it runs on: signals on
// POSIX, Ctrl-Break and the console's status on Windows, which has no signals.
TEST(Exits, HelpNamesThePlatformsEndings) {
  TempDir dir;
  Launch launch;
  launch.args = {"--help"};
  const Outcome outcome = RunProgram(dir, launch);
  EXPECT_EQ(outcome.status, 0);
  const bool windows = std::string(PlatformUnderTest()) == "windows";
  for (const char* word : {"SIGPIPE", "SIGTERM", "SIGHUP"}) {
    EXPECT_EQ(outcome.out.find(word) != std::string::npos, !windows) << word << outcome.out;
  }
  for (const char* word : {"Ctrl-Break", "STATUS_CONTROL_C_EXIT", "space or a dot"}) {
    EXPECT_EQ(outcome.out.find(word) != std::string::npos, windows) << word << outcome.out;
  }
}

// A signal that the run was started with ignored (nohup, a background job of
// a script) stays ignored: the run goes on and writes the whole series.
TEST(Exits, IgnoredSignalsStayIgnored) {
  if (std::string(PlatformUnderTest()) == "windows") GTEST_SKIP() << "POSIX signals";
  for (const char* name : {"HUP", "INT", "QUIT", "TERM"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string path = dir.path() + "/out.txt";
    Launch launch;
    launch.program = "/bin/sh";
    const std::string ignore = std::string("trap '' ") + name + "; exec \"$0\" \"$@\"";
    launch.args = {"-c", ignore, TREEGEN_BINARY, path, "1", "1000", "1"};
    launch.env["TREEGEN_SEED"] = "2";
    Child child(dir.path(), launch);
    AwaitGrowth(path);
    child.Signal(SignalNumber(name));
    const Outcome outcome = child.Wait();
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(CheckSeries(ReadFile(path), 1, 1000, 1), "");
  }
}

// A signal at delays across the open of a large old file, whose truncation
// takes milliseconds: the file is either untouched, when the signal came
// before the run began, or "0", never empty with its old content gone. On
// POSIX the signal comes twice back to back, as timeout sends it, and the run
// still ends by it. treekit gen opens its file the same way. On Windows Ctrl-C
// takes the same path through a console event.
void SignalAtDelaysAcrossTheOpen(Launch launch, const std::string& path) {
  const bool windows = std::string(PlatformUnderTest()) == "windows";
  // Wine brings Ctrl-C with a delay that varies by more than the truncation
  // of 50 MB takes, so under it the file is larger; even so only about one
  // run in two hundred lands inside the truncation there.
  const std::size_t old_size = (windows ? std::size_t{200} : std::size_t{50}) << 20;
  const std::string old(old_size, 'x');
  const auto size = [&path] {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
  };
  const std::string dir = path.substr(0, path.rfind('/'));
  launch.deadline_ms = 20000;
  // How long a run takes to reach the open here (a sanitizer or wine starts
  // it later); the delays spread over twice that.
  WriteFile(path, old);
  const auto start = std::chrono::steady_clock::now();
  {
    const Child calibration(dir, launch);
    while (size() == old_size &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
    }
  }
  const auto reached = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  const std::chrono::microseconds step = std::max(reached / 8, std::chrono::microseconds(250));
  int untouched = 0;
  int reduced = 0;
  const int runs = windows ? 48 : 200;
  for (int run = 0; run < runs && !testing::Test::HasFailure(); ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    if (size() != old_size) WriteFile(path, old);
    Child child(dir, launch);
    std::this_thread::sleep_for(step * (run % 16));
    // Under wine only SIGINT becomes Ctrl-C.
    child.Signal(windows ? SIGINT : SIGTERM);
    if (!windows) child.Signal(SIGTERM);
    const Outcome outcome = child.Wait();
    EXPECT_FALSE(outcome.timed_out);
    if (!windows) {
      EXPECT_EQ(outcome.signal, SIGTERM);
    }
    if (size() == old_size) {
      ++untouched;
    } else {
      ++reduced;
      const std::string file = ReadFile(path);
      EXPECT_TRUE(file == "0") << file.size() << " bytes: " << file.substr(0, 40);
    }
  }
  // Some signals came after the open, or the delays miss what they test.
  EXPECT_GT(reduced, 0) << untouched << " runs left the file untouched";
}

TEST(Exits, SignalDuringTheOpenOfALargeOldFile) {
  TempDir dir;
  const std::string path = dir.path() + "/out.txt";
  Launch launch;
  launch.args = {path, "1", "4000", "1"};
  launch.env["TREEGEN_SEED"] = "2";
  SignalAtDelaysAcrossTheOpen(launch, path);
}

// gen writes 92 MB of trees up to 4000 nodes in less time than wine takes to
// bring Ctrl-C, so it writes a series that would take gigabytes to finish.
TEST(Exits, SignalDuringTheOpenOfALargeOldFileByGen) {
  TempDir dir;
  const std::string path = dir.path() + "/out.txt";
  Launch launch;
  launch.program = TREEKIT_BINARY;
  launch.args = {"gen", "random", path, "1", "32767", "1", "--seed", "2"};
  SignalAtDelaysAcrossTheOpen(launch, path);
}

// PATH a link to a file that does not exist yet: the open creates the file
// through it, and a signal in that open still leaves "0" or no file, never an
// empty one. Today's fault there, the new file stored only after the open
// returned, left an empty file in about one run of thirty, so this runs 400.
TEST(Exits, SignalDuringTheCreationThroughADanglingLink) {
  if (std::string(PlatformUnderTest()) == "windows") {
    GTEST_SKIP() << "a run under wine takes a tenth of a second to start, and its Ctrl-C "
                    "comes too late and too loosely to land in the open";
  }
  TempDir dir;
  const std::string link = dir.path() + "/link.txt";
  const std::string target = dir.path() + "/target.txt";
  ASSERT_EQ(symlink("target.txt", link.c_str()), 0);
  Launch launch;
  launch.args = {link, "1", "4000", "1"};
  launch.env["TREEGEN_SEED"] = "2";
  launch.deadline_ms = 10000;
  const auto start = std::chrono::steady_clock::now();
  {
    const Child calibration(dir.path(), launch);
    while (access(target.c_str(), F_OK) != 0 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
    }
  }
  const auto reached = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  const std::chrono::microseconds step = std::max(reached / 8, std::chrono::microseconds(20));
  int created = 0;
  for (int run = 0; run < 400 && !HasFailure(); ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    unlink(target.c_str());
    Child child(dir.path(), launch);
    std::this_thread::sleep_for(step * (run % 16));
    child.Signal(SIGTERM);
    const Outcome outcome = child.Wait();
    EXPECT_FALSE(outcome.timed_out);
    EXPECT_EQ(outcome.signal, SIGTERM);
    if (access(target.c_str(), F_OK) == 0) {
      ++created;
      const std::string file = ReadFile(target);
      EXPECT_TRUE(file == "0") << file.size() << " bytes: " << file.substr(0, 40);
    }
  }
  EXPECT_GT(created, 0) << "no signal came after the open";
}

// A run away from the foreground of its terminal draws no progress line,
// waits for no key and leaves the terminal's mode alone: a background job of
// a shell with job control (under stty tostop, its first redraw would stop
// it; changing the mode for the wait would stop it in any case), and a run
// started with setsid, which has the terminal as standard input but not as
// its own, and would otherwise take the next command typed for its key.
TEST(Exits, AwayFromTheForegroundNothingIsDrawnAndNothingWaits) {
  if (std::string(PlatformUnderTest()) == "windows") GTEST_SKIP() << "POSIX job control";
  // Under stty tostop the message itself would stop a failing job, as it
  // would stop any program that writes from the background.
  const std::string background = "set -m; \"$0\" \"$@\" & wait $!; s=$?; kill -9 $! 2>/dev/null; ";
  const struct {
    const char* what;
    std::string script;
    std::vector<std::string> args;
    int status;
    const char* shown;
  } cases[] = {
      {"a long background job", "stty tostop; " + background, {"@PATH", "1", "2000", "1"}, 1, ""},
      {"a background job that fails", background, {"/dev/full", "1", "3", "1"}, 2, "Write Error!!"},
      {"a run started with setsid",
       "setsid -w \"$0\" \"$@\"; s=$?; ",
       {"/dev/full", "1", "3", "1"},
       2,
       "Write Error!!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.path() + "/out.txt";
    Launch launch;
    launch.program = "/bin/bash";
    launch.args = {"-c", c.script + "echo \"[status $s]\"", TREEGEN_BINARY};
    for (const std::string& arg : c.args) launch.args.push_back(arg == "@PATH" ? path : arg);
    launch.env["TREEGEN_SEED"] = "2";
    launch.env["TERM"] = "xterm";
    launch.in = launch.out = launch.err = Io::kTerminal;
    launch.deadline_ms = 10000;
    Child child(dir.path(), launch);
    const Outcome outcome = child.Wait();
    EXPECT_FALSE(outcome.timed_out) << outcome.terminal;
    const std::string end = "[status " + std::to_string(c.status) + "]\r\n";
    ASSERT_GE(outcome.terminal.size(), end.size()) << outcome.terminal;
    EXPECT_EQ(outcome.terminal.substr(outcome.terminal.size() - end.size()), end)
        << outcome.terminal;
    EXPECT_EQ(outcome.terminal.rfind(c.shown, 0), 0U) << outcome.terminal;
    EXPECT_EQ(outcome.terminal.find("tree "), std::string::npos) << outcome.terminal;
    EXPECT_TRUE(child.TerminalIsCooked());
    EXPECT_EQ(child.PendingInput(), 0);
    if (c.status == 1) {
      EXPECT_EQ(CheckSeries(ReadFile(path), 1, 2000, 1), "");
    }
  }
}

// An interactive shell runs the series as a job in a terminal window that is
// then closed: the shell passes SIGHUP on to its job, and the kernel sends
// another as the shell, the terminal's session leader, ends. The run still
// leaves the failure file. The file is large by then, so that emptying it
// takes the run long enough for the second signal to arrive meanwhile.
TEST(Exits, ClosingTheTerminalOfAShellLeavesTheFailureFile) {
  if (std::string(PlatformUnderTest()) == "windows") GTEST_SKIP() << "POSIX job control";
  for (int run = 1; run <= 5 && !HasFailure(); ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    TempDir dir;
    const std::string path = dir.path() + "/out.txt";
    Launch launch;
    launch.program = "/bin/bash";
    launch.args = {"--norc", "--noprofile", "-i"};
    launch.env["PS1"] = "$ ";
    launch.env["TREEGEN_SEED"] = "2";
    launch.in = launch.out = launch.err = Io::kTerminal;
    launch.deadline_ms = 20000;
    Child child(dir.path(), launch);
    ASSERT_TRUE(child.AwaitTerminal("$ ", 10000)) << "no prompt";
    child.Type(std::string(TREEGEN_BINARY) + " --buffered " + path + " 1 8000 1\r");
    AwaitGrowth(path, off_t{50} << 20);
    child.HangUp();
    EXPECT_TRUE(child.AwaitSessionEnd(10000)) << "the run goes on after the terminal closed";
    EXPECT_EQ(ReadFile(path), "0");
  }
}

// On Windows the words arrive as UTF-16 and the path goes to the wide API, so
// no letter outside the ANSI code page is lost (Z:\...\some dir\trées 木.txt).
TEST(Series, PathWithSpacesAndLettersOfAnyScript) {
  TempDir dir;
  const std::string folder = dir.path() + "/some dir";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string path = folder + "/tr\u00e9es \u6728.txt";
  const Outcome outcome = RunTreegen(dir, {path, "5", "9", "2"}, "1000");
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(ReadFile(path), Fixture("seed1000_5_9_2.txt"));
}

// A link whose target does not exist yet is followed, and the target created.
TEST(Links, DanglingLinkGetsItsTargetCreated) {
  TempDir dir;
  const std::string link = dir.path() + "/link.txt";
  ASSERT_EQ(symlink("target.txt", link.c_str()), 0);
  const Outcome outcome = RunTreegen(dir, {link, "5", "9", "2"}, "1000");
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(ReadFile(dir.path() + "/target.txt"), Fixture("seed1000_5_9_2.txt"));
}

// Runs a seeded series into out.txt of dir and returns the file.
std::string Series(const TempDir& dir, const char* seed, const std::vector<std::string>& sizes) {
  std::vector<std::string> args{dir.path() + "/out.txt"};
  args.insert(args.end(), sizes.begin(), sizes.end());
  const Outcome outcome = RunTreegen(dir, args, seed);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");
  return ReadFile(dir.path() + "/out.txt");
}

TEST(Series, OneSeedOneFile) {
  TempDir first;
  TempDir second;
  TempDir other;
  const std::vector<std::string> sizes{"10", "400", "13"};
  const std::string file = Series(first, "4242", sizes);
  EXPECT_EQ(Series(second, "4242", sizes), file);
  EXPECT_NE(Series(other, "4243", sizes), file);
}

}  // namespace
}  // namespace treegen

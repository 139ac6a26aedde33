// The platform layer's contract, tested directly and alike on Linux and, cross-built, on
// Windows (under wine in CI): the output file, the test seam of its writes and close, the
// standard streams when they are files, standard output as it is, and the clocks. The few
// lines that differ between the systems are the small helpers at the top. At the end come
// the wide command line and the key wait at a console, Windows' own; on Linux the tests
// of the binary at a pseudo-terminal cover the terminal.
#include "platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
// shellapi.h needs the types of windows.h.
#include <shellapi.h>

#include <atomic>
#include <vector>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace treegen {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32

// The device that takes any number of bytes and keeps none.
const char* NullDevice() { return "NUL"; }

// A path that the test's own file calls can use at any length: the system's
// ordinary paths stop at 260 characters.
fs::path AnyLength(const fs::path& path) { return L"\\\\?\\" + fs::absolute(path).wstring(); }

// Makes one standard stream of this process the file at path, opened for
// reading (input) or writing; the returned value puts the old one back.
struct Redirect {
  DWORD which;
  HANDLE saved;
  HANDLE file;
  Redirect(Stream stream, const fs::path& path)
      : which(stream == Stream::kInput    ? STD_INPUT_HANDLE
              : stream == Stream::kOutput ? STD_OUTPUT_HANDLE
                                          : STD_ERROR_HANDLE),
        saved(GetStdHandle(which)),
        file(CreateFileW(path.c_str(), stream == Stream::kInput ? GENERIC_READ : GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr)) {
    SetStdHandle(which, file);
  }
  ~Redirect() {
    SetStdHandle(which, saved);
    CloseHandle(file);
  }
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;
  // How far the stream's file has been read or written.
  long long Offset() const {
    LARGE_INTEGER zero{};
    LARGE_INTEGER at{};
    SetFilePointerEx(file, zero, &at, FILE_CURRENT);
    return at.QuadPart;
  }
  // Moves the stream to the end of its file, as a shell's >> would have.
  void ToEnd() const {
    LARGE_INTEGER zero{};
    SetFilePointerEx(file, zero, nullptr, FILE_END);
  }
};

// A pipe whose reader has gone: the handle of its write end.
FileHandle PipeWithoutReader() {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (CreatePipe(&read_end, &write_end, nullptr, 0) == 0) return kNoFile;
  CloseHandle(read_end);
  return reinterpret_cast<FileHandle>(write_end);
}

#else

const char* NullDevice() { return "/dev/null"; }

FileHandle PipeWithoutReader() {
  int ends[2];
  if (pipe(ends) != 0) return kNoFile;
  close(ends[0]);
  return ends[1];
}

fs::path AnyLength(const fs::path& path) { return path; }

struct Redirect {
  int which;
  int saved;
  Redirect(Stream stream, const fs::path& path)
      : which(stream == Stream::kInput    ? STDIN_FILENO
              : stream == Stream::kOutput ? STDOUT_FILENO
                                          : STDERR_FILENO),
        saved(dup(which)) {
    const int file = open(path.c_str(), stream == Stream::kInput ? O_RDONLY : O_WRONLY);
    dup2(file, which);
    close(file);
  }
  ~Redirect() {
    dup2(saved, which);
    close(saved);
  }
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;
  long long Offset() const { return lseek(which, 0, SEEK_CUR); }
  void ToEnd() const { lseek(which, 0, SEEK_END); }
};

#endif

// A fresh directory of the system's temporary directory, removed with all it holds.
class Scratch {
 public:
  Scratch() {
    const fs::path base = fs::temp_directory_path();
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0;; ++attempt) {
      path_ = base / ("treegen-platform-" + std::to_string(stamp) + "-" + std::to_string(attempt));
      if (fs::create_directory(path_)) break;
    }
  }
  ~Scratch() {
    std::error_code ignored;
    fs::permissions(AnyLength(path_ / "readonly.txt"), fs::perms::owner_write,
                    fs::perm_options::add, ignored);
    fs::remove_all(AnyLength(path_), ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const fs::path& path() const { return path_; }
  // A path of the directory as the UTF-8 text that OpenOutput takes.
  std::string Text(const std::string& name) const { return (path_ / name).u8string(); }

 private:
  fs::path path_;
};

std::string Contents(const fs::path& path) {
  std::ifstream in(AnyLength(path), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Plant(const fs::path& path, const std::string& bytes) {
  std::ofstream(AnyLength(path), std::ios::binary) << bytes;
}

bool Write(FileHandle file, const std::string& bytes) {
  return WriteOutput(file, bytes.data(), bytes.size());
}

// Opens path, writes bytes and closes it; whether every step worked.
bool WriteWhole(const std::string& path, const std::string& bytes) {
  const FileHandle file = OpenOutput(path.c_str());
  return file != kNoFile && Write(file, bytes) && CloseOutput(file);
}

TEST(Platform, OpenCreatesAMissingFile) {
  const Scratch dir;
  ASSERT_TRUE(WriteWhole(dir.Text("new.txt"), "1\r\n"));
  EXPECT_EQ(Contents(dir.path() / "new.txt"), "1\r\n");
}

// A stale tail of an old, longer file would look like more trees to a reader.
TEST(Platform, OpenTruncatesAnExistingLongerFile) {
  const Scratch dir;
  Plant(dir.path() / "old.txt", std::string(100000, 'x'));
  ASSERT_TRUE(WriteWhole(dir.Text("old.txt"), "0"));
  EXPECT_EQ(Contents(dir.path() / "old.txt"), "0");
}

TEST(Platform, OpenRefusesWhatItCannotWriteAndLeavesItAsItWas) {
  const Scratch dir;
  fs::create_directory(dir.path() / "folder");
  Plant(dir.path() / "readonly.txt", "keep");
  fs::permissions(dir.path() / "readonly.txt",
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const struct {
    const char* what;
    const char* name;
  } cases[] = {
      {"a directory", "folder"},
      {"a file in a missing directory", "missing/out.txt"},
      // Refused even for root or an administrator, who could write it.
      {"a read-only file", "readonly.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const FileHandle file = OpenOutput(dir.Text(c.name).c_str());
    EXPECT_EQ(file, kNoFile);
    if (file != kNoFile) CloseOutput(file);
  }
  EXPECT_TRUE(fs::is_directory(dir.path() / "folder"));
  EXPECT_TRUE(fs::is_empty(dir.path() / "folder"));
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
  EXPECT_EQ(Contents(dir.path() / "readonly.txt"), "keep");
  EXPECT_EQ(fs::status(dir.path() / "readonly.txt").permissions() & fs::perms::owner_write,
            fs::perms::none);
}

// Beyond the 260 characters of an ordinary Windows path, in the forms a user
// may type it: the system's separators, forward slashes, and a .. inside.
// Wine has no such limit, so there this shows that the long form reaches the
// right file, not that the ordinary form would fail.
TEST(Platform, OpenTakesAPathOfThreeHundredCharacters) {
  const Scratch dir;
  const std::string level(100, 'd');
  const fs::path deep = dir.path() / level / level;
  fs::create_directories(AnyLength(deep));
  const std::string name = std::string(100, 'f') + ".txt";
  const fs::path path = deep / name;
  const fs::path detour = dir.path() / level / ".." / level / level / name;
  ASSERT_GT(path.u8string().size(), 300U);
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"the system's separators", path.u8string()},
      {"forward slashes", path.generic_u8string()},
      {"a .. inside", detour.u8string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(AnyLength(path));
    EXPECT_TRUE(WriteWhole(c.text, c.what));
    EXPECT_EQ(Contents(path), c.what);
  }
}

// The open that stores the file for an interruption to find: set when the
// file is open, kNoFile with the reason otherwise, and an old file truncated.
TEST(Platform, OpenIntoStoresTheFileOrTellsTheRefusal) {
  const Scratch dir;
  Plant(dir.path() / "old.txt", std::string(100000, 'x'));
  FileHandle file = 12345;
  EXPECT_EQ(OpenOutputInto(dir.Text("missing/out.txt").c_str(), &file), Opened::kRefused);
  EXPECT_EQ(file, kNoFile);
  ASSERT_EQ(OpenOutputInto(dir.Text("old.txt").c_str(), &file), Opened::kOpen);
  ASSERT_NE(file, kNoFile);
  EXPECT_EQ(Contents(dir.path() / "old.txt"), "");
  EXPECT_TRUE(Write(file, "0"));
  EXPECT_TRUE(CloseOutput(file));
  EXPECT_EQ(Contents(dir.path() / "old.txt"), "0");
}

// A pipe whose reader left is told apart from other failed writes, so that
// a run into standard output can end as a pipeline's producer does.
TEST(Platform, WriteIntoAPipeWithoutReaderTellsThatTheReaderLeft) {
  KeepWritesFromEndingTheProcess();
  const FileHandle pipe = PipeWithoutReader();
  ASSERT_NE(pipe, kNoFile);
  EXPECT_FALSE(Write(pipe, "3\r\n"));
  EXPECT_TRUE(OutputReaderLeft());
  CloseOutput(pipe);
  const FileHandle file = OpenOutput(NullDevice());
  ASSERT_NE(file, kNoFile);
  EXPECT_TRUE(Write(file, "0"));
  EXPECT_FALSE(OutputReaderLeft()) << "a later write that went through";
  CloseOutput(file);
}

// Emptying a failed series in place: the failure file written next must start
// the file, not follow a hole as long as what was there.
TEST(Platform, EmptyOutputEmptiesAndMovesToTheStart) {
  const Scratch dir;
  const FileHandle file = OpenOutput(dir.Text("out.txt").c_str());
  ASSERT_NE(file, kNoFile);
  EXPECT_TRUE(Write(file, "3\r\ntree1\r\n"));
  EXPECT_TRUE(EmptyOutput(file));
  EXPECT_EQ(Contents(dir.path() / "out.txt"), "");
  EXPECT_TRUE(Write(file, "0"));
  EXPECT_TRUE(CloseOutput(file));
  EXPECT_EQ(Contents(dir.path() / "out.txt"), "0");
}

// A device cannot be truncated, and must not be: it is left alone, and the
// run goes on writing to it.
TEST(Platform, EmptyOutputLeavesADeviceAlone) {
  const FileHandle file = OpenOutput(NullDevice());
  ASSERT_NE(file, kNoFile);
  EXPECT_TRUE(Write(file, "3\r\ntree1\r\n"));
  EXPECT_TRUE(EmptyOutput(file));
  EXPECT_TRUE(Write(file, "0"));
  EXPECT_TRUE(CloseOutput(file));
}

// Far more than one system call takes at once through some systems' pipes
// and files, in one call.
TEST(Platform, WriteOutputWritesEveryByte) {
  const Scratch dir;
  std::string bytes(3 << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  ASSERT_TRUE(WriteWhole(dir.Text("big.txt"), bytes));
  EXPECT_EQ(Contents(dir.path() / "big.txt"), bytes);
}

// The seam is the only way a test reaches a failed write or close; each
// platform's WriteOutput and CloseOutput must ask it.
class PlatformSeam : public testing::Test {
 protected:
  ~PlatformSeam() override { FailOutputAt(0, false); }
};

TEST_F(PlatformSeam, FailsTheChosenWriteWithoutWritingIt) {
  const Scratch dir;
  const FileHandle file = OpenOutput(dir.Text("out.txt").c_str());
  ASSERT_NE(file, kNoFile);
  FailOutputAt(2, false);
  EXPECT_TRUE(Write(file, "a"));
  EXPECT_FALSE(Write(file, "b"));
  EXPECT_TRUE(Write(file, "c"));
  EXPECT_TRUE(CloseOutput(file));
  EXPECT_EQ(Contents(dir.path() / "out.txt"), "ac");
}

TEST_F(PlatformSeam, FailsTheCloseAfterClosing) {
  const Scratch dir;
  const FileHandle file = OpenOutput(dir.Text("out.txt").c_str());
  ASSERT_NE(file, kNoFile);
  FailOutputAt(0, true);
  EXPECT_TRUE(Write(file, "abc"));
  EXPECT_FALSE(CloseOutput(file));
  EXPECT_EQ(Contents(dir.path() / "out.txt"), "abc");
  // Closed for good: the file can be opened and replaced again at once.
  FailOutputAt(0, false);
  EXPECT_TRUE(WriteWhole(dir.Text("out.txt"), "0"));
  EXPECT_EQ(Contents(dir.path() / "out.txt"), "0");
}

// Standard streams that are files: no terminal, no width, the messages land
// in the file, and the key wait reads nothing a script meant for the next
// program. Results are checked once the streams are back, since a failure
// message would go to one of them.
TEST(Platform, StandardStreamsThatAreFiles) {
  const Scratch dir;
  Plant(dir.path() / "in.txt", "good1.txt\n");
  Plant(dir.path() / "err.txt", "");
  bool terminal[2] = {true, true};
  int columns[2] = {-1, -1};
  long long read = -1;
  {
    const Redirect in(Stream::kInput, dir.path() / "in.txt");
    const Redirect err(Stream::kError, dir.path() / "err.txt");
    terminal[0] = IsTerminal(Stream::kInput);
    terminal[1] = IsTerminal(Stream::kError);
    columns[0] = TerminalColumns(Stream::kInput);
    columns[1] = TerminalColumns(Stream::kError);
    WaitForKey();
    read = in.Offset();
    WriteStream(Stream::kError, "Write Error!!", 13);
  }
  EXPECT_FALSE(terminal[0]);
  EXPECT_FALSE(terminal[1]);
  EXPECT_EQ(columns[0], 0);
  EXPECT_EQ(columns[1], 0);
  EXPECT_EQ(read, 0);
  EXPECT_EQ(Contents(dir.path() / "err.txt"), "Write Error!!");
}

// Standard output is written where it stands, never reopened or truncated:
// what a script wrote before the series stays.
TEST(Platform, StandardOutputIsWrittenAsItIs) {
  const Scratch dir;
  Plant(dir.path() / "log.txt", "header\n");
  bool written = false;
  {
    const Redirect out(Stream::kOutput, dir.path() / "log.txt");
    out.ToEnd();
    written = Write(StandardOutputFile(), "1\r\n");
  }
  EXPECT_TRUE(written);
  EXPECT_EQ(Contents(dir.path() / "log.txt"), "header\n1\r\n");
}

TEST(Platform, CalendarSecondsCountFrom1970) {
  const std::time_t before = std::time(nullptr);
  const std::int64_t now = CalendarSeconds();
  const std::time_t after = std::time(nullptr);
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

// Never back between readings, and milliseconds, not ticks or seconds: a tenth
// of a second of sleep shows as about 100 (Windows' clock moves in steps of
// up to 16 ms).
TEST(Platform, MonotonicMillisecondsNeverGoBack) {
  const std::int64_t start = MonotonicMilliseconds();
  std::int64_t last = start;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  while (std::chrono::steady_clock::now() < until) {
    const std::int64_t now = MonotonicMilliseconds();
    ASSERT_GE(now, last);
    last = now;
  }
  EXPECT_GE(last - start, 80);
  EXPECT_LT(last - start, 60000);
}

#ifdef _WIN32

// The words of the command line are always the system's wide words, whatever
// the C runtime counted: none is lost or changed to fit a code page.
TEST(Platform, CommandLineIsTheWideWords) {
  int wide_count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &wide_count);
  ASSERT_NE(wide, nullptr);
  std::vector<std::string> expected;
  expected.reserve(static_cast<std::size_t>(wide_count));
  for (int i = 0; i < wide_count; ++i) expected.push_back(fs::path(wide[i]).u8string());
  LocalFree(wide);
  char runtime_word[] = "runtime word";
  char* runtime_words[] = {runtime_word, nullptr};
  int argc = 1;
  char** words = CommandLine(&argc, runtime_words);
  ASSERT_EQ(argc, wide_count);
  for (int i = 0; i < argc; ++i) EXPECT_EQ(words[i], expected[static_cast<std::size_t>(i)]);
  EXPECT_EQ(words[argc], nullptr);
}

// The key wait at a console, where keys arrive as input records. The tests
// need standard input and output to be the console: under wine that is so
// only on a pseudo-terminal, where .ci/windows runs them; elsewhere they skip.
class PlatformConsole : public testing::Test {
 protected:
  void SetUp() override {
    input_ = GetStdHandle(STD_INPUT_HANDLE);
    if (GetConsoleMode(input_, &mode_) == 0) GTEST_SKIP() << "standard input is no console";
    FlushConsoleInputBuffer(input_);
  }
  void TearDown() override {
    SetConsoleMode(input_, mode_);
    FlushConsoleInputBuffer(input_);
  }

  // Presses and releases a key, as the keyboard would.
  void Press(WORD key, wchar_t character, DWORD modifiers = 0) const {
    INPUT_RECORD records[2] = {};
    for (int i = 0; i < 2; ++i) {
      records[i].EventType = KEY_EVENT;
      KEY_EVENT_RECORD& event = records[i].Event.KeyEvent;
      event.bKeyDown = i == 0 ? TRUE : FALSE;
      event.wRepeatCount = 1;
      event.wVirtualKeyCode = key;
      event.uChar.UnicodeChar = character;
      event.dwControlKeyState = modifiers;
    }
    DWORD written = 0;
    WriteConsoleInputW(input_, records, 2, &written);
  }

  // Waits up to ten seconds for the wait to leave the console's mode.
  bool AwaitRawMode(const std::atomic<bool>& returned) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    DWORD mode = mode_;
    while (!returned && GetConsoleMode(input_, &mode) != 0 && mode == mode_) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return !returned;
  }

  HANDLE input_ = nullptr;
  DWORD mode_ = 0;
};

TEST_F(PlatformConsole, IsATerminalWithTheWidthOfItsWindow) {
  EXPECT_TRUE(IsTerminal(Stream::kInput));
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info) == 0) {
    GTEST_SKIP() << "standard output is no console";
  }
  EXPECT_TRUE(IsTerminal(Stream::kOutput));
  EXPECT_EQ(TerminalColumns(Stream::kOutput), info.srWindow.Right - info.srWindow.Left + 1);
  EXPECT_GT(TerminalColumns(Stream::kOutput), 0);
}

// The width is read anew at each call, so a progress line redrawn after the
// window was narrowed fits the narrower window.
TEST_F(PlatformConsole, WidthFollowsTheWindowWhenItIsNarrowed) {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(output, &info) == 0)
    GTEST_SKIP() << "standard output is no console";
  const SMALL_RECT wide = info.srWindow;
  SMALL_RECT narrow = wide;
  narrow.Right = static_cast<SHORT>(narrow.Left + 29);
  if (SetConsoleWindowInfo(output, TRUE, &narrow) == 0) GTEST_SKIP() << "the window keeps its size";
  const int narrowed = TerminalColumns(Stream::kOutput);
  SetConsoleWindowInfo(output, TRUE, &wide);
  EXPECT_EQ(narrowed, 30);
  EXPECT_EQ(TerminalColumns(Stream::kOutput), wide.Right - wide.Left + 1);
}

// A key typed before the wait and a modifier alone do not end it; an arrow,
// which has no character, does. Afterwards the console has its mode back and
// holds nothing of the key, not even its release.
TEST_F(PlatformConsole, KeyWaitTakesAnyKeyPressedDuringIt) {
  Press('A', L'a');
  std::atomic<bool> returned{false};
  std::atomic<bool> arrow_pressed{false};
  bool waited = false;
  bool ended_early = true;
  std::thread keyboard([&] {
    waited = AwaitRawMode(returned);
    if (!waited) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Press(VK_SHIFT, L'\0');
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ended_early = returned;
    arrow_pressed = true;
    Press(VK_UP, L'\0');
  });
  WaitForKey();
  const bool took_the_arrow = arrow_pressed;
  returned = true;
  keyboard.join();
  DWORD mode = 0;
  GetConsoleMode(input_, &mode);
  DWORD left = 1;
  GetNumberOfConsoleInputEvents(input_, &left);
  ASSERT_TRUE(waited) << "the wait never changed the console's mode, or ended at once";
  EXPECT_FALSE(ended_early) << "a key typed before or Shift alone ended the wait";
  EXPECT_TRUE(took_the_arrow);
  EXPECT_EQ(mode, mode_);
  EXPECT_EQ(left, 0U);
}

// A paste goes on after its first key: the wait takes that as its key and
// drops the rest as it comes, until the input stays quiet, so that nothing of
// it is left for the shell.
TEST_F(PlatformConsole, KeyWaitDropsThePasteThatFollowsTheKey) {
  std::atomic<bool> returned{false};
  bool waited = false;
  bool returned_during_paste = true;
  std::thread keyboard([&] {
    waited = AwaitRawMode(returned);
    if (!waited) return;
    for (int burst = 0; burst < 30; ++burst) {
      for (int key = 0; key < 20; ++key) Press('E', L'e');
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    returned_during_paste = returned;
  });
  WaitForKey();
  returned = true;
  keyboard.join();
  DWORD left = 1;
  GetNumberOfConsoleInputEvents(input_, &left);
  ASSERT_TRUE(waited) << "the wait never changed the console's mode, or ended at once";
  EXPECT_FALSE(returned_during_paste) << "the wait ended while the paste went on";
  EXPECT_EQ(left, 0U);
}

// Ctrl-C during the wait is a key like any other, not an interruption, which
// would end this process with STATUS_CONTROL_C_EXIT.
TEST_F(PlatformConsole, KeyWaitTakesCtrlCAsAKey) {
  std::atomic<bool> returned{false};
  bool waited = false;
  std::thread keyboard([&] {
    waited = AwaitRawMode(returned);
    if (!waited) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Press('C', L'\x03', LEFT_CTRL_PRESSED);
  });
  WaitForKey();
  returned = true;
  keyboard.join();
  DWORD mode = 0;
  GetConsoleMode(input_, &mode);
  ASSERT_TRUE(waited) << "the wait never changed the console's mode, or ended at once";
  EXPECT_EQ(mode, mode_);
}

#endif

}  // namespace
}  // namespace treegen

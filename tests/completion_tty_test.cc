// The bash completion at the Tab key of a real interactive bash on a
// pseudo-terminal: what readline makes of the replies (quoting, the slash of
// a directory, no space after "kary:", the part after ':' or '=') is only seen
// there. treegen and treekit are shell functions here that print the words
// they were given.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "launch.h"

namespace treegen {
namespace {

struct TabCase {
  const char* keys;   ///< what is typed, Tab keys included, before Enter
  const char* words;  ///< the words the command gets, each in brackets
};

const TabCase kTabCases[] = {
    {"treekit ch\t", "[check]"},
    {"treekit check tw\t", "[check] [two words.txt]"},
    {"treekit check 'tw\t", "[check] [two words.txt]"},
    {"treekit check da\ta\t", "[check] [data/a.txt]"},
    {"treekit check a:\t", "[check] [a:b.txt]"},
    {"treekit convert trees.txt --to=j\t", "[convert] [trees.txt] [--to=json]"},
    {"treekit convert trees.txt --to\tp\t", "[convert] [trees.txt] [--to] [parents]"},
    {"treekit gen ka\t3 tw\t1 5 1", "[gen] [kary:3] [two words.txt] [1] [5] [1]"},
    {"treekit stats trees.txt --tr\t3", "[stats] [trees.txt] [--tree] [3]"},
    {"treekit stress trees.txt --ti\t5 -- mysol\t{}",
     "[stress] [trees.txt] [--timeout] [5] [--] [mysolution] [{}]"},
    {"treegen --buf\t-- tw\t1 5 1", "[--buffered] [--] [two words.txt] [1] [5] [1]"},
};

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(Completion, AtTheTabKeyOfAnInteractiveBash) {
  if (std::string(PlatformUnderTest()) == "windows")
    GTEST_SKIP() << "bash completes Linux programs";
  TempDir dir;
  const std::string& here = dir.path();
  for (const char* name : {"/trees.txt", "/two words.txt", "/a:b.txt"}) WriteFile(here + name, "");
  ASSERT_EQ(mkdir((here + "/data").c_str(), 0700), 0);
  WriteFile(here + "/data/a.txt", "");
  ASSERT_EQ(mkdir((here + "/bin").c_str(), 0700), 0);
  WriteFile(here + "/bin/mysolution", "#!/bin/sh\n");
  ASSERT_EQ(chmod((here + "/bin/mysolution").c_str(), 0700), 0);
  WriteFile(here + "/rc",
            "PS1='$ '\n"
            "PATH=\"$PWD/bin:$PATH\"\n"
            "n=0\n"
            "words() { n=$((n + 1)); printf 'result %d:' \"$n\"; printf ' [%s]' \"$@\"; echo; }\n"
            "treegen() { words \"$@\"; }\n"
            "treekit() { words \"$@\"; }\n"
            ". '" TREEGEN_COMPLETIONS "/treegen'\n");

  Launch launch;
  launch.program = "bash";
  launch.args = {"--noprofile", "--rcfile", "rc", "-i"};
  // No inputrc of the user's, and a terminal without escape sequences.
  launch.env["INPUTRC"] = "/dev/null";
  launch.env["TERM"] = "dumb";
  launch.env["HOME"] = here;
  launch.in = Io::kTerminal;
  launch.out = Io::kTerminal;
  launch.err = Io::kTerminal;
  launch.columns = 200;
  launch.deadline_ms = 30000;
  Child bash(here, launch);
  int number = 0;
  for (const TabCase& c : kTabCases) {
    // Readline takes keys in its raw mode, which it enters for each line.
    ASSERT_TRUE(bash.AwaitRawMode()) << c.keys;
    bash.Type(std::string(c.keys) + "\r");
    const std::string result = "result " + std::to_string(++number) + ":";
    ASSERT_TRUE(bash.AwaitTerminal(result, 10000)) << c.keys;
  }
  // Typed only at the next prompt, so that its echo cannot land in the last line.
  ASSERT_TRUE(bash.AwaitRawMode());
  bash.Type("exit\r");
  const Outcome outcome = bash.Wait();
  EXPECT_EQ(outcome.status, 0);
  number = 0;
  for (const TabCase& c : kTabCases) {
    const std::string result = "result " + std::to_string(++number) + ":";
    const std::size_t at = outcome.terminal.find(result);
    ASSERT_NE(at, std::string::npos) << c.keys;
    const std::size_t start = at + result.size() + 1;
    const std::size_t end = outcome.terminal.find("\r\n", start);
    EXPECT_EQ(outcome.terminal.substr(start, end - start), c.words) << c.keys;
  }
}

}  // namespace
}  // namespace treegen

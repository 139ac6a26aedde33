// Whole runs of treegen into a file that lives in memory, for small accepted
// sizes; each file must pass the structural check of the tests of the binary.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "run.h"
#include "series_check.h"
#include "tr_info.h"
#include "words.h"

namespace treegen {
namespace {

// Larger series add little but take longer than a few thousand runs can afford.
constexpr int kLargestFuzzedSize = 100;

// A memory file, reached by the run through its /proc path as any other file.
int MemoryFile() {
  static const int file = memfd_create("treegen-series", MFD_CLOEXEC);
  Require(file >= 0, "memfd_create");
  return file;
}

std::string Content(int file) {
  std::string content;
  char buffer[4096];
  for (off_t at = 0;; at += static_cast<off_t>(sizeof buffer)) {
    const ssize_t n = pread(file, buffer, sizeof buffer, at);
    Require(n >= 0, "reading the memory file");
    content.append(buffer, static_cast<std::size_t>(n));
    if (n < static_cast<ssize_t>(sizeof buffer)) return content;
  }
}

bool IsSmallAcceptedRun(const std::vector<std::string>& words) {
  std::uint16_t seed = 0;
  if (words.size() == 5 && !ParseSeed(words[4].c_str(), &seed)) return false;
  return ReadSizes(words[1].c_str(), words[2].c_str(), words[3].c_str()) &&
         MaxSize <= kLargestFuzzedSize;
}

void RunSeries(std::vector<std::string> words) {
  const int file = MemoryFile();
  std::string program = "treegen";
  words[0] = "/proc/self/fd/" + std::to_string(file);
  // A fixed seed when the input has none, so that every finding can be replayed.
  setenv("TREEGEN_SEED", words.size() == 5 ? words[4].c_str() : "1", 1);
  std::vector<char*> argv{program.data()};
  for (std::size_t i = 0; i < 4; ++i) argv.push_back(words[i].data());
  argv.push_back(nullptr);
  Require(Run(5, argv.data()) == 1, "a complete run ends with status 1");
  Require(CheckSeries(Content(file), MinSize, MaxSize, Step).empty(), "the series is whole");
}

}  // namespace
}  // namespace treegen

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> words = treegen::ReadWords(data, size);
  if (treegen::IsSmallAcceptedRun(words)) treegen::RunSeries(words);
  return 0;
}

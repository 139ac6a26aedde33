/*
 * Splits raw fuzzer bytes at NULs into four or five words, and aborts on a failed check.
 */
#include "words.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace treegen {

std::vector<std::string> ReadWords(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> words;
  std::size_t at = 0;
  // The <= lets a trailing NUL yield a last empty word: "a" plus NUL gives "a" and "".
  while (words.size() < 5 && at <= input.size()) {
    const std::size_t end = std::min(input.find('\0', at), input.size());
    words.push_back(input.substr(at, end - at));
    at = end + 1;
  }
  words.resize(std::max<std::size_t>(words.size(), 4));
  return words;
}

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "treegen fuzz check failed: %s\n", what);
  std::abort();
}

}  // namespace treegen

// The argument checks against a plain reading of their rules: sizes are read
// like atoi and must lie in 1..32767 with MINSIZE <= MAXSIZE, and a seed is
// decimal digits only, 0..65535.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "run.h"
#include "tr_info.h"
#include "words.h"

namespace treegen {
namespace {

// Leading white space, one sign, then the digits up to the first non-digit;
// 0 for anything outside 1..kLargestSize.
long PlainSize(const std::string& word) {
  std::size_t at = word.find_first_not_of(" \t\n\v\f\r");
  if (at == std::string::npos) return 0;
  const bool negative = word[at] == '-';
  if (word[at] == '+' || word[at] == '-') ++at;
  const std::size_t end = std::min(word.find_first_not_of("0123456789", at), word.size());
  std::string digits = word.substr(at, end - at);
  digits.erase(0, digits.find_first_not_of('0'));
  if (negative || digits.empty() || digits.size() > 5) return 0;
  const long value = std::stol(digits);
  return value <= kLargestSize ? value : 0;
}

// The seed's value, or -1 when the text is not decimal digits for 0..65535.
long PlainSeed(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return -1;
  const std::string digits = text.substr(std::min(text.find_first_not_of('0'), text.size() - 1));
  if (digits.size() > 5) return -1;
  const long value = std::stol(digits);
  return value <= 0xFFFF ? value : -1;
}

void CheckSizes(const std::vector<std::string>& words) {
  const long min = PlainSize(words[1]);
  const long max = PlainSize(words[2]);
  const long step = PlainSize(words[3]);
  Require(ParseSize(words[1].c_str()) == min, "MINSIZE read as the rule says");
  Require(ParseSize(words[2].c_str()) == max, "MAXSIZE read as the rule says");
  Require(ParseSize(words[3].c_str()) == step, "STEP read as the rule says");
  const bool accepted = ReadSizes(words[1].c_str(), words[2].c_str(), words[3].c_str());
  Require(accepted == (min != 0 && max != 0 && step != 0 && min <= max), "sizes accepted by rule");
  if (!accepted) return;
  Require(1 <= MinSize && MinSize <= MaxSize && MaxSize <= kLargestSize, "sizes in range");
  Require(1 <= Step && Step <= kLargestSize, "step in range");
  Require(MinSize == min && MaxSize == max && Step == step, "sizes kept as read");
}

void CheckSeed(const std::string& text) {
  std::uint16_t seed = 0;
  const long expected = PlainSeed(text);
  Require(ParseSeed(text.c_str(), &seed) == (expected >= 0), "seed accepted by rule");
  if (expected >= 0) Require(seed == expected, "seed kept as read");
}

}  // namespace
}  // namespace treegen

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> words = treegen::ReadWords(data, size);
  treegen::CheckSizes(words);
  if (words.size() == 5) treegen::CheckSeed(words[4]);
  return 0;
}

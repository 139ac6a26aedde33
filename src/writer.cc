// The tree file writer. Every line is formatted into one buffer and reaches
// the file with a single write at its line end, so a reader never waits for
// a block to finish and the writer costs one system call per line.
#include "writer.h"

#include <charconv>
#include <cstring>

#include "platform.h"
#include "tr_info.h"

namespace treegen {

namespace {

// The longest line is a node line with 32766 entries of up to five digits and
// a space each, then "0" and the line end. It lives outside the heap, and the
// pages of it that short lines never reach are never touched.
constexpr std::size_t kMaxLine = 32766 * 6 + 3;
char line[kMaxLine];
std::uint64_t bytes_written = 0;

char* PutNumber(char* at, int value) { return std::to_chars(at, line + kMaxLine, value).ptr; }

char* PutText(char* at, const char* text) {
  const std::size_t n = std::strlen(text);
  std::memcpy(at, text, n);
  return at + n;
}

// Ends the line that fills line[0..end) and writes it out.
void EndLine(char* end) {
  end[0] = '\r';
  end[1] = '\n';
  const std::size_t n = static_cast<std::size_t>(end + 2 - line);
  if (!WriteOutput(lib, line, n)) WriteError();
  bytes_written += n;
}

// The line of slot i: each neighbour followed by a space, then "0".
char* PutNodeLine(int i) {
  char* at = line;
  const Node* list = p[i];
  for (int j = 0; j < descC[i]; ++j) {
    at = PutNumber(at, list[j]);
    *at++ = ' ';
  }
  *at++ = '0';
  return at;
}

}  // namespace

void WriteCountLine(int trees) { EndLine(PutNumber(line, trees)); }

void OutTree() {
  ++TreeCount;
  EndLine(PutNumber(PutText(line, "tree"), TreeCount));
  EndLine(PutNumber(line, size));
  for (int i = 0; i < size; ++i) EndLine(PutNodeLine(i));
  EndLine(PutText(line, "*"));
  EndLine(PutText(line, "0"));
  EndLine(line);
}

std::uint64_t BytesWritten() { return bytes_written; }

bool WriteFailureFile() { return WriteOutput(lib, "0", 1); }

}  // namespace treegen

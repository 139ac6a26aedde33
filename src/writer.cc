// The tree file writer. Every line is formatted into one buffer and reaches
// the file with a single write at its line end, so a reader never waits for
// a block to finish and the writer costs one system call per line.
#include "writer.h"

#include <algorithm>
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
std::int64_t lines_written = 0;

char* PutNumber(char* at, int value) { return std::to_chars(at, line + kMaxLine, value).ptr; }

char* PutText(char* at, const char* text) { return std::copy_n(text, std::strlen(text), at); }

// Ends the line that fills line[0..end) and writes it out.
void EndLine(char* end) {
  end[0] = '\r';
  end[1] = '\n';
  const std::size_t n = static_cast<std::size_t>(end + 2 - line);
  if (!WriteOutput(lib, line, n)) WriteError();
  bytes_written += n;
  ++lines_written;
}

}  // namespace

char* FormatNodeLine(int slot, char* out) {
  const Node* list = p[slot];
  for (int j = 0; j < descC[slot]; ++j) {
    // A node number has at most five digits; the sixth byte is the space.
    out = std::to_chars(out, out + 6, list[j]).ptr;
    *out++ = ' ';
  }
  *out++ = '0';
  return out;
}

void WriteCountLine(int trees) { EndLine(PutNumber(line, trees)); }

void OutTree() {
  ++TreeCount;
  EndLine(PutNumber(PutText(line, "tree"), TreeCount));
  EndLine(PutNumber(line, size));
  for (int i = 0; i < size; ++i) EndLine(FormatNodeLine(i, line));
  EndLine(PutText(line, "*"));
  EndLine(PutText(line, "0"));
  EndLine(line);
}

std::uint64_t BytesWritten() { return bytes_written; }

std::int64_t LinesWritten() { return lines_written; }

std::int64_t BlockLines(int n) { return n + 5; }

// A failure here leaves nothing more to do: the run is failing already.
void WriteFailureFile() { WriteOutput(lib, "0", 1); }

}  // namespace treegen

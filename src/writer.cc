// The tree file writer. By default every line is formatted into one buffer
// and reaches the file with a single write at its line end, so a reader never
// waits for a block to finish and the writer costs one system call per line.
// The block mode writes the same bytes in blocks of kBlockBytes or more, and
// copies most of them rather than formatting them again (see Blocks below).
#include "writer.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "memory.h"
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
bool in_blocks = false;

// Every number of the file is an int; eleven bytes hold any int.
char* PutNumber(char* at, int value) { return std::to_chars(at, at + 11, value).ptr; }

char* PutText(char* at, const char* text) { return std::copy_n(text, std::strlen(text), at); }

char* PutLineEnd(char* at) {
  at[0] = '\r';
  at[1] = '\n';
  return at + 2;
}

// Puts slot's entries from index first on, each followed by a space.
char* PutEntries(int slot, int first, char* out) {
  const Node* list = p[slot];
  for (int j = first; j < descC[slot]; ++j) {
    // A node number has at most five digits; the sixth byte is the space.
    out = std::to_chars(out, out + 6, list[j]).ptr;
    *out++ = ' ';
  }
  return out;
}

// Ends the line that fills line[0..end) and writes it out.
void EndLine(char* end) {
  const std::size_t n = static_cast<std::size_t>(PutLineEnd(end) - line);
  if (!WriteOutput(lib, line, n)) WriteError();
  bytes_written += n;
  ++lines_written;
}

void OutTreeByLines() {
  EndLine(PutNumber(PutText(line, "tree"), TreeCount));
  EndLine(PutNumber(line, size));
  for (int i = 0; i < size; ++i) EndLine(FormatNodeLine(i, line));
  EndLine(PutText(line, "*"));
  EndLine(PutText(line, "0"));
  EndLine(line);
}

// The block mode. Each tree of the series is the one before it with new
// nodes, and a node's list only ever grows at its end, so every node line of
// a block, without its final "0", begins the same node's line in the next
// block. The node lines of the last block, line ends and all, are kept in
// node order as one text, the image; the next block's node lines are the
// image with the new entries put in and the new nodes' lines added, built by
// copying each stretch of unchanged lines at once. Blocks follow each other
// in one buffer until it holds kBlockBytes, and are then written at once; the
// next block starts the other buffer, as the image must stay where it is
// until that block is built. So a write is one stretch of whole lines, no
// byte is copied twice, and the counts of what reached the file are exact.
// What is held when the run fails is never written.
struct Buffer {
  char* data = nullptr;
  std::size_t capacity = 0;
};

struct Blocks {
  Buffer buffer[2];
  // The buffer that holds the image, and at its start the bytes not yet written.
  int current = 0;
  std::size_t held = 0;
  std::int64_t held_lines = 0;
  std::size_t image_at = 0;
  int image_nodes = 0;
  // The entries of each slot's line in the image, and the bytes of the lines
  // as a Fenwick tree: a line that grows changes only a few sums, and the
  // start of any line is found in a few steps.
  Node* shown = nullptr;
  std::uint32_t* sums = nullptr;
};
Blocks blocks;

void ReleaseBlocks() {
  for (Buffer& buffer : blocks.buffer) Release(buffer.data);
  Release(blocks.shown);
  Release(blocks.sums);
  blocks = Blocks{};
}

// Makes room for n bytes in buffer, keeping what it holds. Untouched room
// costs no memory, so it grows by half at least, not just to n.
char* Reserve(Buffer* buffer, std::size_t n) {
  if (n > buffer->capacity) {
    buffer->capacity = std::max({n, buffer->capacity + buffer->capacity / 2, 2 * kBlockBytes});
    buffer->data = static_cast<char*>(Reallocate(buffer->data, buffer->capacity));
  }
  return buffer->data;
}

// A tree of n nodes has n - 1 edges, each an entry of two lists, and an entry
// takes at most six bytes; every line adds "0" and its line end.
std::size_t NodeLinesBound(int n) {
  const auto nodes = static_cast<std::size_t>(n);
  return 12 * (nodes - 1) + 3 * nodes;
}

// The longest heading, "tree32767", 32767, and the end of a block.
constexpr std::size_t kHeadBytes = 9 + 2 + 5 + 2;
constexpr char kTail[] = "*\r\n0\r\n\r\n";
constexpr std::size_t kTailBytes = sizeof kTail - 1;

char* EndNodeLine(char* out) {
  *out = '0';
  return PutLineEnd(out + 1);
}

// The first slot from i on, below n, whose list has entries that its line of
// the image lacks; n when there is none. A step changes few lists, so most of
// the lists are passed over a chunk at a time.
int NextGrown(int i, int n) {
  constexpr int kChunk = 32;
  const Node* const shown = blocks.shown;
  while (i + kChunk <= n && std::memcmp(descC + i, shown + i, kChunk * sizeof(Node)) == 0) {
    i += kChunk;
  }
  while (i < n && descC[i] == shown[i]) ++i;
  return i;
}

// The bytes of the lines of slots 0 to i - 1 of the image.
std::uint32_t BytesBefore(int i) {
  std::uint32_t bytes = 0;
  for (; i > 0; i &= i - 1) bytes += blocks.sums[i - 1];
  return bytes;
}

// Adds n bytes to the line of slot i.
void AddBytes(int i, std::uint32_t n) {
  for (++i; i <= MaxSize; i += i & -i) blocks.sums[i - 1] += n;
}

// Puts the node lines of the current tree at out from the image of the last
// one, and keeps their sizes and entries for the next block.
char* PutNodeLines(const char* image, char* out) {
  Node* const shown = blocks.shown;
  const int old_nodes = blocks.image_nodes;
  const std::uint32_t old_bytes = BytesBefore(old_nodes);
  // image[0, copied) is copied; the sums count added bytes more than the image has.
  std::uint32_t copied = 0;
  std::uint32_t added = 0;
  for (int i = NextGrown(0, old_nodes); i < old_nodes; i = NextGrown(i + 1, old_nodes)) {
    const std::uint32_t end = BytesBefore(i + 1) - added;
    out = std::copy(image + copied, image + end - 3, out);
    char* const entries = out;
    out = PutEntries(i, shown[i], out);
    shown[i] = descC[i];
    const auto grown = static_cast<std::uint32_t>(out - entries);
    AddBytes(i, grown);
    added += grown;
    copied = end;
    out = EndNodeLine(out);
  }
  out = std::copy(image + copied, image + old_bytes, out);
  for (int i = old_nodes; i < size; ++i) {
    char* const start = out;
    out = EndNodeLine(PutEntries(i, 0, out));
    AddBytes(i, static_cast<std::uint32_t>(out - start));
    shown[i] = descC[i];
  }
  return out;
}

void WriteHeld() {
  Buffer& buffer = blocks.buffer[blocks.current];
  if (!WriteOutput(lib, buffer.data, blocks.held)) WriteError();
  bytes_written += blocks.held;
  lines_written += blocks.held_lines;
  blocks.held = 0;
  blocks.held_lines = 0;
}

void StartBlocks(int trees) {
  ReleaseBlocks();
  blocks.shown = static_cast<Node*>(AllocateZeroed(MaxSize, sizeof(Node)));
  blocks.sums = static_cast<std::uint32_t*>(AllocateZeroed(MaxSize, sizeof(std::uint32_t)));
  char* const start = Reserve(&blocks.buffer[0], kHeadBytes);
  blocks.held = static_cast<std::size_t>(PutLineEnd(PutNumber(start, trees)) - start);
  blocks.held_lines = 1;
}

// The run loop grows the tree while size + Step stays within MaxSize, so the
// tree that cannot grow is the last, and its block ends the run's writes.
void OutTreeInBlocks() {
  const int to = blocks.held == 0 ? 1 - blocks.current : blocks.current;
  // Room is made first, since making it may move the image.
  char* const start =
      Reserve(&blocks.buffer[to], blocks.held + kHeadBytes + NodeLinesBound(size) + kTailBytes);
  const char* const image = blocks.buffer[blocks.current].data + blocks.image_at;
  char* out = PutLineEnd(PutNumber(PutText(start + blocks.held, "tree"), TreeCount));
  out = PutLineEnd(PutNumber(out, size));
  const std::size_t image_at = static_cast<std::size_t>(out - start);
  out = std::copy_n(kTail, kTailBytes, PutNodeLines(image, out));
  blocks.current = to;
  blocks.held = static_cast<std::size_t>(out - start);
  blocks.held_lines += BlockLines(size);
  blocks.image_at = image_at;
  blocks.image_nodes = size;
  const bool last = size + Step > MaxSize;
  if (blocks.held >= kBlockBytes || last) WriteHeld();
  if (last) ReleaseBlocks();
}

}  // namespace

void WriteInBlocks(bool blocks) { in_blocks = blocks; }

char* FormatNodeLine(int slot, char* out) {
  out = PutEntries(slot, 0, out);
  *out++ = '0';
  return out;
}

void WriteCountLine(int trees) {
  if (in_blocks) {
    StartBlocks(trees);
  } else {
    EndLine(PutNumber(line, trees));
  }
}

void OutTree() {
  ++TreeCount;
  if (in_blocks) {
    OutTreeInBlocks();
  } else {
    OutTreeByLines();
  }
}

std::uint64_t BytesWritten() { return bytes_written; }

std::int64_t LinesWritten() { return lines_written; }

std::int64_t BlockLines(int n) { return n + 5; }

// A failure here leaves nothing more to do: the run is failing already.
void WriteFailureFile() { WriteOutput(lib, "0", 1); }

}  // namespace treegen

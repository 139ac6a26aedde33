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
// image with the new entries put in and the new nodes' lines added, built in
// the other of two buffers by copying each stretch of unchanged lines at once.
// A block goes into that buffer behind the bytes not yet written, so a write
// is always one stretch of whole lines, and the counts of what reached the
// file are exact. What is held when the run fails is never written.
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
  // For each slot: the entries in its line of the image, and the line's bytes with its line end.
  Node* shown = nullptr;
  std::uint32_t* length = nullptr;
};
Blocks blocks;

void ReleaseBlocks() {
  for (Buffer& buffer : blocks.buffer) Release(buffer.data);
  Release(blocks.shown);
  Release(blocks.length);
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
std::size_t NodeLinesBound(int n) { return 12 * static_cast<std::size_t>(n - 1) + 3 * n; }

// The longest heading, "tree32767", 32767, and the end of a block.
constexpr std::size_t kHeadBytes = 9 + 2 + 5 + 2;
constexpr char kTail[] = "*\r\n0\r\n\r\n";
constexpr std::size_t kTailBytes = sizeof kTail - 1;

char* EndNodeLine(char* out) {
  *out = '0';
  return PutLineEnd(out + 1);
}

// Puts the node lines of the current tree at out from the image of the last
// one, and keeps their lengths and entries for the next block.
char* PutNodeLines(const char* image, char* out) {
  Node* const shown = blocks.shown;
  std::uint32_t* const length = blocks.length;
  // image[copied, passed) are unchanged lines not copied yet.
  std::size_t copied = 0;
  std::size_t passed = 0;
  for (int i = 0; i < blocks.image_nodes; ++i) {
    passed += length[i];
    if (descC[i] == shown[i]) continue;
    out = std::copy(image + copied, image + passed - 3, out);
    char* const added = out;
    out = PutEntries(i, shown[i], out);
    length[i] += static_cast<std::uint32_t>(out - added);
    shown[i] = descC[i];
    out = EndNodeLine(out);
    copied = passed;
  }
  out = std::copy(image + copied, image + passed, out);
  for (int i = blocks.image_nodes; i < size; ++i) {
    char* const start = out;
    out = EndNodeLine(PutEntries(i, 0, out));
    length[i] = static_cast<std::uint32_t>(out - start);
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
  blocks.length = static_cast<std::uint32_t*>(AllocateZeroed(MaxSize, sizeof(std::uint32_t)));
  char* const start = Reserve(&blocks.buffer[0], kHeadBytes);
  blocks.held = static_cast<std::size_t>(PutLineEnd(PutNumber(start, trees)) - start);
  blocks.held_lines = 1;
}

// The run loop grows the tree while size + Step stays within MaxSize, so the
// tree that cannot grow is the last, and its block ends the run's writes.
void OutTreeInBlocks() {
  const Buffer& from = blocks.buffer[blocks.current];
  Buffer& to = blocks.buffer[1 - blocks.current];
  char* const start = Reserve(&to, blocks.held + kHeadBytes + NodeLinesBound(size) + kTailBytes);
  char* out = std::copy_n(from.data, blocks.held, start);
  out = PutLineEnd(PutNumber(PutText(out, "tree"), TreeCount));
  out = PutLineEnd(PutNumber(out, size));
  const std::size_t image_at = static_cast<std::size_t>(out - start);
  out = PutNodeLines(from.data + blocks.image_at, out);
  out = std::copy_n(kTail, kTailBytes, out);
  blocks.current = 1 - blocks.current;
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

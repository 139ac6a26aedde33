// The series writer. Each tree of the series is the one before it with new
// nodes, and a node's list only ever grows at its end, so every node line of
// a block, without its final "0", begins the same node's line in the next
// block. The node lines of the last block are kept as one text, the image; the
// next block's node lines are the image with the new entries put in at the
// lines that grow and the new nodes' lines added, built by copying each
// stretch of unchanged lines at once, as treegen --buffered builds its blocks.
// Blocks follow each other in one buffer until it holds treegen's block size,
// and are then written at once; the next block starts the other buffer, as the
// image must stay where it is until that block is built.
#include "series_writer.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform.h"
#include "tree_file.h"
#include "writer.h"

namespace treekit {

namespace {

// The digits of a number from 1 to n.
constexpr std::size_t DigitsOf(int n) { return n < 10 ? 1 : 1 + DigitsOf(n / 10); }

constexpr std::size_t kMaxDigits = DigitsOf(kLargestSize);

// A tree of n nodes has n - 1 edges, each an entry of two lists, and an entry
// takes the digits of n and a space at most; every line adds "0" and its line end.
std::size_t NodeLinesBound(int n) {
  const auto nodes = static_cast<std::size_t>(n);
  return 2 * (nodes - 1) * (DigitsOf(n) + 1) + 3 * nodes;
}

// The longest count line, kLargestSize, and the longest heading, "tree" and
// kLargestSize, then kLargestSize nodes.
constexpr std::size_t kCountBytes = kMaxDigits + 2;
constexpr std::size_t kHeadBytes = 4 + kMaxDigits + 2 + kMaxDigits + 2;
constexpr char kTail[] = "*\r\n0\r\n\r\n";
constexpr std::size_t kTailBytes = sizeof kTail - 1;

// Every number of the file is an int; eleven bytes hold any int.
char* PutNumber(char* at, int value) { return std::to_chars(at, at + 11, value).ptr; }

char* PutLineEnd(char* at) {
  at[0] = '\r';
  at[1] = '\n';
  return at + 2;
}

char* EndNodeLine(char* out) {
  *out = '0';
  return PutLineEnd(out + 1);
}

}  // namespace

int TreeCount(int first, int max, int step) { return (max - first) / step + 1; }

SeriesWriter::SeriesWriter(const Series& series)
    : first_(series.first),
      step_(series.step),
      last_(static_cast<int>(series.parents.size()) - 1),
      starts_(static_cast<std::size_t>(last_) + 2),
      entries_(2 * static_cast<std::size_t>(last_ - 1)),
      // Only a block after the first reads its image: one tree needs none of these.
      shown_(first_ < last_ ? static_cast<std::size_t>(last_) + 1 : 0),
      sums_(shown_.size()),
      marked_(shown_.size()) {
  const std::vector<int>& parents = series.parents;
  // Node v has its parent (v > 1) and one entry per child. starts_[v] first
  // counts them, then is where v's list ends, and moves to its start as the
  // list fills from its end.
  for (int v = 2; v <= last_; ++v) {
    ++starts_[v];
    ++starts_[parents[v]];
  }
  for (int v = 2; v <= last_ + 1; ++v) starts_[v] += starts_[v - 1];
  // From the last node down, so each list gets its children in increasing
  // order, and its parent in front once all of them, larger than it, are in.
  for (int v = last_; v >= 2; --v) {
    entries_[--starts_[v]] = parents[v];
    entries_[--starts_[parents[v]]] = v;
  }
  grown_.reserve(static_cast<std::size_t>(std::min(step_, last_)));
  // Blocks are added while fewer than a block's bytes are held. Room that is
  // never reached costs no memory.
  for (Buffer& buffer : buffers_) {
    buffer.capacity =
        treegen::kBlockBytes + kCountBytes + kHeadBytes + NodeLinesBound(last_) + kTailBytes;
    buffer.data.reset(new char[buffer.capacity]);
  }
}

char* SeriesWriter::PutEntries(int v, int from, int to, char* out) const {
  const int* const list = entries_.data() + starts_[v];
  for (int j = from; j < to; ++j) {
    // The space goes after the digits of a node number, at most kMaxDigits.
    out = std::to_chars(out, out + kMaxDigits, list[j]).ptr;
    *out++ = ' ';
  }
  return out;
}

std::uint32_t SeriesWriter::BytesBefore(int v) const {
  std::uint32_t bytes = 0;
  for (int i = v - 1; i > 0; i &= i - 1) bytes += sums_[i];
  return bytes;
}

void SeriesWriter::AddBytes(int v, std::uint32_t n) {
  for (int i = v; i <= last_; i += i & -i) sums_[i] += n;
}

// The entries of node v in the tree of size nodes. A list is in increasing
// order, its parent before v and its children after, so they are the entries
// up to size, counted on from those of the image.
int SeriesWriter::EntriesWithin(int v, int size) const {
  const int* const list = entries_.data() + starts_[v];
  const int length = starts_[v + 1] - starts_[v];
  int count = shown_[v];
  while (count < length && list[count] <= size) ++count;
  return count;
}

// Notes the lines of the image that the tree of size nodes makes grow, in node order.
void SeriesWriter::AddNodes(int size) {
  for (int v = std::max(2, image_nodes_ + 1); v <= size; ++v) {
    const int parent = entries_[starts_[v]];
    if (parent <= image_nodes_ && !marked_[parent]) {
      marked_[parent] = true;
      grown_.push_back(parent);
    }
  }
  std::sort(grown_.begin(), grown_.end());
}

// Puts the node lines of the tree of size nodes at out from the image of the
// last one, and keeps their sizes for the next block.
char* SeriesWriter::PutNodeLines(const char* image, int size, char* out) {
  const std::uint32_t old_bytes = BytesBefore(image_nodes_ + 1);
  // image[0, copied) is copied; the sums count added bytes more than the image has.
  std::uint32_t copied = 0;
  std::uint32_t added = 0;
  for (const int v : grown_) {
    const std::uint32_t end = BytesBefore(v + 1) - added;
    out = std::copy(image + copied, image + end - 3, out);
    char* const entries = out;
    const int count = EntriesWithin(v, size);
    out = PutEntries(v, shown_[v], count, out);
    shown_[v] = count;
    const auto grown = static_cast<std::uint32_t>(out - entries);
    AddBytes(v, grown);
    added += grown;
    copied = end;
    out = EndNodeLine(out);
    marked_[v] = false;
  }
  grown_.clear();
  out = std::copy(image + copied, image + old_bytes, out);
  for (int v = image_nodes_ + 1; v <= size; ++v) {
    char* const start = out;
    const int count = EntriesWithin(v, size);
    out = EndNodeLine(PutEntries(v, 0, count, out));
    // No block follows the last tree's to read its sums, so its new lines,
    // all of a single tree's, go uncounted: a climb a node spared.
    if (size < last_) AddBytes(v, static_cast<std::uint32_t>(out - start));
    shown_[v] = count;
  }
  return out;
}

void SeriesWriter::PutBlock(int tree, int size) {
  const int to = held_ == 0 ? 1 - current_ : current_;
  char* const start = buffers_[to].data.get();
  const char* const image = buffers_[current_].data.get() + image_at_;
  char* out = PutLineEnd(PutNumber(std::copy_n("tree", 4, start + held_), tree));
  out = PutLineEnd(PutNumber(out, size));
  const auto image_at = static_cast<std::size_t>(out - start);
  out = std::copy_n(kTail, kTailBytes, PutNodeLines(image, size, out));
  current_ = to;
  held_ = static_cast<std::size_t>(out - start);
  image_at_ = image_at;
  image_nodes_ = size;
}

bool SeriesWriter::WriteHeld(treegen::FileHandle file) {
  const bool written = treegen::WriteOutput(file, buffers_[current_].data.get(), held_);
  held_ = 0;
  return written;
}

// A single tree has no block after it to build from its image, so its lines
// go out from the lists through a block's bytes of the buffer at a time, and
// only that much of the buffer's room is ever touched.
bool SeriesWriter::WriteOneTree(treegen::FileHandle file) {
  char* const start = buffers_[0].data.get();
  char* out = PutLineEnd(PutNumber(std::copy_n("1\r\ntree1\r\n", 10, start), last_));
  for (int v = 1; v <= last_; ++v) {
    out = EndNodeLine(PutEntries(v, 0, starts_[v + 1] - starts_[v], out));
    if (static_cast<std::size_t>(out - start) >= treegen::kBlockBytes) {
      if (!treegen::WriteOutput(file, start, static_cast<std::size_t>(out - start))) return false;
      out = start;
    }
  }
  out = std::copy_n(kTail, kTailBytes, out);
  return treegen::WriteOutput(file, start, static_cast<std::size_t>(out - start));
}

bool SeriesWriter::WriteTo(treegen::FileHandle file) {
  if (first_ == last_) return WriteOneTree(file);
  const int trees = TreeCount(first_, last_, step_);
  char* const start = buffers_[0].data.get();
  current_ = 0;
  held_ = static_cast<std::size_t>(PutLineEnd(PutNumber(start, trees)) - start);
  for (int tree = 1; tree <= trees; ++tree) {
    const int size = first_ + (tree - 1) * step_;
    AddNodes(size);
    PutBlock(tree, size);
    if ((held_ >= treegen::kBlockBytes || tree == trees) && !WriteHeld(file)) return false;
  }
  return true;
}

}  // namespace treekit

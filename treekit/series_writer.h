// Writing a nested series as a tree file, in blocks of whole lines, one write
// each, the bytes treegen --buffered writes for the same trees.
#ifndef TREEKIT_SERIES_WRITER_H_
#define TREEKIT_SERIES_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tr_info.h"

namespace treekit {

/// A series: the parents of nodes 2..n of its last tree (parents[v] < v, n =
/// parents.size() - 1), and the sizes first, first + step, ..., n of its trees.
struct Series {
  std::vector<int> parents;
  int first = 1;
  int step = 1;
};

/// The number of trees of a series of sizes first, first + step, ... up to at most max.
int TreeCount(int first, int max, int step);

/// Writes a series; everything it needs is allocated when it is made, so
/// that once a file is open nothing but a write can fail.
class SeriesWriter {
 public:
  /// Lays out the series' node lists and allocates the buffers for its blocks.
  explicit SeriesWriter(const Series& series);
  SeriesWriter(const SeriesWriter&) = delete;
  SeriesWriter& operator=(const SeriesWriter&) = delete;

  /// Writes the whole series to file; false as soon as a write fails, with
  /// what was held but not yet written dropped.
  bool WriteTo(treegen::FileHandle file);

 private:
  struct Buffer {
    std::unique_ptr<char[]> data;
    std::size_t capacity = 0;
  };
  char* PutEntries(int v, int from, int to, char* out) const;
  int EntriesWithin(int v, int size) const;
  std::uint32_t BytesBefore(int v) const;
  void AddBytes(int v, std::uint32_t n);
  void AddNodes(int size);
  char* PutNodeLines(const char* image, int size, char* out);
  void PutBlock(int tree, int size);
  bool WriteHeld(treegen::FileHandle file);
  bool WriteOneTree(treegen::FileHandle file);

  int first_;
  int step_;
  int last_;
  // Node v's entries in the last tree, entries_[starts_[v] .. starts_[v + 1]):
  // its parent, then its children in increasing order.
  std::vector<int> starts_;
  std::vector<int> entries_;
  // Node v's entries in its line of the image, the node lines of the block before.
  std::vector<int> shown_;
  // The bytes of the image's lines as a Fenwick tree over the nodes.
  std::vector<std::uint32_t> sums_;
  // The nodes of the image whose lines grow in the tree being built.
  std::vector<int> grown_;
  std::vector<bool> marked_;
  Buffer buffers_[2];
  int current_ = 0;
  std::size_t held_ = 0;
  std::size_t image_at_ = 0;
  int image_nodes_ = 0;
};

}  // namespace treekit

#endif  // TREEKIT_SERIES_WRITER_H_

// The reader of tree files: one pass through a fixed buffer that checks every
// rule of the format as it goes and holds only the current and the previous
// tree, so its memory does not grow with the length of the series.
#ifndef TREEKIT_TREE_FILE_H_
#define TREEKIT_TREE_FILE_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace treekit {

/// The largest node count, tree count and node number of a tree file. Reading
/// takes about 25 bytes a node of the current and of the previous tree each.
constexpr int kLargestSize = 1000000;
/// The largest node count treegen writes; a larger tree is treekit's alone.
constexpr int kTreegenLargest = 32767;

/// What went wrong and where: the file's line (0 when no line applies), the
/// text, and whether reading failed (an I/O error) rather than the file being wrong.
struct Fault {
  long long line = 0;
  std::string what;
  bool io = false;
};

/// Walks the entries of a checked node line such as "2 3 0", up to its final 0.
class EntryIterator {
 public:
  explicit EntryIterator(const char* at) : at_(at) {}
  /// The entry here.
  int operator*() const;
  /// Moves past this entry and its space.
  EntryIterator& operator++();
  /// Whether this is the line's final 0, which no node number begins like.
  bool AtFinalZero() const { return *at_ == '0'; }
  bool operator!=(const EntryIterator& other) const { return at_ != other.at_; }

 private:
  const char* at_;
};

/// The entries of a checked node line, for a range-based for.
struct Entries {
  std::string_view line;
  EntryIterator begin() const { return EntryIterator(line.data()); }
  EntryIterator end() const { return EntryIterator(line.data() + line.size() - 1); }
};

/// What Next found.
enum class Read { kTree, kEnd, kFault };

/// A tree file read tree by tree. Every tree handed out has been checked,
/// together with everything before it in the file.
class TreeFile {
 public:
  TreeFile();
  ~TreeFile();
  TreeFile(const TreeFile&) = delete;
  TreeFile& operator=(const TreeFile&) = delete;

  /// Opens path for reading, "-" being standard input; false with fault() set
  /// (an I/O fault) when it cannot be opened.
  bool Open(const char* path);
  /// Reads bytes held in memory, which must outlive the reader.
  void OpenMemory(std::string_view bytes);

  /// Reads the next tree block (and the count line before the first): kTree
  /// when a checked tree is ready, kEnd at the proper end of the file, kFault
  /// with fault() set otherwise. After kEnd the last tree stays readable.
  Read Next();

  /// The fault that ended the reading.
  const Fault& fault() const { return fault_; }
  /// The number of trees the count line promises, known once Next has run.
  int count() const { return count_; }
  /// The current tree's number, from 1; 0 before the first.
  int number() const { return number_; }
  /// Nodes of the current tree.
  int size() const;
  /// Nodes of the tree before the current one; 0 for the first. Nodes
  /// previous_size() + 1 .. size() are the ones the current tree added.
  int previous_size() const;
  /// The step between the sizes of the trees, 0 until the second tree is read.
  int step() const { return step_; }
  /// The line of the current tree's "treeK" line.
  long long line() const { return tree_line_; }
  /// Node v's line of the current tree, without its line end: "2 3 0".
  std::string_view NodeLine(int v) const;
  /// Node v's entries: its parent first (unless v is 1), then its children.
  Entries NodeEntries(int v) const { return Entries{NodeLine(v)}; }
  /// Node v's parent, 0 for node 1.
  int Parent(int v) const { return static_cast<int>(parent_[v]); }

 private:
  struct Block;
  void Grow(std::size_t wanted);
  bool Fill(std::size_t wanted);
  bool ReadLine(std::string_view* line, const char* what, int node = 0);
  bool LineEndFault(const char* lf);
  bool ReadCountLine();
  bool ReadBlock();
  bool ReadSize(int* n);
  bool ReadOldLines(Block* prev, Block* next, int n);
  bool ReadNewLine(int v, int n, Block* next);
  bool ScanEntries(int v, int n, bool has_parent, std::string_view* line);
  void List(std::uint32_t u, std::uint32_t v);
  void Unlist(bool has_parent, const char* begin, const char* stop);
  bool ReadTail(int v, int n, std::string_view start, Block* next);
  bool ExpectLine(const char* text, const char* what);
  bool NestingFault(int v, int n, std::string_view start);
  bool CheckSyntax(int v, int n, std::string_view kept, std::string_view entries);
  bool CheckEntries(int v, std::string_view entries, bool has_parent);
  bool Fail(long long line, std::string what);
  bool IoFail(const std::string& what);

  std::FILE* file_ = nullptr;
  bool owns_file_ = false;
  std::string_view memory_;
  std::string name_;
  std::unique_ptr<char[]> storage_;
  char* buffer_ = nullptr;
  std::size_t capacity_ = 0;
  char* pos_ = nullptr;
  char* end_ = nullptr;
  bool at_end_ = false;
  bool started_ = false;
  std::unique_ptr<Block[]> blocks_;
  int current_ = 0;
  std::unique_ptr<std::uint32_t[]> parent_;
  // A bit per node: whether a node lists it as a child, as parent_ != 0 says.
  std::unique_ptr<std::uint64_t[]> listed_;
  int count_ = 0;
  int number_ = 0;
  int step_ = 0;
  long long line_ = 1;
  long long tree_line_ = 0;
  Fault fault_;
};

/// n and the noun, plural unless n is 1: "1 node", "5 nodes".
std::string Counted(int n, const char* noun);

/// Appends to out the tree file of the current tree's nodes 1..m, each list cut
/// to its entries <= m: count line 1, tree1, m, the node lines, *, 0 and the
/// empty line, every line ending in CR LF: a tree file of its own in treegen's format.
void AppendTreeFile(const TreeFile& file, int m, std::string* out);

}  // namespace treekit

#endif  // TREEKIT_TREE_FILE_H_

// The reader compares each block with the one before it byte for byte: in a
// nested series every node line of the previous block, without its final 0,
// begins the same node's line, so the bytes of both blocks agree up to the
// first entry a node gained. Only those gained entries and the lines of the
// new nodes are parsed; everything else is one long comparison and one copy.
#include "tree_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "files.h"

namespace treekit {

namespace {

// The longest node line: 32766 entries of five digits and a space, then "0".
constexpr std::size_t kMaxLine = 32766 * 6 + 1;
// The node lines of the largest tree: 2 * 32766 entries and 32767 "0\r\n".
constexpr std::size_t kMaxBlock = 2 * 32766 * 6 + 32767 * 3;
constexpr std::size_t kBuffer = 1 << 20;
constexpr std::size_t kAlign = 64;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number with no sign and no leading zero, at most kLargestSize;
// -1 for anything else.
int ParseNumber(std::string_view text) {
  if (text.empty() || text.size() > 5 || (text[0] == '0' && text.size() > 1)) return -1;
  int value = 0;
  for (const char c : text) {
    if (!IsDigit(c)) return -1;
    value = value * 10 + (c - '0');
  }
  return value <= kLargestSize ? value : -1;
}

// The bytes a and b have in common at their start, of the n they both hold.
std::size_t CommonPrefix(const char* a, const char* b, std::size_t n) {
  std::size_t k = 0;
  while (k + 16 <= n) {
    std::uint64_t a0;
    std::uint64_t a1;
    std::uint64_t b0;
    std::uint64_t b1;
    std::memcpy(&a0, a + k, 8);
    std::memcpy(&a1, a + k + 8, 8);
    std::memcpy(&b0, b + k, 8);
    std::memcpy(&b1, b + k + 8, 8);
    if (((a0 ^ b0) | (a1 ^ b1)) != 0) break;
    k += 16;
  }
  while (k < n && a[k] == b[k]) ++k;
  return k;
}

// A line as a message shows it: quoted, cut short when long, bytes outside
// printable ASCII as \r, \n, \t or \xNN.
std::string Quote(std::string_view text) {
  constexpr std::size_t kShown = 40;
  std::string quoted = "\"";
  for (const char c : text.substr(0, kShown)) {
    if (c == '\r' || c == '\n' || c == '\t') {
      quoted += {'\\', c == '\r' ? 'r' : c == '\n' ? 'n' : 't'};
    } else if (c == '"' || c == '\\') {
      quoted += {'\\', c};
    } else if (c >= ' ' && c <= '~') {
      quoted += c;
    } else {
      constexpr char kHex[] = "0123456789abcdef";
      const auto byte = static_cast<unsigned char>(c);
      quoted += {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
    }
  }
  return quoted + (text.size() > kShown ? "\"..." : "\"");
}

std::string Node(int v) { return "node " + std::to_string(v); }

// Whether c can stand in a text file: printable, a tab or a line end, or a
// byte of a letter beyond ASCII.
bool IsText(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte >= ' ' && byte != 0x7F) || c == '\t' || c == '\r' || c == '\n';
}

// Whether text begins with another series: a count line, then tree1.
bool BeginsSeries(std::string_view text) {
  const std::size_t end = text.find("\r\n");
  return end != std::string_view::npos && ParseNumber(text.substr(0, end)) > 0 &&
         text.substr(end + 2, 7) == "tree1\r\n";
}

}  // namespace

// On the development machine the kernel copied a file into memory at a third
// of its speed when the destination's place in a cache line differed from the
// source's. Every read but the last fills the buffer to its end, a multiple of
// kAlign, so each read starts at a file offset that is a multiple of kAlign,
// and Fill places the bytes it keeps so that the read goes to such an address too.
struct alignas(kAlign) TreeFile::ReadBuffer {
  char bytes[kBuffer];
};

// The node lines of one tree, each with its CR LF, and where each begins;
// starts[v] is node v's line, starts[size + 1] the end.
struct TreeFile::Block {
  std::unique_ptr<char[]> bytes{new char[kMaxBlock]};
  std::unique_ptr<std::uint32_t[]> starts{new std::uint32_t[kLargestSize + 2]};
  std::size_t length = 0;
  int size = 0;
};

int EntryIterator::operator*() const {
  int value = 0;
  for (const char* c = at_; *c != ' '; ++c) value = value * 10 + (*c - '0');
  return value;
}

EntryIterator& EntryIterator::operator++() {
  while (*at_ != ' ') ++at_;
  ++at_;
  return *this;
}

TreeFile::TreeFile()
    : buffer_(new ReadBuffer), blocks_(new Block[2]), parent_(new std::uint16_t[kLargestSize + 1]) {
  pos_ = end_ = buffer_->bytes;
  blocks_[0].starts[1] = 0;
  parent_[1] = 0;
}

TreeFile::~TreeFile() {
  if (owns_file_) std::fclose(file_);
}

bool TreeFile::Open(const char* path) {
  name_ = path;
  // The reader has its own buffer; a second one would only copy. A stream's
  // buffer may be set only before its first read: standard input, which
  // check - - reads twice, gets it once.
  if (std::strcmp(path, "-") == 0) {
    static bool read_before = false;
    if (!read_before) std::setvbuf(stdin, nullptr, _IONBF, 0);
    read_before = true;
    file_ = stdin;
    return true;
  }
  if (const char* wrong = PathFault(path)) return IoFail(wrong);
  file_ = OpenForReading(path);
  if (file_ == nullptr) return IoFail(std::strerror(errno));
  owns_file_ = true;
  std::setvbuf(file_, nullptr, _IONBF, 0);
  return true;
}

void TreeFile::OpenMemory(std::string_view bytes) { memory_ = bytes; }

int TreeFile::size() const { return blocks_[current_].size; }

int TreeFile::previous_size() const { return number_ > 1 ? blocks_[1 - current_].size : 0; }

std::string_view TreeFile::NodeLine(int v) const {
  const Block& block = blocks_[current_];
  const std::uint32_t start = block.starts[v];
  return {block.bytes.get() + start, block.starts[v + 1] - start - 2};
}

bool TreeFile::Fail(long long line, std::string what) {
  fault_.line = line;
  fault_.what = std::move(what);
  return false;
}

bool TreeFile::IoFail(const std::string& what) {
  fault_.io = true;
  return Fail(0, what);
}

// Makes at least wanted bytes available at pos_, or all that is left.
bool TreeFile::Fill(std::size_t wanted) {
  if (static_cast<std::size_t>(end_ - pos_) >= wanted || at_end_) return true;
  const std::size_t kept = static_cast<std::size_t>(end_ - pos_);
  // The bytes kept end at a multiple of kAlign, where the read goes.
  char* const start = buffer_->bytes + (kAlign - kept % kAlign) % kAlign;
  std::memmove(start, pos_, kept);
  pos_ = start;
  end_ = pos_ + kept;
  char* const limit = buffer_->bytes + kBuffer;
  while (end_ < limit && !at_end_) {
    std::size_t got = 0;
    if (file_ == nullptr) {
      got = std::min(memory_.size(), static_cast<std::size_t>(limit - end_));
      std::memcpy(end_, memory_.data(), got);
      memory_.remove_prefix(got);
    } else {
      got = std::fread(end_, 1, static_cast<std::size_t>(limit - end_), file_);
      if (got == 0 && std::ferror(file_) != 0) return IoFail(std::strerror(errno));
    }
    at_end_ = got == 0;
    end_ += got;
  }
  return true;
}

// Reads one line without its CR LF; what names the line for a message when
// the file ends instead, or node does when it is not 0: node N's line.
bool TreeFile::ReadLine(std::string_view* line, const char* what, int node) {
  const char* lf = static_cast<const char*>(std::memchr(pos_, '\n', end_ - pos_));
  if (lf == nullptr) {
    if (!Fill(kMaxLine + 2)) return false;
    lf = static_cast<const char*>(
        std::memchr(pos_, '\n', std::min<std::size_t>(end_ - pos_, kMaxLine + 2)));
  }
  if (lf == nullptr && end_ == pos_) {
    return Fail(line_,
                "the file ends where " + (node > 0 ? Node(node) + "'s line" : what) + " belongs");
  }
  if (lf == nullptr || lf == pos_ || lf[-1] != '\r') return LineEndFault(lf);
  *line = std::string_view(pos_, static_cast<std::size_t>(lf - 1 - pos_));
  if (std::memchr(line->data(), '\r', line->size()) != nullptr) return LineEndFault(lf);
  pos_ = const_cast<char*>(lf) + 1;
  return true;
}

// The line at pos_, up to lf (null when no LF is within reach), does not end
// in CR LF alone: says what its bytes show.
bool TreeFile::LineEndFault(const char* lf) {
  const char* const stop =
      lf != nullptr ? lf + 1 : pos_ + std::min<std::size_t>(end_ - pos_, kMaxLine + 2);
  const std::string_view bytes(pos_, static_cast<std::size_t>(stop - pos_));
  const char* const odd = std::find_if_not(bytes.data(), stop, IsText);
  if (odd != stop) {
    return Fail(line_, "the line holds bytes that are not text, such as " + Quote({odd, 1}));
  }
  const std::size_t cr = bytes.find('\r');
  if (lf != nullptr && cr != std::string_view::npos && cr + 3 == bytes.size()) {
    return Fail(line_, "line ends are CR CR LF: the file went through a text-mode copy");
  }
  if (cr != std::string_view::npos) {
    if (lf == nullptr && cr + 1 == bytes.size() && at_end_) {
      return Fail(line_, "the file ends between the CR and the LF of a line end");
    }
    return Fail(line_, "line ends in CR without LF");
  }
  if (lf != nullptr) {
    if (line_ > 1) return Fail(line_, "line ends in LF without CR");
    const std::string_view rest(lf, static_cast<std::size_t>(end_ - lf));
    if (rest.find("\r\n") == std::string_view::npos) {
      return Fail(1, "line ends are LF, not CR LF: the file was converted");
    }
    return Fail(1, "line ends in LF without CR; only some lines end in LF, the others in CR LF");
  }
  if (bytes.size() == kMaxLine + 2) return Fail(line_, "line longer than any line of a tree file");
  if (line_ == 1) return Fail(1, "the file has no line end at all");
  return Fail(line_, "the file ends inside a line, with no line end");
}

bool TreeFile::ReadCountLine() {
  if (!Fill(3)) return false;
  // A text editor's mark of UTF-8: the count line's bytes would hide it.
  if (end_ - pos_ >= 3 && std::memcmp(pos_, "\xEF\xBB\xBF", 3) == 0) {
    return Fail(1, "the file begins with a UTF-8 byte-order mark, which a tree file does not have");
  }
  if (end_ - pos_ == 1 && *pos_ == '0') {
    // The failure file of a run: "0" with no line end.
    ++pos_;
    return true;
  }
  if (end_ == pos_) return Fail(1, "the file is empty; a tree file begins with its count of trees");
  std::string_view text;
  if (!ReadLine(&text, "the count line")) return false;
  count_ = ParseNumber(text);
  if (count_ == 0) return Fail(1, "a file of no trees is the single byte 0, with no line end");
  if (count_ < 0) {
    return Fail(1, "the count line " + Quote(text) + " is not a number of trees from 1 to 32767");
  }
  ++line_;
  return true;
}

bool TreeFile::ExpectLine(const char* text, const char* what) {
  std::string_view found;
  if (!ReadLine(&found, what)) return false;
  if (found != text)
    return Fail(line_, std::string("expected ") + what + ", found " + Quote(found));
  ++line_;
  return true;
}

Read TreeFile::Next() {
  if (!fault_.what.empty()) return Read::kFault;
  if (!started_) {
    started_ = true;
    if (!ReadCountLine()) return Read::kFault;
  }
  if (number_ < count_) return ReadBlock() ? Read::kTree : Read::kFault;
  if (!Fill(1)) return Read::kFault;
  if (pos_ != end_) {
    const std::string_view rest(pos_, static_cast<std::size_t>(end_ - pos_));
    if (BeginsSeries(rest)) {
      Fail(line_,
           "bytes after the last tree: another series seems to begin, as if two files "
           "were joined");
    } else {
      Fail(line_, "bytes after the last tree: " + Quote(rest.substr(0, 41)));
    }
    return Read::kFault;
  }
  return Read::kEnd;
}

// The node count line, checked against the sizes before it.
bool TreeFile::ReadSize(int* n) {
  std::string_view text;
  if (!ReadLine(&text, "the node count")) return false;
  *n = ParseNumber(text);
  if (*n < 1) {
    return Fail(line_, "the node count " + Quote(text) + " is not a number from 1 to 32767");
  }
  const int before = number_ > 0 ? blocks_[current_].size : 0;
  const auto refuse = [&](const std::string& what) {
    return Fail(line_,
                "tree " + std::to_string(number_ + 1) + " has " + Counted(*n, "node") + what);
  };
  if (number_ == 1 && *n <= before)
    return refuse(", not more than tree 1's " + std::to_string(before));
  if (number_ > 1 && *n != before + step_) {
    return refuse(", not " + std::to_string(before + step_) + ": the step was " +
                  std::to_string(step_));
  }
  if (number_ == 1) step_ = *n - before;
  ++line_;
  return true;
}

bool TreeFile::ReadBlock() {
  tree_line_ = line_;
  if (!Fill(1)) return false;
  if (pos_ == end_ && number_ == 0) {
    return Fail(line_,
                "the file ends after its count line, which promises " + Counted(count_, "tree"));
  }
  if (pos_ == end_) {
    return Fail(line_, "the file ends after tree " + std::to_string(number_) +
                           ", but its count line promises " + std::to_string(count_));
  }
  const std::string heading = "tree" + std::to_string(number_ + 1);
  if (!ExpectLine(heading.c_str(), heading.c_str())) return false;
  int n = 0;
  if (!ReadSize(&n)) return false;
  Block* prev = &blocks_[current_];
  Block* next = &blocks_[1 - current_];
  const int old = number_ > 0 ? prev->size : 0;
  std::fill(parent_.get() + old + 1, parent_.get() + n + 1, 0);
  next->length = 0;
  const long long first_line = line_;
  if (old > 0 && !ReadOldLines(prev, next, n)) return false;
  line_ = first_line + old;
  for (int v = old + 1; v <= n; ++v, ++line_) {
    if (!ReadNewLine(v, n, next)) return false;
  }
  next->starts[n + 1] = static_cast<std::uint32_t>(next->length);
  next->size = n;
  if (!ExpectLine("*", "* after the last node line") || !ExpectLine("0", "0 after *") ||
      !ExpectLine("", "an empty line at the end of the tree")) {
    return false;
  }
  current_ = 1 - current_;
  ++number_;
  return true;
}

// Nodes 1..prev->size: their bytes must repeat the previous block's, each
// line possibly with new children in place of its final 0.
bool TreeFile::ReadOldLines(Block* prev, Block* next, int n) {
  const char* const before = prev->bytes.get();
  const std::size_t length = prev->length;
  const std::uint32_t* const starts = prev->starts.get();
  const long long first_line = line_;
  std::size_t at = 0;
  // Bytes the lines so far have gained, and the first node not yet given its start.
  std::size_t gained = 0;
  int placed = 1;
  auto place_until = [&](int last) {
    for (; placed <= last; ++placed) {
      next->starts[placed] = static_cast<std::uint32_t>(starts[placed] + gained);
    }
  };
  while (at < length) {
    if (!Fill(1)) return false;
    const std::size_t n_both = std::min(length - at, static_cast<std::size_t>(end_ - pos_));
    const std::size_t same = CommonPrefix(before + at, pos_, n_both);
    std::memcpy(next->bytes.get() + next->length, pos_, same);
    next->length += same;
    pos_ += same;
    at += same;
    if (same == n_both && n_both > 0) continue;
    const int v =
        static_cast<int>(std::upper_bound(starts + 1, starts + prev->size + 2, at) - starts) - 1;
    const std::string_view start(next->bytes.get() + starts[v] + gained, at - starts[v]);
    line_ = first_line + v - 1;
    if (n_both == 0) {
      return Fail(line_, "the file ends " + std::string(at == starts[v] ? "where " : "inside ") +
                             Node(v) + "'s line" + (at == starts[v] ? " belongs" : ""));
    }
    // Only the final 0 of a line may differ: new children stand in its place.
    if (at + 3 != starts[v + 1] || before[at] != '0') return NestingFault(v, n, start);
    place_until(v);
    const std::size_t old_length = next->length;
    if (!ReadTail(v, n, start, next)) return false;
    gained += next->length - old_length - 3;
    at = starts[v + 1];
  }
  place_until(prev->size);
  return true;
}

// Node v's gained children and its final 0, after the start it kept.
bool TreeFile::ReadTail(int v, int n, std::string_view start, Block* next) {
  std::string_view rest;
  if (!ReadLine(&rest, "the rest of a node line")) return false;
  if (start.size() + rest.size() > kMaxLine) return Fail(line_, "node line too long");
  if (!CheckSyntax(v, n, start, rest) || !CheckEntries(v, rest, false)) return false;
  std::memcpy(next->bytes.get() + next->length, rest.data(), rest.size() + 2);
  next->length += rest.size() + 2;
  return true;
}

// Node line v differs from its line of the tree before in more than gained
// children: a format fault of its own, or a tree that does not contain the last.
bool TreeFile::NestingFault(int v, int n, std::string_view start) {
  std::string_view rest;
  if (!ReadLine(&rest, "the rest of a node line")) return false;
  const std::string whole = std::string(start) + std::string(rest);
  if (!CheckSyntax(v, n, {}, whole)) return false;
  return Fail(line_, Node(v) + "'s line " + Quote(whole) +
                         " does not begin with its line of tree " + std::to_string(number_) +
                         ", so tree " + std::to_string(number_ + 1) + " does not contain tree " +
                         std::to_string(number_));
}

bool TreeFile::ReadNewLine(int v, int n, Block* next) {
  std::string_view text;
  if (!ReadLine(&text, nullptr, v)) return false;
  if (text.size() > kMaxLine) return Fail(line_, "node line too long");
  if (!CheckSyntax(v, n, {}, text) || !CheckEntries(v, text, v > 1)) return false;
  next->starts[v] = static_cast<std::uint32_t>(next->length);
  std::memcpy(next->bytes.get() + next->length, text.data(), text.size() + 2);
  next->length += text.size() + 2;
  return true;
}

// Whether entries, the whole of node v's line in a tree of n nodes or the
// end that follows the start it kept from the tree before, are node numbers
// each followed by one space, then 0. A message quotes the whole line.
bool TreeFile::CheckSyntax(int v, int n, std::string_view kept, std::string_view entries) {
  const auto refuse = [&](const std::string& what) {
    return Fail(line_,
                Node(v) + "'s line " + Quote(std::string(kept).append(entries)) + " " + what);
  };
  const auto beyond = [&](std::string_view number) {
    return Fail(line_, Node(v) + " lists " + std::string(number) + ", not a node of a tree of " +
                           Counted(n, "node"));
  };
  std::size_t at = 0;
  while (true) {
    const std::size_t space = entries.find(' ', at);
    const std::string_view word = entries.substr(at, space - at);
    if (space == std::string_view::npos) {
      return word == "0" || refuse("does not end in the entry 0");
    }
    if (word.empty()) return refuse("has two spaces in a row or one at its start");
    const int u = ParseNumber(word);
    if (u == 0) {
      return refuse(space + 1 == entries.size()
                        ? "has a space after its final 0"
                        : "has the entry 0 before its end, where only the last entry is 0");
    }
    if (u < 0 && word[0] != '0' && std::all_of(word.begin(), word.end(), IsDigit)) {
      return beyond(word.size() <= 20 ? word : std::string(word.substr(0, 20)) + "...");
    }
    if (u < 0) {
      return refuse("has the entry " + Quote(word) + ", not a node number without leading zeros");
    }
    if (u > n) return beyond(std::to_string(u));
    at = space + 1;
  }
}

// Whether the checked entries of node v keep the tree's rules: the parent
// first when has_parent, listing v back; every other entry a larger node that
// no one lists yet, which it now lists.
bool TreeFile::CheckEntries(int v, std::string_view entries, bool has_parent) {
  const auto refuse = [&](int u, const std::string& what) {
    return Fail(line_, Node(v) + " lists " + std::to_string(u) + what);
  };
  bool first = has_parent;
  for (const int u : Entries{entries}) {
    if (first) {
      first = false;
      if (u >= v) return refuse(u, " first, but its parent must be a smaller node");
      if (parent_[v] == 0) {
        return refuse(u, " as its parent, but " + Node(u) + " does not list " + std::to_string(v));
      }
      if (parent_[v] != u) {
        return refuse(u, " as its parent, but " + Node(parent_[v]) + " lists it as a child");
      }
    } else if (u <= v) {
      return refuse(
          u, std::string(v > 1 ? " after its parent" : "") + ", but a child must be a larger node");
    } else if (parent_[u] != 0) {
      return refuse(u, ", which " + Node(parent_[u]) + " lists already");
    } else {
      parent_[u] = static_cast<std::uint16_t>(v);
    }
  }
  if (first) return Fail(line_, Node(v) + " lists no parent");
  return true;
}

std::string Counted(int n, const char* noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

void AppendTreeFile(const TreeFile& file, int m, std::string* out) {
  *out += "1\r\ntree1\r\n" + std::to_string(m) + "\r\n";
  for (int v = 1; v <= m; ++v) {
    const std::string_view line = file.NodeLine(v);
    if (m == file.size()) {
      *out += line;
    } else {
      for (const int u : Entries{line}) {
        if (u <= m) *out += std::to_string(u) + " ";
      }
      *out += '0';
    }
    *out += "\r\n";
  }
  *out += "*\r\n0\r\n\r\n";
}

}  // namespace treekit

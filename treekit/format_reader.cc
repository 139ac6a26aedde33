/*
 * Reads the text of an input back through its format, and either gives the tree with what was
 * drawn beside it or names one fault with its place. Readability first checks the format alone and
 * collects the first word of each {choose} alternative. A Reader then walks the format's blocks
 * with one offset into the text, setting n and the bound names as it meets them, so later items
 * rely on earlier ones. ReadInput keeps everything and numbers the nodes; CheckInput keeps a
 * summary, and for {repeat tests} gives each test a Reader that starts where the last stopped.
 */
#include "format_reader.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <numeric>
#include <utility>
#include <vector>

#include "tree_file.h"

namespace treekit {

namespace {

// The first word of each alternative of a {choose}, by which a reader tells them apart.
using ChooseWords = std::map<const Choose*, std::vector<std::string>>;

// The numbers bound to the slots so far.
using Env = std::vector<std::int64_t>;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A bound's value for n nodes; false when it passes 64 bits.
bool Evaluate(const Bound& bound, std::int64_t n, const Env& env, std::int64_t* value) {
  // A plain number is its value added to a base of 0; n-1 with n = 5 gives 5 + -1 = 4.
  std::int64_t base = 0;
  if (bound.kind == Bound::Kind::kSize) base = n;
  if (bound.kind == Bound::Kind::kName) base = env[static_cast<std::size_t>(bound.slot)];
  return !__builtin_add_overflow(base, bound.value, value);
}

bool UsesSize(const Range& range) {
  return range.low.kind == Bound::Kind::kSize || range.high.kind == Bound::Kind::kSize;
}

// The checks that need the format alone: what a reader cannot read back is refused
// before the input is looked at, at the format's line and column.
class Readability {
 public:
  Readability(ChooseWords* words, ReadFault* fault) : words_(words), fault_(fault) {}

  // Walks the blocks in the order they will be read, so size_known_ tells whether {n} comes before
  // an item. For a format of tests, items is the block of one test, so that block needs its own
  // {n} and tree.
  bool Check(const InputFormat& format) {
    if (format.tree_file)
      return Fail(TextPlace{}, "a tree file is read as one, not through a format");
    if (!CheckBlock(format.items, false)) return false;
    if (!tree_seen_) {
      return Fail(TextPlace{},
                  "the format has no {edges} or {parents}, so its input gives no tree");
    }
    return true;
  }

 private:
  bool Fail(TextPlace place, std::string what) {
    fault_->place = place;
    fault_->what = std::move(what);
    fault_->in_format = true;
    return false;
  }

  bool NeedSize(const Item& item, const char* what) {
    if (size_known_) return true;
    return Fail(item.place, std::string(what) +
                                " stands before {n}, and a reader learns the number of nodes "
                                "from {n}");
  }

  bool CheckTree(const Item& item, bool nested, const char* what) {
    // A nested tree could be read no times or several times, while an input has one tree.
    if (nested) {
      return Fail(item.place,
                  std::string(what) + " inside {repeat} or {choose} cannot be read back");
    }
    if (tree_seen_) return Fail(item.place, std::string("a second tree: ") + what);
    tree_seen_ = true;
    return NeedSize(item, what);
  }

  // ReadChoose picks the first alternative whose word the input starts with, without looking where
  // the input's word ends. So no word may be the beginning of another: 1 and 12 clash, 1 and 2 do
  // not.
  bool CheckChoose(const Item& item, const Choose& choose) {
    std::vector<std::string>& words = (*words_)[&choose];
    for (const Block& alternative : choose.alternatives) {
      const Text* text = alternative.empty() ? nullptr : std::get_if<Text>(&alternative[0].part);
      const TextPlace place = alternative.empty() ? item.place : alternative[0].place;
      const std::string_view whole = text == nullptr ? std::string_view() : text->text;
      // The word ends at the first blank or at the end of the text item, so "add {node}" and
      // "add{node}" both give add.
      const std::string_view word =
          whole.substr(0, std::find_if(whole.begin(), whole.end(), IsBlank) - whole.begin());
      if (word.empty()) {
        return Fail(place,
                    "an alternative of {choose} must begin with a word of literal text, as "
                    "\"1 {node}\" does, by which a reader tells the alternatives apart");
      }
      for (const std::string& before : words) {
        const std::size_t common = std::min(before.size(), word.size());
        if (before.compare(0, common, word.substr(0, common)) == 0) {
          return Fail(place, "two alternatives of {choose} begin alike (\"" + before + "\" and \"" +
                                 std::string(word) + "\"), so a reader cannot tell them apart");
        }
      }
      words.emplace_back(word);
    }
    return std::all_of(choose.alternatives.begin(), choose.alternatives.end(),
                       [&](const Block& alternative) { return CheckBlock(alternative, true); });
  }

  bool CheckItem(const Item& item, bool nested) {
    const auto& part = item.part;
    // An {n} inside {repeat} or {choose} may never be read, so it does not make the size known.
    if (std::holds_alternative<TreeSize>(part) && !nested) size_known_ = true;
    if (const auto* edges = std::get_if<Edges>(&part)) {
      return CheckTree(item, nested, edges->weighted ? "{edges LO..HI}" : "{edges}");
    }
    if (std::holds_alternative<ParentList>(part)) return CheckTree(item, nested, "{parents}");
    if (std::holds_alternative<Values>(part)) return NeedSize(item, "{values}");
    if (std::holds_alternative<Node>(part)) return NeedSize(item, "{node}");
    if (std::holds_alternative<NodeSet>(part)) return NeedSize(item, "{nodes K}");
    if (const auto* bind = std::get_if<Bind>(&part); bind != nullptr && UsesSize(bind->range)) {
      return NeedSize(item, "a range with n");
    }
    if (const auto* number = std::get_if<Number>(&part);
        number != nullptr && UsesSize(number->range)) {
      return NeedSize(item, "a range with n");
    }
    if (const auto* repeat = std::get_if<std::shared_ptr<Repeat>>(&part)) {
      return CheckBlock((*repeat)->body, true);
    }
    if (const auto* choose = std::get_if<std::shared_ptr<Choose>>(&part)) {
      return CheckChoose(item, **choose);
    }
    return true;
  }

  bool CheckBlock(const Block& block, bool nested) {
    return std::all_of(block.begin(), block.end(),
                       [&](const Item& item) { return CheckItem(item, nested); });
  }

  ChooseWords* words_;
  ReadFault* fault_;
  bool size_known_ = false;
  bool tree_seen_ = false;
};

// The line ends a block writes, or -1 when that is not the same every time.
int LinesOf(const Block& block) {
  int lines = 0;
  for (const Item& item : block) {
    if (const auto* text = std::get_if<Text>(&item.part)) {
      lines += static_cast<int>(std::count(text->text.begin(), text->text.end(), '\n'));
    } else if (const auto* choose = std::get_if<std::shared_ptr<Choose>>(&item.part)) {
      const int first = LinesOf((*choose)->alternatives[0]);
      for (const Block& alternative : (*choose)->alternatives) {
        if (LinesOf(alternative) != first) return -1;
      }
      if (first < 0) return -1;
      lines += first;
    } else if (std::holds_alternative<std::shared_ptr<Repeat>>(item.part)) {
      // The number of repetitions varies, and the lines with it.
      return -1;
    }
  }
  return lines;
}

// The shortest path from one label to another in a forest, given as its edges.
std::vector<int> PathBetween(const std::vector<int>& ends, std::size_t edges, int n, int from,
                             int to) {
  // The edges must join from and to: otherwise came[to] stays 0 and the walk back never ends. In a
  // forest the path found is the only one.
  std::vector<std::vector<int>> next(static_cast<std::size_t>(n) + 1);
  for (std::size_t i = 0; i < edges; ++i) {
    next[ends[2 * i]].push_back(ends[2 * i + 1]);
    next[ends[2 * i + 1]].push_back(ends[2 * i]);
  }
  std::vector<int> came(static_cast<std::size_t>(n) + 1, 0);
  std::vector<int> queue = {from};
  // The array came doubles as the visited mark, so from is its own predecessor: 0 would mean not
  // reached.
  came[from] = from;
  for (std::size_t i = 0; i < queue.size() && came[to] == 0; ++i) {
    for (const int w : next[queue[i]]) {
      if (came[w] == 0) {
        came[w] = queue[i];
        queue.push_back(w);
      }
    }
  }
  std::vector<int> path = {to};
  while (path.back() != from) path.push_back(came[path.back()]);
  std::reverse(path.begin(), path.end());
  return path;
}

// Tells which labels are joined so far. ReadEdges links root to root, and Find shortens the path
// it walks by pointing nodes at their grandparents, so later calls have less to walk.
struct UnionFind {
  std::vector<int> up;
  explicit UnionFind(int n) : up(static_cast<std::size_t>(n) + 1) {
    std::iota(up.begin(), up.end(), 0);
  }
  int Find(int v) {
    while (up[v] != v) v = up[v] = up[up[v]];
    return v;
  }
};

class Reader {
 public:
  // With keep, the input is kept whole for Read; without, only its summary is.
  Reader(const InputFormat& format, std::string_view text, const ReadOptions& options,
         const ChooseWords& words, bool keep)
      : keep_(keep),
        format_(format),
        text_(text),
        lenient_(options.lenient),
        base_(options.zero_based ? 0 : 1),
        words_(words),
        env_(static_cast<std::size_t>(format.slots), 0),
        bound_at_(static_cast<std::size_t>(format.slots), 0) {}

  // On failure only the message may be improved; the outcome stays false. Number runs last because
  // it needs the whole tree, wherever the tree stands among the items.
  bool Read(ProblemInput* input) {
    input->draws.clear();
    if (!ReadBlock(format_.items, &input->draws) || !ReadEnd()) {
      ExplainExtraRepetitions();
      return false;
    }
    if (keep_) Number(input);
    return true;
  }

  // With one input the least and the greatest number of nodes are the same; AddTest widens them
  // over the tests.
  const InputSummary& summary() {
    summary_.nodes = static_cast<int>(n_);
    summary_.least_nodes = summary_.nodes;
    return summary_;
  }

  // The pieces of a format of tests: each read from at(), the text before the tests and
  // after them by one reader, each test by one of its own.
  void StartAt(std::size_t at) { at_ = at; }
  std::size_t at() const { return at_; }
  std::int64_t tests() const { return tests_; }
  bool ReadPart(const Block& block) {
    Draws draws;
    return ReadBlock(block, &draws);
  }
  bool ReadRest(const Block& block) { return ReadPart(block) && ReadEnd(); }
  bool AtEndOfInput() {
    SkipBlanks();
    return AtEnd();
  }
  // The text before the tests holds no numbers but those of {tests}, so last_number_at_ of the
  // frame reader still points at the count.
  bool CountFault(std::int64_t found) {
    return Fail(last_number_at_, "tests = " + std::to_string(tests_) + ", but " +
                                     std::to_string(found) + (found == 1 ? " follows" : " follow"));
  }

  std::size_t fault_at() const { return fault_at_; }
  const std::string& fault_what() const { return fault_what_; }

  // Line and column of an offset, columns counting characters.
  TextPlace PlaceAt(std::size_t at) const {
    // Walks the text from its start, so it is called for a fault and not while reading goes well.
    TextPlace place;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < at; ++i) {
      if (text_[i] == '\n') {
        ++place.line;
        line_start = i + 1;
      }
    }
    for (std::size_t i = line_start; i < at; ++i) {
      if ((static_cast<unsigned char>(text_[i]) & 0xC0U) != 0x80U) ++place.column;
    }
    return place;
  }

 private:
  // The last {repeat} read in full: where it ended, and its count's slot.
  struct LastRepeat {
    const Repeat* repeat = nullptr;
    // Offset just after the last repetition, where one too many would begin.
    std::size_t end = 0;
  };

  bool Fail(std::size_t at, std::string what) {
    fault_at_ = at;
    fault_what_ = std::move(what);
    return false;
  }

  bool AtEnd() const { return at_ == text_.size(); }

  void SkipBlanks() {
    // Without lenient nothing is skipped, so every blank must be matched by Separator, and the
    // calls before numbers and words have no effect.
    if (!lenient_) return;
    while (at_ < text_.size() && IsBlank(text_[at_])) ++at_;
  }

  // What stands at offset, for a message.
  std::string Found(std::size_t at) const {
    if (at == text_.size()) return "the end of the input";
    const char c = text_[at];
    if (c == '\n') return "a line end";
    if (c == '\r') return "a CR";
    if (c == ' ') return "a blank";
    if (c == '\t') return "a tab";
    std::size_t end = at;
    while (end < text_.size() && end - at < 20 && !IsBlank(text_[end])) ++end;
    return "\"" + std::string(text_.substr(at, end - at)) + "\"";
  }

  bool Expected(const std::string& what) {
    // A strict reader that meets CR LF would otherwise report only a CR, so the message names the
    // option that reads it.
    if (!lenient_ && at_ + 1 < text_.size() && text_[at_] == '\r' && text_[at_ + 1] == '\n') {
      return Fail(at_,
                  "expected " + what +
                      ", found a CR LF line end; the format writes LF (--lenient reads CR LF)");
    }
    std::string message = "expected " + what + ", found " + Found(at_);
    // At the end of the input right after a line end, a whole line is absent rather than the end
    // of one.
    if (AtEnd() && (at_ == 0 || text_[at_ - 1] == '\n')) message += ": a line is missing";
    return Fail(at_, message);
  }

  static std::string Described(char c) {
    if (c == '\n') return "a line end";
    if (c == ' ') return "a blank";
    if (c == '\t') return "a tab";
    return "\"" + std::string(1, c) + "\"";
  }

  // A blank or a line end of the format: itself, or with lenient a run of blanks and line
  // ends, none needed where the input's tokens are apart already.
  bool Separator(char c) {
    if (!lenient_) {
      if (!AtEnd() && text_[at_] == c) {
        ++at_;
        return true;
      }
      return Expected(Described(c));
    }
    const std::size_t start = at_;
    SkipBlanks();
    // With lenient, a blank that an earlier SkipBlanks took also counts, which is why the
    // character before at_ is looked at. The end of the input passes too, so a last line without
    // its line end is read.
    if (at_ == start && at_ > 0 && !AtEnd() && !IsBlank(text_[at_ - 1])) {
      return Expected("a blank or a line end");
    }
    return true;
  }

  // The blanks of literal text at text[*i]: each itself, or with lenient the run as one.
  bool ReadBlanks(const std::string& text, std::size_t* i) {
    // Strict reading takes one character of the format per call; with lenient a run in the format
    // is passed whole and asks for one separation in the input.
    if (!lenient_) return Separator(text[(*i)++]);
    while (*i < text.size() && IsBlank(text[*i])) ++*i;
    return Separator(' ');
  }

  // The word of literal text at text[*i], up to a blank or its end.
  bool ReadWord(const std::string& text, std::size_t* i) {
    SkipBlanks();
    const std::size_t start = *i;
    std::size_t end = start;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    // Only the word itself is compared, not what follows it, since a tag may stand right after it:
    // for q{node} the input q7 matches q here and leaves 7.
    if (text_.compare(at_, end - start, text, start, end - start) != 0) {
      return Expected("\"" + text.substr(start, end - start) + "\"");
    }
    at_ += end - start;
    *i = end;
    return true;
  }

  bool ReadText(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
      const bool read = IsBlank(text[i]) ? ReadBlanks(text, &i) : ReadWord(text, &i);
      if (!read) return false;
    }
    return true;
  }

  // A decimal integer as the format writes one: a sign only for a negative number, no
  // leading zero.
  bool ReadNumber(std::int64_t* value, const char* what) {
    SkipBlanks();
    const std::size_t start = at_;
    std::size_t i = at_;
    const bool negative = i < text_.size() && text_[i] == '-';
    if (negative) ++i;
    const std::size_t digits = i;
    std::uint64_t magnitude = 0;
    const char* const data = text_.data();
    for (const std::size_t size = text_.size(); i < size && IsDigit(data[i]); ++i) {
      // The sum may wrap past 19 digits, which is defined for unsigned numbers; such a number is
      // refused below whatever the sum.
      magnitude = magnitude * 10 + static_cast<std::uint64_t>(data[i] - '0');
    }
    if (i == digits) return Expected(what);
    // Up to 19 digits the magnitude cannot have wrapped.
    const bool past = i - digits > 19;
    // So 007 and -00 are refused here; a single 0 has one digit and passes.
    if (i - digits > 1 && text_[digits] == '0') {
      return Fail(start, "the number " + std::string(text_.substr(start, i - start)) +
                             " has a leading zero, which the format does not write");
    }
    if (negative && magnitude == 0) return Fail(start, "-0 is written 0");
    // The negative side reaches one further: 9223372036854775808 is accepted only after a minus
    // sign.
    const std::uint64_t most =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
    if (past || magnitude > most) {
      return Fail(start,
                  "the number " + std::string(text_.substr(start, i - start)) + " is past 64 bits");
    }
    *value =
        negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    // Both last_number_at_ and at_ move only on success, so a caller's range fault points at the
    // first character of the number.
    last_number_at_ = start;
    at_ = i;
    return true;
  }

  static std::string RangeText(std::int64_t low, std::int64_t high) {
    return std::to_string(low) + ".." + std::to_string(high);
  }

  // Whether value, read at the last number's place, is in range; subject() names it with
  // its value ("q = 0", "the weight 7"), made only for a message.
  template <class Subject>
  bool InRange(std::int64_t value, const Range& range, const Subject& subject) {
    std::int64_t low = 0;
    std::int64_t high = 0;
    // The bounds are evaluated at each call because they may use a name whose value changes from
    // one repetition to the next.
    if (!Evaluate(range.low, n_, env_, &low) || !Evaluate(range.high, n_, env_, &high)) {
      return Fail(last_number_at_, "the range of " + subject() + " passes 64 bits");
    }
    if (low <= value && value <= high) return true;
    return Fail(last_number_at_, subject() + " is outside its range " + RangeText(low, high) +
                                     (low > high ? ", which is empty" : ""));
  }

  // A node's label as written: 1..n, or 0..n-1 with --zero-based; *label from 1.
  bool ReadLabel(int* label) {
    std::int64_t value = 0;
    if (!ReadNumber(&value, "a node")) return false;
    // The size is known here, since Readability demands {n} first. For n = 5 with zero-based
    // labels the input 4 passes, becomes label 5, and Shown writes it as 4 again.
    if (value < base_ || value > n_ - 1 + base_) {
      return Fail(last_number_at_, "node " + std::to_string(value) +
                                       " is out of range: the nodes are " +
                                       RangeText(base_, n_ - 1 + base_));
    }
    *label = static_cast<int>(value - base_ + 1);
    return true;
  }

  std::string Shown(int label) const { return std::to_string(label - 1 + base_); }

  bool ReadSize() {
    std::int64_t value = 0;
    if (!ReadNumber(&value, "n, the number of nodes")) return false;
    // An {n} may stand more than once; a later one must repeat the value.
    if (n_ != 0) {
      if (value == n_) return true;
      return Fail(last_number_at_, "n is " + std::to_string(n_) + ", but " + std::to_string(value) +
                                       " stands here for it");
    }
    if (value < 1)
      return Fail(last_number_at_, "n = " + std::to_string(value) + ": a tree has nodes");
    // The tree of n nodes takes at least 2n - 3 bytes; past twice the input, n is refused
    // before anything is held for its nodes.
    if (value > 2 * static_cast<std::int64_t>(text_.size()) + 2 ||
        value > std::numeric_limits<int>::max() / 2) {
      return Fail(last_number_at_, "n = " + std::to_string(value) +
                                       " is more nodes than an input of " +
                                       std::to_string(text_.size()) + " bytes can hold");
    }
    n_ = value;
    return true;
  }

  // Reading n - 1 edges that each join two separate parts leaves n - (n - 1) = 1 part, so passing
  // all of them proves a tree and no test of connection follows. With n = 1 nothing is read.
  bool ReadEdges(const Edges& edges, Drawn* drawn) {
    const int n = static_cast<int>(n_);
    ends_.reserve(2 * static_cast<std::size_t>(n - 1));
    edge_at_.reserve(static_cast<std::size_t>(n - 1));
    if (edges.weighted) drawn->list.reserve(static_cast<std::size_t>(n - 1));
    UnionFind forest(n);
    for (int i = 0; i < n - 1; ++i) {
      SkipBlanks();
      if (AtEnd()) {
        return Fail(at_, "n = " + std::to_string(n) + ", but " + std::to_string(i) +
                             " edge lines follow where " + std::to_string(n - 1) + " are due");
      }
      const std::size_t line_at = at_;
      int u = 0;
      int v = 0;
      if (!ReadLabel(&u) || !Separator(' ') || !ReadLabel(&v)) return false;
      if (edges.weighted) {
        std::int64_t weight = 0;
        if (!Separator(' ') || !ReadNumber(&weight, "a weight") ||
            !InRange(weight, edges.weight,
                     [&] { return "the weight " + std::to_string(weight); })) {
          return false;
        }
        drawn->list.push_back(weight);
      }
      // Each edge ends its own line, the last one too, because the lexer dropped the line end
      // after {edges}.
      if (!Separator('\n')) return false;
      if (u == v) return Fail(line_at, "the edge " + Shown(u) + " " + Shown(v) + " is a self-loop");
      const int root_u = forest.Find(u);
      const int root_v = forest.Find(v);
      if (root_u == root_v) return EdgeFault(u, v, line_at);
      forest.up[root_u] = root_v;
      // Kept only once accepted: EdgeFault needs ends_ to be a forest without the edge at fault.
      ends_.push_back(u);
      ends_.push_back(v);
      edge_at_.push_back(line_at);
    }
    return true;
  }

  // The edge u v joins two nodes joined already: given twice, or closing a cycle.
  bool EdgeFault(int u, int v, std::size_t line_at) {
    const std::string edge = "the edge " + Shown(u) + " " + Shown(v);
    // A repeated edge is looked for first, in both directions, since it would otherwise be
    // reported as a cycle of two nodes.
    for (std::size_t i = 0; i < edge_at_.size(); ++i) {
      const int a = ends_[2 * i];
      const int b = ends_[2 * i + 1];
      if ((a == u && b == v) || (a == v && b == u)) {
        return Fail(line_at, edge + " is given twice, first on line " +
                                 std::to_string(PlaceAt(edge_at_[i]).line));
      }
    }
    // The path runs from v to u, so the edge u v closes it. With 1 2 and 2 3 read, the edge 3 1
    // gives the path 1 2 3 and the text "1 2 3 1".
    const std::vector<int> path = PathBetween(ends_, edge_at_.size(), static_cast<int>(n_), v, u);
    std::string cycle;
    for (std::size_t i = 0; i < path.size(); ++i) {
      // Past 12 nodes the first ten are shown, then dots.
      if (path.size() > 12 && i == 10) {
        cycle += " ...";
        break;
      }
      cycle += " " + Shown(path[i]);
    }
    return Fail(line_at, edge + " closes a cycle of " + std::to_string(path.size()) +
                             " nodes:" + cycle + " " + Shown(v));
  }

  // Reads the parent of each label in turn. Without a root word label 1 is the root and the list
  // starts at label 2, so n = 1 reads nothing; with one, exactly one label must hold it. The root
  // keeps parent 0.
  bool ReadParents(const ParentList& parents) {
    const int n = static_cast<int>(n_);
    parent_.assign(static_cast<std::size_t>(n) + 1, 0);
    parent_at_.assign(static_cast<std::size_t>(n) + 1, 0);
    const std::string& word = parents.root_word;
    const int first = word.empty() ? 2 : 1;
    if (word.empty()) root_ = 1;
    for (int label = first; label <= n; ++label) {
      if (label > first && !Separator(' ')) return false;
      SkipBlanks();
      parent_at_[label] = at_;
      // The root word is tried before a label, so it may be one like 0 or -1 that is no node of
      // 1..n.
      if (!word.empty() && IsWord(word)) {
        if (root_ != 0) {
          return Fail(at_, "nodes " + Shown(root_) + " and " + Shown(label) +
                               " both have the root's parent " + word +
                               ": two roots, a forest and not a tree");
        }
        root_ = label;
        at_ += word.size();
        continue;
      }
      if (!ReadLabel(&parent_[label])) return false;
      if (parent_[label] == label) {
        return Fail(last_number_at_, "node " + Shown(label) + " is its own parent");
      }
    }
    if (root_ == 0) {
      return Fail(parent_at_[1], "no node has the root's parent " + word + ", so there is no root");
    }
    return CheckReached();
  }

  bool IsWord(const std::string& word) const {
    // The word must end at a blank or at the end of the input, so a root word 1 is not found in
    // 12.
    return text_.compare(at_, word.size(), word) == 0 &&
           (at_ + word.size() == text_.size() || IsBlank(text_[at_ + word.size()]));
  }

  // Every node's parents lead to the root, or a cycle among them is named.
  bool CheckReached() {
    const int n = static_cast<int>(n_);
    std::vector<char> state(static_cast<std::size_t>(n) + 1, 0);  // 1 on the walk, 2 reaches
    // Marking the root as done first ends every walk there and keeps its parent 0 from being
    // followed.
    state[root_] = 2;
    std::vector<int> walk;
    for (int start = 1; start <= n; ++start) {
      walk.clear();
      int v = start;
      while (state[v] == 0) {
        state[v] = 1;
        walk.push_back(v);
        v = parent_[v];
      }
      // Meeting a 1 means this walk came back to itself, as earlier walks are all marked 2. When 2
      // has the parent 3 and 3 has the parent 2, the walk from 2 is 2 3 and the message shows 2 3
      // 2.
      if (state[v] == 1) {
        const auto begin = std::find(walk.begin(), walk.end(), v);
        std::string cycle;
        for (auto it = begin; it != walk.end() && it - begin < 10; ++it) cycle += " " + Shown(*it);
        if (walk.end() - begin > 10) cycle += " ...";
        return Fail(parent_at_[v], "node " + Shown(v) + " is not reached from the root " +
                                       Shown(root_) + ": its parents go round the cycle" + cycle +
                                       " " + Shown(v));
      }
      // Marked nodes stop later walks, so each node is walked once and the check takes time linear
      // in n.
      for (const int w : walk) state[w] = 2;
    }
    return true;
  }

  bool ReadValues(const Values& values, Drawn* drawn) {
    // Held by label for now, with index 0 unused; Renumber moves the values to the nodes.
    drawn->list.assign(static_cast<std::size_t>(n_) + 1, 0);
    for (int label = 1; label <= n_; ++label) {
      if (label > 1 && !Separator(' ')) return false;
      if (!ReadNumber(&drawn->list[label], "a value") ||
          !InRange(drawn->list[label], values.range, [&] {
            return "the value " + std::to_string(drawn->list[label]) + " of node " + Shown(label);
          })) {
        return false;
      }
    }
    return true;
  }

  bool ReadNodeSet(const NodeSet& set, Drawn* drawn) {
    std::int64_t k = 0;
    if (!Evaluate(set.count, n_, env_, &k) || k < 0 || k > n_) {
      return Fail(at_, "{nodes K} asks for " + std::to_string(k) +
                           " different nodes of a tree of " +
                           Counted(static_cast<int>(n_), "node"));
    }
    // One array serves every set: a label counts as given when it holds the current stamp, so
    // nothing is cleared and a set costs its k rather than n.
    if (seen_.empty()) seen_.assign(static_cast<std::size_t>(n_) + 1, 0);
    ++stamp_;
    drawn->list.clear();
    for (std::int64_t i = 0; i < k; ++i) {
      int label = 0;
      if ((i > 0 && !Separator(' ')) || !ReadLabel(&label)) return false;
      if (seen_[label] == stamp_) {
        return Fail(last_number_at_, "node " + Shown(label) + " is given twice in {nodes K}");
      }
      seen_[label] = stamp_;
      drawn->list.push_back(label);
    }
    return true;
  }

  bool ReadRepeat(const Repeat& repeat, Drawn* drawn) {
    const std::int64_t count = env_[static_cast<std::size_t>(repeat.slot)];
    // Without keep_ every repetition is read into the same draws, which stay small.
    Draws scratch;
    for (std::int64_t r = 0; r < count; ++r) {
      SkipBlanks();
      // Running out here puts the fault on the count, not on the end of the input: a q of 5 with
      // three lines gives "q = 5, but 3 lines follow".
      if (AtEnd()) return CountFault(repeat, r);
      Draws* repetition = &scratch;
      if (keep_) repetition = &drawn->blocks.emplace_back();
      if (!ReadBlock(repeat.body, repetition)) return false;
    }
    // Set only after the last repetition, so an outer {repeat} replaces those inside its body when
    // it ends.
    last_repeat_ = LastRepeat{&repeat, at_};
    auto& counts = summary_.repetitions;
    auto found = std::find_if(counts.begin(), counts.end(),
                              [&](const auto& named) { return named.first == repeat.name; });
    if (found == counts.end()) found = counts.insert(counts.end(), {repeat.name, 0});
    // Counts add up over blocks that share a name: an inner k of 3 and then of 1 gives 4.
    found->second += count;
    return true;
  }

  bool CountFault(const Repeat& repeat, std::int64_t found) {
    const std::int64_t count = env_[static_cast<std::size_t>(repeat.slot)];
    const char* noun = LinesOf(repeat.body) == 1 ? " line" : " repetition";
    return Fail(bound_at_[static_cast<std::size_t>(repeat.slot)],
                repeat.name + " = " + std::to_string(count) + ", but " + std::to_string(found) +
                    noun + (found == 1 ? " follows" : "s follow"));
  }

  // A fault just after a {repeat} where one more repetition reads is a count too small.
  void ExplainExtraRepetitions() {
    const Repeat* repeat = last_repeat_.repeat;
    // A fault before the end of the repeat, or one with more than blanks in between, has another
    // cause and keeps its message.
    if (repeat == nullptr || fault_at_ < last_repeat_.end) return;
    for (std::size_t i = last_repeat_.end; i < fault_at_; ++i) {
      if (!IsBlank(text_[i])) return;
    }
    const std::size_t saved_at = fault_at_;
    const std::string saved_what = fault_what_;
    // Reading on from here overwrites the fault and the bound numbers, so the fault is saved
    // first; the numbers no longer matter, as the read has failed already.
    at_ = last_repeat_.end;
    std::int64_t extra = 0;
    while (ReadsOneMore(repeat->body)) ++extra;
    if (extra == 0) {
      fault_at_ = saved_at;
      fault_what_ = saved_what;
      return;
    }
    // With q = 2 and three lines, one more repetition reads, and "q = 2, but 3 lines follow"
    // replaces the fault about bytes after the end.
    CountFault(*repeat, env_[static_cast<std::size_t>(repeat->slot)] + extra);
  }

  // Whether one more repetition of body reads here and takes some of the input.
  bool ReadsOneMore(const Block& body) {
    SkipBlanks();
    const std::size_t before = at_;
    Draws scratch;
    // The offset must move, or a body that takes none of the input would count forever.
    return !AtEnd() && ReadBlock(body, &scratch) && at_ > before;
  }

  bool ReadChoose(const Choose& choose, Drawn* drawn) {
    SkipBlanks();
    const std::vector<std::string>& words = words_.at(&choose);
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (text_.compare(at_, words[i].size(), words[i]) != 0) continue;
      // The offset stays before the word, since the alternative's text begins with it and reads it
      // again. The index goes to number, and the single block holds what the alternative drew.
      drawn->number = static_cast<std::int64_t>(i);
      drawn->blocks.resize(1);
      return ReadBlock(choose.alternatives[i], drawn->blocks.data());
    }
    std::string which;
    for (std::size_t i = 0; i < words.size(); ++i) {
      which += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + ("\"" + words[i] + "\"");
    }
    return Expected(which);
  }

  bool ReadItem(const Item& item, Drawn* drawn) {
    const auto& part = item.part;
    if (const auto* text = std::get_if<Text>(&part)) return ReadText(text->text);
    if (std::holds_alternative<TreeSize>(part)) return ReadSize();
    if (const auto* edges = std::get_if<Edges>(&part)) return ReadEdges(*edges, drawn);
    if (const auto* parents = std::get_if<ParentList>(&part)) return ReadParents(*parents);
    if (const auto* values = std::get_if<Values>(&part)) return ReadValues(*values, drawn);
    if (const auto* bind = std::get_if<Bind>(&part)) {
      const auto slot = static_cast<std::size_t>(bind->slot);
      if (!ReadNumber(&drawn->number, "a number") || !InRange(drawn->number, bind->range, [&] {
            return bind->name + " = " + std::to_string(drawn->number);
          })) {
        return false;
      }
      // Stored before the next item is read, so later ranges and {repeat} counts see this value;
      // its offset serves CountFault.
      env_[slot] = drawn->number;
      bound_at_[slot] = last_number_at_;
      return true;
    }
    if (const auto* name = std::get_if<Name>(&part)) {
      std::int64_t value = 0;
      if (!ReadNumber(&value, name->name.c_str())) return false;
      const std::int64_t bound = env_[static_cast<std::size_t>(name->slot)];
      if (value == bound) return true;
      return Fail(last_number_at_, name->name + " is " + std::to_string(bound) + ", but " +
                                       std::to_string(value) + " stands here for it");
    }
    // Qualified because the method Number hides the type inside this class.
    if (const auto* number = std::get_if<treekit::Number>(&part)) {
      return ReadNumber(&drawn->number, "a number") && InRange(drawn->number, number->range, [&] {
               return "the number " + std::to_string(drawn->number);
             });
    }
    if (std::holds_alternative<Node>(part)) {
      int label = 0;
      if (!ReadLabel(&label)) return false;
      drawn->number = label;
      return true;
    }
    if (const auto* set = std::get_if<NodeSet>(&part)) return ReadNodeSet(*set, drawn);
    if (const auto* repeat = std::get_if<std::shared_ptr<Repeat>>(&part)) {
      return ReadRepeat(**repeat, drawn);
    }
    if (const auto* choose = std::get_if<std::shared_ptr<Choose>>(&part)) {
      return ReadChoose(**choose, drawn);
    }
    // {tests}, which stands outside the block of a test.
    return ReadNumber(&tests_, "the number of tests") &&
           InRange(tests_, Range{Bound{}, Bound{Bound::Kind::kNumber, kMostRepetitions, -1}},
                   [&] { return "the number of tests " + std::to_string(tests_); });
  }

  bool ReadBlock(const Block& block, Draws* draws) {
    // One Drawn stands for each item at the same index, even for text, which leaves its own
    // unused; Renumber relies on this to walk both side by side.
    draws->resize(block.size());
    for (std::size_t i = 0; i < block.size(); ++i) {
      if (!ReadItem(block[i], &(*draws)[i])) return false;
    }
    return true;
  }

  bool ReadEnd() {
    SkipBlanks();
    return AtEnd() || Fail(at_, "bytes after the end of the input: " + Found(at_));
  }

  // The neighbours of each label, label l's from next[begin[l]] up to next[begin[l + 1]]:
  // both ends of every edge in written order, or the children in label order.
  struct Neighbours {
    std::vector<int> begin;
    std::vector<int> next;
  };

  Neighbours NeighboursOfLabels() const {
    const int n = static_cast<int>(n_);
    Neighbours lists;
    lists.begin.assign(static_cast<std::size_t>(n) + 2, 0);
    std::vector<int>& begin = lists.begin;
    // An empty parent_ means an edge list was read: ReadParents gives it n + 1 entries even for n
    // = 1.
    if (parent_.empty()) {
      // Counting at end + 1 turns the sums below into the start of each list. For the edges 1 2
      // and 1 3, begin becomes 0 0 2 3 4 and next becomes 2 3 1 1.
      for (const int end : ends_) ++begin[end + 1];
    } else {
      for (int v = 1; v <= n; ++v) begin[parent_[v] + 1] += v != root_ ? 1 : 0;
    }
    std::partial_sum(begin.begin(), begin.end(), begin.begin());
    lists.next.resize(static_cast<std::size_t>(begin[n + 1]));
    // Holds the next free place of each label; begin itself must stay as it is for the caller.
    std::vector<int> fill(begin.begin(), begin.end() - 1);
    for (std::size_t i = 0; i < ends_.size(); i += 2) {
      lists.next[fill[ends_[i]]++] = ends_[i + 1];
      lists.next[fill[ends_[i + 1]]++] = ends_[i];
    }
    for (int v = 1; !parent_.empty() && v <= n; ++v) {
      if (v != root_) lists.next[fill[parent_[v]]++] = v;
    }
    return lists;
  }

  // The nodes numbered breadth first from the root, children in written order, and what
  // was read by label moved to the nodes.
  void Number(ProblemInput* input) {
    const int n = static_cast<int>(n_);
    const bool edges = parent_.empty();
    // An edge list names no root, so label 1 is taken, which zero-based input writes as 0.
    if (edges) root_ = 1;
    const Neighbours lists = NeighboursOfLabels();
    const std::vector<int>& begin = lists.begin;
    const std::vector<int>& next = lists.next;
    node_.assign(static_cast<std::size_t>(n) + 1, 0);
    input->label.assign(static_cast<std::size_t>(n) + 1, 0);
    input->tree.assign(static_cast<std::size_t>(n) + 1, 0);
    input->label[1] = root_;
    node_[root_] = 1;
    // The label array serves as the queue: nodes up to last are numbered, and those from v on
    // still wait. The tree is connected, so v never overtakes last, and a parent has a smaller
    // number than its children.
    for (int v = 1, last = 1; v <= n; ++v) {
      const int label = input->label[v];
      for (int i = begin[label]; i < begin[label + 1]; ++i) {
        const int w = next[i];
        if (node_[w] != 0) continue;
        // For the edges 3 1 and 3 2 the labels 1, 3, 2 become the nodes 1, 2, 3, with tree[2] = 1
        // and tree[3] = 2.
        node_[w] = ++last;
        input->label[last] = w;
        input->tree[last] = v;
      }
    }
    // Must come before Renumber, which finds the node of each weight through edge_order.
    KeepEdgeOrder(input);
    Renumber(format_.items, &input->draws, *input);
  }

  // The edges as the input writes them, each by its child node, and which end comes first;
  // a parent list writes them in the order of the nodes.
  void KeepEdgeOrder(ProblemInput* input) const {
    const int n = static_cast<int>(n_);
    input->flipped.assign(static_cast<std::size_t>(n) + 1, 0);
    input->edge_order.clear();
    for (std::size_t i = 0; i < ends_.size(); i += 2) {
      // The child is the end with the larger node number. Of the edges 3 1 and 3 2, the first
      // writes its child, node 2, before the root, so flipped[2] is 1; the second has flipped[3] =
      // 0.
      const bool child_first = node_[ends_[i]] > node_[ends_[i + 1]];
      const int child = node_[ends_[child_first ? i : i + 1]];
      input->edge_order.push_back(child);
      input->flipped[child] = child_first ? 1 : 0;
    }
    for (int v = 2; !parent_.empty() && v <= n; ++v) input->edge_order.push_back(v);
  }

  // Turns labels into nodes wherever the draws hold them, walking format and draws in step. Values
  // and weights change their index, since label or written order was their key; {node} and {nodes
  // K} change their content and keep their order.
  void Renumber(const Block& block, Draws* draws, const ProblemInput& input) {
    for (std::size_t i = 0; i < block.size(); ++i) {
      const auto& part = block[i].part;
      Drawn& drawn = (*draws)[i];
      if (std::holds_alternative<Node>(part)) {
        drawn.number = node_[static_cast<std::size_t>(drawn.number)];
      } else if (std::holds_alternative<NodeSet>(part)) {
        for (std::int64_t& label : drawn.list) label = node_[static_cast<std::size_t>(label)];
      } else if (std::holds_alternative<Values>(part)) {
        std::vector<std::int64_t> by_node(drawn.list.size(), 0);
        for (std::size_t label = 1; label < drawn.list.size(); ++label) {
          by_node[node_[label]] = drawn.list[label];
        }
        drawn.list = std::move(by_node);
      } else if (std::holds_alternative<Edges>(part) && !drawn.list.empty()) {
        // A weight is stored at the child node of its edge; entries 0 and 1 stay 0, as the root
        // has no edge above it.
        std::vector<std::int64_t> by_node(input.tree.size(), 0);
        for (std::size_t e = 0; e < drawn.list.size(); ++e) {
          by_node[input.edge_order[e]] = drawn.list[e];
        }
        drawn.list = std::move(by_node);
      } else if (const auto* repeat = std::get_if<std::shared_ptr<Repeat>>(&part)) {
        for (Draws& repetition : drawn.blocks) Renumber((*repeat)->body, &repetition, input);
      } else if (const auto* choose = std::get_if<std::shared_ptr<Choose>>(&part)) {
        // Here number is the index of the alternative ReadChoose took, and blocks holds its one
        // block.
        Renumber((*choose)->alternatives[static_cast<std::size_t>(drawn.number)],
                 drawn.blocks.data(), input);
      }
    }
  }

  bool keep_;
  InputSummary summary_;
  // {tests}: the number read, -1 until then.
  std::int64_t tests_ = -1;
  const InputFormat& format_;
  std::string_view text_;
  bool lenient_;
  int base_;
  // Held by reference like format_, so both must outlive the reader.
  const ChooseWords& words_;
  std::size_t at_ = 0;
  std::size_t last_number_at_ = 0;
  std::size_t fault_at_ = 0;
  std::string fault_what_;
  // n, 0 until {n} is read.
  std::int64_t n_ = 0;
  Env env_;
  std::vector<std::size_t> bound_at_;
  LastRepeat last_repeat_;
  // The edges as read, by label, two ends each, and where each line begins.
  std::vector<int> ends_;
  std::vector<std::size_t> edge_at_;
  // The parent of each label as read, and where it stands; the root's label.
  std::vector<int> parent_;
  std::vector<std::size_t> parent_at_;
  int root_ = 0;
  // {nodes K}: the stamp of the labels given so far in the current set.
  std::vector<int> seen_;
  int stamp_ = 0;
  // The node of each label, once numbered.
  std::vector<int> node_;
};

}  // namespace

bool ReadInput(const InputFormat& format, std::string_view text, const ReadOptions& options,
               ProblemInput* input, ReadFault* fault) {
  *fault = ReadFault{};
  if (format.packed) {
    fault->in_format = true;
    fault->what =
        "a format of {repeat tests} holds a tree per test; check reads it, and the "
        "others read an input of one test";
    return false;
  }
  ChooseWords words;
  // Fills words as well, so it must run before the Reader that looks them up.
  if (!Readability(&words, fault).Check(format)) return false;
  Reader reader(format, text, options, words, true);
  if (reader.Read(input)) return true;
  fault->place = reader.PlaceAt(reader.fault_at());
  fault->what = reader.fault_what();
  return false;
}

namespace {

bool Failed(const Reader& reader, ReadFault* fault) {
  fault->place = reader.PlaceAt(reader.fault_at());
  fault->what = reader.fault_what();
  return false;
}

// Adds the summary of one test to that of the tests before it.
void AddTest(const InputSummary& test, InputSummary* all) {
  // The first test sets least_nodes, so its starting value never enters the minimum.
  all->least_nodes = all->tests == 0 ? test.nodes : std::min(all->least_nodes, test.nodes);
  all->nodes = std::max(all->nodes, test.nodes);
  ++all->tests;
  for (const auto& counted : test.repetitions) {
    auto found = std::find_if(all->repetitions.begin(), all->repetitions.end(),
                              [&](const auto& named) { return named.first == counted.first; });
    if (found == all->repetitions.end()) {
      all->repetitions.push_back(counted);
    } else {
      found->second += counted.second;
    }
  }
}

// The tests of a format of {repeat tests}: as many as {tests} says or, without it, as many
// as stand before the text after them.
bool CheckTests(const InputFormat& format, std::string_view text, const ReadOptions& options,
                const ChooseWords& words, InputSummary* summary, ReadFault* fault) {
  // The frame holds the place between tests. Each test gets a new Reader because n, the bound
  // numbers and the tree must start afresh.
  Reader frame(format, text, options, words, false);
  if (!frame.ReadPart(format.before)) return Failed(frame, fault);
  // Negative when the format has no {tests}: the loop then ends only by its break or a fault.
  const std::int64_t count = frame.tests();
  for (std::int64_t t = 0; count < 0 || t < count; ++t) {
    if (count < 0) {
      // Tried on a reader of its own, so a failed try leaves frame where it was. Once the text
      // after the tests reads to the end of the input, the tests are over, and the return below
      // reads it again on frame.
      Reader rest(format, text, options, words, false);
      rest.StartAt(frame.at());
      if (rest.ReadRest(format.after)) break;
    } else if (frame.AtEndOfInput()) {
      frame.CountFault(t);
      return Failed(frame, fault);
    }
    Reader test(format, text, options, words, false);
    test.StartAt(frame.at());
    if (!test.ReadPart(format.items)) return Failed(test, fault);
    AddTest(test.summary(), summary);
    // Every test reads an {n}, so the place moves on and the loop comes to an end.
    frame.StartAt(test.at());
  }
  return frame.ReadRest(format.after) || Failed(frame, fault);
}

}  // namespace

bool CheckInput(const InputFormat& format, std::string_view text, const ReadOptions& options,
                InputSummary* summary, ReadFault* fault) {
  *fault = ReadFault{};
  *summary = InputSummary{};
  ChooseWords words;
  if (!Readability(&words, fault).Check(format)) return false;
  if (format.packed) return CheckTests(format, text, options, words, summary, fault);
  Reader reader(format, text, options, words, false);
  ProblemInput unkept;
  if (!reader.Read(&unkept)) return Failed(reader, fault);
  *summary = reader.summary();
  return true;
}

}  // namespace treekit

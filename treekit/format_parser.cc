// The parser of format files: the lexer's tokens into blocks of items, one
// structure per placeholder, names resolved to slots as they are bound.
#include <algorithm>
#include <cctype>
#include <map>
#include <string>

#include "format_lexer.h"
#include "input_format.h"

namespace treekit {

namespace {

// Tag words cannot serve as names: the parser tests for them first, so {end} could never show the
// value of a name end.
constexpr const char* kReserved[] = {"n",      "edges",  "parents", "values", "node", "nodes",
                                     "repeat", "choose", "or",      "end",    "tests"};

bool IsReserved(std::string_view word) {
  for (const char* reserved : kReserved) {
    if (word == reserved) return true;
  }
  return false;
}

bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || std::isdigit(static_cast<unsigned char>(c)); }

bool IsName(std::string_view word) {
  if (word.empty() || !IsNameStart(word[0])) return false;
  for (const char c : word) {
    if (!IsNameChar(c)) return false;
  }
  return true;
}

// Reads digits[e digits] into value; false on anything else or past 64 bits.
bool ParseMagnitude(std::string_view text, std::int64_t* value) {
  // With no e, npos as a count makes digits the whole text. 1e9 gives the digits 1 and the
  // exponent 9; a sign is not accepted here, since ParseBound takes it off first.
  const std::size_t e = text.find('e');
  const std::string_view digits = text.substr(0, e);
  if (digits.empty()) return false;
  std::int64_t number = 0;
  for (const char c : digits) {
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
    // The checked builtins report overflow instead of wrapping, so 9223372036854775808 is refused
    // at its last digit.
    if (__builtin_mul_overflow(number, 10, &number) ||
        __builtin_add_overflow(number, c - '0', &number)) {
      return false;
    }
  }
  if (e != std::string_view::npos) {
    const std::string_view exponent = text.substr(e + 1);
    // Two exponent digits keep stoi in range; 1e99 passes here and fails in the multiplications
    // below, while 0e99 is 0.
    if (exponent.empty() || exponent.size() > 2) return false;
    for (const char c : exponent) {
      if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
    }
    for (int times = std::stoi(std::string(exponent)); times > 0; --times) {
      if (__builtin_mul_overflow(number, 10, &number)) return false;
    }
  }
  *value = number;
  return true;
}

// The names bound so far, innermost block last.
struct Scopes {
  std::vector<std::map<std::string, int, std::less<>>> blocks;
  // A block's names vanish when its map is popped, but this number never goes back, so two
  // alternatives of a {choose} may both bind k and still get slots of their own.
  int next_slot = 0;
  // Searches from the innermost block outwards; -1 when no open block binds the name.
  int Find(std::string_view name) const {
    for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) {
      const auto found = block->find(name);
      if (found != block->end()) return found->second;
    }
    return -1;
  }
};

class Parser {
 public:
  Parser(const std::vector<Token>& tokens, FormatError* error) : tokens_(tokens), error_(error) {}

  // The outermost block must run to the end of the tokens: a stop word here is an {or} or {end}
  // that nothing opened. SplitTests comes last because it takes the items apart, which needs them
  // all parsed.
  bool ParseAll(InputFormat* format) {
    scopes_.blocks.emplace_back();
    std::string_view stop;
    if (!ParseBlock(&format->items, &stop)) return false;
    if (!stop.empty())
      return Fail(tokens_[at_ - 1].place,
                  "{" + std::string(stop) + "} without {repeat} or {choose}");
    if (!SplitTests(format)) return false;
    // Every bind took its own slot, so this is the size a reader needs for its table of numbers.
    format->slots = scopes_.next_slot;
    format->has_edges = has_edges_;
    format->root_is_one = root_is_one_;
    return true;
  }

 private:
  bool Fail(TextPlace place, std::string what) {
    error_->place = place;
    error_->what = std::move(what);
    return false;
  }
  // The place of the character at offset in the words of the current tag.
  TextPlace At(std::size_t offset) const {
    // The index at_ is already past the current tag, so the tag is one before it. This holds only
    // until a nested ParseBlock moves at_ on; {repeat} and {choose} therefore keep their own place
    // from before.
    const Token& token = tokens_[at_ - 1];
    return TextPlace{token.inner.line, token.inner.column + static_cast<int>(offset)};
  }

  // Parses items up to the end of the tokens or a tag {or} or {end}, whose word goes to *stop.
  bool ParseBlock(Block* block, std::string_view* stop) {
    while (at_ < tokens_.size()) {
      const Token& token = tokens_[at_++];
      if (token.kind == Token::Kind::kText) {
        block->push_back(Item{Text{token.text}, token.place});
        continue;
      }
      const std::string_view word = TagWord(token.text);
      if (word == "or" || word == "end") {
        if (Trimmed(token.text) != word)
          return Fail(token.inner, "{" + std::string(word) + "} takes no words");
        *stop = word;
        return true;
      }
      Item item{Text{}, token.place};
      // The block goes along because {repeat NAME} must look up NAME among the items before it.
      // The item is added only after its whole body is parsed.
      if (!ParseTag(token.text, block, &item)) return false;
      block->push_back(std::move(item));
    }
    *stop = {};
    return true;
  }

  static std::string_view Trimmed(std::string_view text) {
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return {};
    const std::size_t end = text.find_last_not_of(" \t");
    return text.substr(start, end - start + 1);
  }

  // The words of a tag after its first, with the offset of the first of them.
  static std::string_view Rest(std::string_view tag, std::size_t* offset) {
    // For "values  1..5" the rest is "1..5" and *offset is 8, so a message can point at the range.
    const std::size_t start = tag.find_first_not_of(" \t");
    const std::size_t after = tag.find_first_of(" \t", start);
    if (after == std::string_view::npos) {
      *offset = tag.size();
      return {};
    }
    const std::size_t next = tag.find_first_not_of(" \t", after);
    *offset = next == std::string_view::npos ? tag.size() : next;
    return Trimmed(tag.substr(after));
  }

  bool ParseTag(std::string_view tag, Block* block, Item* item) {
    const std::string_view word = TagWord(tag);
    std::size_t offset = 0;
    const std::string_view rest = Rest(tag, &offset);
    if (word.empty()) return Fail(At(0), "an empty placeholder {}; write {{}} for braces");
    if (word == "n" || word == "node" || word == "choose") {
      if (!rest.empty()) return Fail(At(offset), "{" + std::string(word) + "} takes no words");
      if (word == "n") item->part = TreeSize{};
      if (word == "node") item->part = Node{};
      return word != "choose" || ParseChoose(item);
    }
    if (word == "edges") return ParseEdges(rest, offset, item);
    if (word == "parents") return ParseParents(rest, offset, item);
    if (word == "values") {
      Values values;
      if (!NeedWords(rest, offset, "values LO..HI") || !ParseRange(rest, offset, &values.range)) {
        return false;
      }
      item->part = values;
      return true;
    }
    if (word == "nodes") {
      NodeSet nodes;
      if (!NeedWords(rest, offset, "nodes K") || !ParseBound(rest, offset, &nodes.count)) {
        return false;
      }
      item->part = nodes;
      return true;
    }
    // The word tests is reserved, so it can never be the name of a count, and this form is taken
    // first.
    if (word == "repeat" && rest == "tests") return ParseTests(offset, item);
    if (word == "repeat") return ParseRepeat(rest, offset, block, item);
    if (word == "tests") {
      if (!rest.empty()) return Fail(At(offset), "{tests} takes no words");
      item->part = TestCount{};
      return true;
    }
    const std::size_t start = tag.find_first_not_of(" \t");
    if (!rest.empty()) {
      return Fail(At(offset), "unexpected words after {" + std::string(word) + "}");
    }
    return ParseNumberTag(word, start, item);
  }

  bool NeedWords(std::string_view rest, std::size_t offset, const char* form) {
    if (!rest.empty()) return true;
    // The missing words are cut from form: "values LO..HI" reports that {values LO..HI} needs its
    // LO..HI.
    return Fail(
        At(offset),
        "{" + std::string(form) + "} needs its " +
            std::string(std::string_view(form).substr(std::string_view(form).find(' ') + 1)));
  }

  // {NAME=LO..HI}, {LO..HI} or {NAME}.
  bool ParseNumberTag(std::string_view word, std::size_t offset, Item* item) {
    const std::size_t equals = word.find('=');
    if (equals != std::string_view::npos) {
      Bind bind;
      bind.name = std::string(word.substr(0, equals));
      if (!CheckNewName(bind.name, offset)) return false;
      // The range is parsed before the name is bound, so {q=1..q} is refused rather than reading a
      // slot that holds nothing yet.
      if (!ParseRange(word.substr(equals + 1), offset + equals + 1, &bind.range)) return false;
      bind.slot = scopes_.next_slot++;
      scopes_.blocks.back().emplace(bind.name, bind.slot);
      item->part = bind;
      return true;
    }
    if (word.find("..") != std::string_view::npos) {
      Number number;
      if (!ParseRange(word, offset, &number.range)) return false;
      item->part = number;
      return true;
    }
    if (!IsName(word)) return Fail(At(offset), "{" + std::string(word) + "} is not a placeholder");
    Name name;
    name.name = std::string(word);
    name.slot = scopes_.Find(word);
    if (name.slot < 0) return Fail(At(offset), name.name + " is used before it is bound");
    item->part = name;
    return true;
  }

  // A name bound in an enclosing block counts as bound, so no name hides another. The names of a
  // closed block are free again.
  bool CheckNewName(const std::string& name, std::size_t offset) {
    if (!IsName(name)) {
      return Fail(At(offset),
                  "\"" + name + "\" is not a name: letters, digits and _, not first a digit");
    }
    if (IsReserved(name))
      return Fail(At(offset), name + " is a placeholder's own word, not a name");
    if (scopes_.Find(name) >= 0) return Fail(At(offset), name + " is bound already");
    return true;
  }

  bool ParseEdges(std::string_view rest, std::size_t offset, Item* item) {
    Edges edges;
    if (!rest.empty()) {
      edges.weighted = true;
      if (!ParseRange(rest, offset, &edges.weight)) return false;
    }
    has_edges_ = true;
    item->part = edges;
    return true;
  }

  bool ParseParents(std::string_view rest, std::size_t offset, Item* item) {
    ParentList parents;
    if (rest.find_first_of(" \t") != std::string_view::npos) {
      return Fail(At(offset), "{parents ROOT} takes one word for the root's parent");
    }
    parents.root_word = std::string(rest);
    // Without a word the list leaves out the root, which must then be node 1.
    if (parents.root_word.empty()) root_is_one_ = true;
    item->part = parents;
    return true;
  }

  // Fills a Repeat whose count is an earlier bind of the same block. For {q=1..3} and {repeat q}
  // the bind q gets counts_repeat and the repeat shares its slot, which is how a reader finds the
  // count.
  bool ParseRepeat(std::string_view rest, std::size_t offset, Block* block, Item* item) {
    auto repeat = std::make_shared<Repeat>();
    repeat->name = std::string(rest);
    if (!IsName(rest)) return Fail(At(offset), "{repeat NAME} needs the name of its count");
    // Both lookups are needed: the scope gives the slot, the walk over block gives the Bind to
    // mark. {repeat tests} opens no scope, so a name bound before it is in the scope but not in
    // its block.
    const auto bound = scopes_.blocks.back().find(rest);
    Bind* bind = nullptr;
    for (Item& before : *block) {
      auto* candidate = std::get_if<Bind>(&before.part);
      if (candidate != nullptr && candidate->name == rest) bind = candidate;
    }
    if (bound == scopes_.blocks.back().end() || bind == nullptr) {
      return Fail(At(offset), repeat->name + " must be bound by {" + repeat->name +
                                  "=LO..HI} before {repeat " + repeat->name +
                                  "}, in the same block");
    }
    if (bind->counts_repeat) return Fail(At(offset), repeat->name + " counts a {repeat} already");
    bind->counts_repeat = true;
    repeat->slot = bound->second;
    const TextPlace place = item->place;
    scopes_.blocks.emplace_back();
    std::string_view stop;
    const bool parsed = ParseBlock(&repeat->body, &stop);
    scopes_.blocks.pop_back();
    if (!parsed) return false;
    if (stop != "end") {
      // With stop empty there is no closing tag to point at, so the fault goes to the {repeat};
      // otherwise it goes to the {or} just read.
      return Fail(stop.empty() ? place : tokens_[at_ - 1].place,
                  stop.empty() ? "{repeat} without {end}" : "{or} outside {choose}");
    }
    item->part = std::move(repeat);
    return true;
  }

  // {repeat tests} ... {end}, the block of one test, marked by a repeat without a slot.
  bool ParseTests(std::size_t offset, Item* item) {
    // A depth of one means the outermost scope, so a {repeat tests} inside a {repeat NAME} or a
    // {choose} is refused.
    if (scopes_.blocks.size() != 1)
      return Fail(At(offset), "{repeat tests} stands outside every block");
    if (tests_ != nullptr) return Fail(At(offset), "a format has one {repeat tests}");
    // The slot keeps its default here, and SplitTests knows the block by its slot below 0.
    auto repeat = std::make_shared<Repeat>();
    repeat->name = "tests";
    const TextPlace place = item->place;
    std::string_view stop;
    if (!ParseBlock(&repeat->body, &stop)) return false;
    if (stop != "end") {
      return Fail(stop.empty() ? place : tokens_[at_ - 1].place,
                  stop.empty() ? "{repeat} without {end}" : "{or} outside {choose}");
    }
    tests_ = repeat.get();
    item->part = std::move(repeat);
    return true;
  }

  // The first {tests} in block or the blocks inside it, null when there is none.
  static const Item* FindTestCount(const Block& block) {
    for (const Item& item : block) {
      if (std::holds_alternative<TestCount>(item.part)) return &item;
      // The inner blocks are gathered first so that {repeat} and {choose} share one recursion; the
      // search runs in written order, so the fault points at the first {tests}.
      std::vector<const Block*> inner;
      if (const auto* repeat = std::get_if<std::shared_ptr<Repeat>>(&item.part)) {
        inner.push_back(&(*repeat)->body);
      }
      if (const auto* choose = std::get_if<std::shared_ptr<Choose>>(&item.part)) {
        for (const Block& alternative : (*choose)->alternatives) inner.push_back(&alternative);
      }
      for (const Block* block_inside : inner) {
        if (const Item* found = FindTestCount(*block_inside)) return found;
      }
    }
    return nullptr;
  }

  // Splits the format at its {repeat tests}: outside it only text and {tests} may stand,
  // and {tests} nowhere else.
  bool SplitTests(InputFormat* format) {
    const auto is_tests = [](const Item& item) {
      const auto* repeat = std::get_if<std::shared_ptr<Repeat>>(&item.part);
      return repeat != nullptr && (*repeat)->slot < 0;
    };
    const auto at = std::find_if(format->items.begin(), format->items.end(), is_tests);
    for (auto item = format->items.begin(); item != format->items.end(); ++item) {
      const bool outside =
          std::holds_alternative<Text>(item->part) || std::holds_alternative<TestCount>(item->part);
      if (item != at && at != format->items.end() && !outside) {
        return Fail(item->place, "only text and {tests} stand outside {repeat tests}");
      }
    }
    if (at == format->items.end()) {
      const Item* tests = FindTestCount(format->items);
      // Without {repeat tests} the format is one input and stays as it is, provided no {tests}
      // turns up at any depth.
      return tests == nullptr ||
             Fail(tests->place, "{tests} needs a {repeat tests} ... {end} block");
    }
    // The body is copied out before format->items is replaced, since it lives in the old items.
    // The parts before and after are cut from the old items first for the same reason.
    Block body = std::get<std::shared_ptr<Repeat>>(at->part)->body;
    if (const Item* tests = FindTestCount(body)) {
      return Fail(tests->place, "{tests} stands outside {repeat tests}");
    }
    format->packed = true;
    format->before.assign(format->items.begin(), at);
    format->after.assign(at + 1, format->items.end());
    format->items = std::move(body);
    return true;
  }

  bool ParseChoose(Item* item) {
    auto choose = std::make_shared<Choose>();
    const TextPlace place = item->place;
    // Starting stop at "or" makes the first alternative take the same path as the later ones. So
    // there is at least one alternative, empty for {choose}{end}, and code such as LinesOf may
    // look at the first.
    for (std::string_view stop = "or"; stop == "or";) {
      choose->alternatives.emplace_back();
      scopes_.blocks.emplace_back();
      const bool parsed = ParseBlock(&choose->alternatives.back(), &stop);
      scopes_.blocks.pop_back();
      if (!parsed) return false;
      if (stop.empty()) return Fail(place, "{choose} without {end}");
    }
    item->part = std::move(choose);
    return true;
  }

  // LO..HI at offset of the current tag's words.
  bool ParseRange(std::string_view text, std::size_t offset, Range* range) {
    const std::size_t dots = text.find("..");
    if (dots == std::string_view::npos) return Fail(At(offset), "a range LO..HI was expected");
    // The offset grows by the part cut off, so a fault in HI of 1..x points at the x.
    if (!ParseBound(text.substr(0, dots), offset, &range->low) ||
        !ParseBound(text.substr(dots + 2), offset + dots + 2, &range->high)) {
      return false;
    }
    // Only two plain numbers can be compared now; a range with n or a name is found empty when a
    // value is read against it.
    if (range->low.kind == Bound::Kind::kNumber && range->high.kind == Bound::Kind::kNumber &&
        range->low.value > range->high.value) {
      return Fail(At(offset), "the range " + std::string(text) + " is empty: LO is above HI");
    }
    return true;
  }

  // A decimal integer (1e9 too), n or a bound name, with +K or -K after n or the name.
  bool ParseBound(std::string_view text, std::size_t offset, Bound* bound) {
    const std::string shown = "\"" + std::string(text) + "\"";
    if (text.empty()) return Fail(At(offset), "a bound is missing from the range");
    // A bound that does not start like a name must be a number: 1e9 starts with a digit and comes
    // in here, while n-1 goes on below.
    if (!IsNameStart(text[0])) {
      const bool negative = text[0] == '-';
      std::int64_t magnitude = 0;
      if (!ParseMagnitude(text.substr(negative || text[0] == '+' ? 1 : 0), &magnitude)) {
        return Fail(At(offset), shown + " is not a number of 64 bits, n or a name");
      }
      *bound = Bound{Bound::Kind::kNumber, negative ? -magnitude : magnitude, -1};
      return true;
    }
    std::size_t end = 0;
    while (end < text.size() && IsNameChar(text[end])) ++end;
    const std::string_view name = text.substr(0, end);
    if (name == "n") {
      *bound = Bound{Bound::Kind::kSize, 0, -1};
    } else {
      const int slot = scopes_.Find(name);
      if (IsReserved(name) || slot < 0) {
        return Fail(At(offset), std::string(name) + " is used before it is bound");
      }
      *bound = Bound{Bound::Kind::kName, 0, slot};
    }
    if (end == text.size()) return true;
    std::int64_t magnitude = 0;
    if ((text[end] != '+' && text[end] != '-') ||
        !ParseMagnitude(text.substr(end + 1), &magnitude)) {
      return Fail(At(offset + end), shown + " is not n or a name with +K or -K");
    }
    // For n-1 the kind is kSize and value is -1, so a reader adds value to n. For a plain number,
    // value is the number itself.
    bound->value = text[end] == '-' ? -magnitude : magnitude;
    return true;
  }

  const std::vector<Token>& tokens_;
  FormatError* error_;
  // One past the token being parsed, which At and the faults rely on.
  std::size_t at_ = 0;
  Scopes scopes_;
  bool has_edges_ = false;
  bool root_is_one_ = false;
  const Repeat* tests_ = nullptr;
};

}  // namespace

bool ParseInputFormat(std::string_view text, InputFormat* format, FormatError* error) {
  *format = InputFormat{};
  std::vector<Token> tokens;
  if (!Lex(text, &tokens, error)) return false;
  // The parser keeps a reference to tokens, so the vector must outlive it. On failure *format may
  // be partly filled.
  return Parser(tokens, error).ParseAll(format);
}

// The name tree sets a flag and leaves the items empty; Readability refuses such a format. The
// other two names parse a fixed text just as one from a file, so no fault is expected of them and
// none is passed on. An unknown name gives false.
bool BuiltInFormat(std::string_view name, InputFormat* format) {
  FormatError unused;
  if (name == "tree") {
    *format = InputFormat{};
    format->tree_file = true;
    return true;
  }
  if (name == "edges") return ParseInputFormat("{n}\n{edges}\n", format, &unused);
  if (name == "parents") return ParseInputFormat("{n}\n{parents}\n", format, &unused);
  return false;
}

}  // namespace treekit

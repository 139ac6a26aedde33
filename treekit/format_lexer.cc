/*
 * Cuts a format into tokens one line at a time, stopping at the first fault with its line and
 * column. Lex strips each line end and hands the line to LexLine, which splits it into literal
 * runs and tags; AddLine then decides whether the line end belongs to the output. The tokens of a
 * line go through a vector of their own first, because that decision needs the whole line. AddText
 * joins neighbouring text, so literal text that runs over several lines reaches the parser as one
 * token.
 */
#include "format_lexer.h"

#include <algorithm>

namespace treekit {

namespace {

// A line of the format file without its line end, and where it begins.
struct Line {
  std::string_view text;
  int number = 1;
  // False only for a last line that the file ends without a line end; no \n is then added to the
  // tokens.
  bool has_end = false;
};

// Columns count characters, not bytes: a UTF-8 continuation byte adds none.
int ColumnAfter(std::string_view text, std::size_t length) {
  int column = 1;
  for (std::size_t i = 0; i < length; ++i) {
    // The top bits 10 mark a continuation byte. For "é{" the brace is at offset 2, yet its column
    // is 2, since é takes two bytes and counts once.
    if ((static_cast<unsigned char>(text[i]) & 0xC0U) != 0x80U) ++column;
  }
  return column;
}

bool Fail(FormatError* error, int line, int column, std::string what) {
  error->place = TextPlace{line, column};
  error->what = std::move(what);
  return false;
}

// Joined text keeps the place of its first piece.
void AddText(std::vector<Token>* tokens, std::string_view text, TextPlace place) {
  if (text.empty()) return;
  if (!tokens->empty() && tokens->back().kind == Token::Kind::kText) {
    tokens->back().text += text;
    return;
  }
  tokens->push_back(Token{Token::Kind::kText, std::string(text), place, place});
}

// The tokens of one line, its line end left out.
bool LexLine(const Line& line, std::vector<Token>* tokens, FormatError* error) {
  const std::string_view text = line.text;
  std::string literal;
  TextPlace literal_place{line.number, 1};
  std::size_t i = 0;
  const auto flush = [&] {
    if (!literal.empty()) tokens->push_back(Token{Token::Kind::kText, literal, literal_place, {}});
    literal.clear();
  };
  while (i < text.size()) {
    const char c = text[i];
    const bool doubled = i + 1 < text.size() && text[i + 1] == c;
    // Doubled braces are tested before single ones, so {{{n}}} gives the text {, the tag n and the
    // text }.
    if ((c == '{' || c == '}') && doubled) {
      if (literal.empty()) literal_place = TextPlace{line.number, ColumnAfter(text, i)};
      literal += c;
      i += 2;
      continue;
    }
    if (c == '}') {
      return Fail(error, line.number, ColumnAfter(text, i),
                  "a } that closes no {; write }} for a brace");
    }
    if (c != '{') {
      if (literal.empty()) literal_place = TextPlace{line.number, ColumnAfter(text, i)};
      literal += c;
      ++i;
      continue;
    }
    // Searching for either brace refuses a { inside a tag as well as a tag that runs past its
    // line.
    const std::size_t close = text.find_first_of("{}", i + 1);
    if (close == std::string_view::npos || text[close] != '}') {
      return Fail(error, line.number, ColumnAfter(text, i),
                  "a { that is not closed on its line; write {{ for a brace");
    }
    flush();
    tokens->push_back(Token{Token::Kind::kTag, std::string(text.substr(i + 1, close - i - 1)),
                            TextPlace{line.number, ColumnAfter(text, i)},
                            TextPlace{line.number, ColumnAfter(text, i + 1)}});
    i = close + 1;
  }
  flush();
  return true;
}

bool IsBlank(const Token& token) {
  return token.kind == Token::Kind::kText &&
         std::all_of(token.text.begin(), token.text.end(),
                     [](char c) { return c == ' ' || c == '\t'; });
}

bool IsBlockTag(const Token& token) {
  if (token.kind != Token::Kind::kTag) return false;
  const std::string_view word = TagWord(token.text);
  return word == "repeat" || word == "choose" || word == "or" || word == "end";
}

// Applies the two rules of line ends to the tokens of one line and adds them.
bool AddLine(const Line& line, std::vector<Token> line_tokens, std::vector<Token>* tokens,
             FormatError* error) {
  const auto edges = std::find_if(line_tokens.begin(), line_tokens.end(), [](const Token& t) {
    return t.kind == Token::Kind::kTag && TagWord(t.text) == "edges";
  });
  if (edges != line_tokens.end()) {
    // Even blanks beside the tag are refused, as they make a second token.
    if (line_tokens.size() != 1) {
      return Fail(error, edges->place.line, edges->place.column,
                  "{edges} must stand alone on its line, since its lines take that line's place");
    }
    tokens->push_back(std::move(line_tokens.front()));
    return true;
  }
  const auto tags = std::count_if(line_tokens.begin(), line_tokens.end(),
                                  [](const Token& t) { return t.kind == Token::Kind::kTag; });
  const bool only_blanks_beside =
      std::all_of(line_tokens.begin(), line_tokens.end(),
                  [](const Token& t) { return t.kind == Token::Kind::kTag || IsBlank(t); });
  // With one tag and only blanks around it, "  {end}" loses its indentation and its line end. A
  // line such as {choose}{n} has two tags and is kept whole.
  if (tags == 1 && only_blanks_beside) {
    const auto tag = std::find_if(line_tokens.begin(), line_tokens.end(), IsBlockTag);
    if (tag != line_tokens.end()) {
      tokens->push_back(std::move(*tag));
      return true;
    }
  }
  for (Token& token : line_tokens) {
    if (token.kind == Token::Kind::kText) {
      AddText(tokens, token.text, token.place);
    } else {
      tokens->push_back(std::move(token));
    }
  }
  if (line.has_end) {
    AddText(tokens, "\n", TextPlace{line.number, ColumnAfter(line.text, line.text.size())});
  }
  return true;
}

}  // namespace

std::string_view TagWord(std::string_view tag) {
  const std::size_t start = tag.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  const std::size_t end = tag.find_first_of(" \t", start);
  // As a count, npos takes the rest of the tag.
  return tag.substr(start, end == std::string_view::npos ? end : end - start);
}

bool Lex(std::string_view text, std::vector<Token>* tokens, FormatError* error) {
  tokens->clear();
  int number = 1;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    Line line;
    line.number = number++;
    line.has_end = end != std::string_view::npos;
    if (!line.has_end) end = text.size();
    // A CR LF line end is read as LF.
    std::size_t length = end - start;
    // Only the CR right before the LF goes; any other CR stays literal text.
    if (line.has_end && length > 0 && text[end - 1] == '\r') --length;
    line.text = text.substr(start, length);
    std::vector<Token> line_tokens;
    if (!LexLine(line, &line_tokens, error) ||
        !AddLine(line, std::move(line_tokens), tokens, error)) {
      return false;
    }
    // Without a line end, end is the size of the text, so this ends the loop; text that ends in \n
    // gives no empty last line.
    start = end + 1;
  }
  return true;
}

}  // namespace treekit

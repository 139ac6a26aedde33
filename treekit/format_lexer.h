// The lexer of format files, for the parser: the text cut into runs of
// literal text and tags (what stands between a pair of braces), with the two
// rules of line ends already applied.
#ifndef TREEKIT_FORMAT_LEXER_H_
#define TREEKIT_FORMAT_LEXER_H_

#include <string>
#include <string_view>
#include <vector>

#include "input_format.h"

namespace treekit {

/// A run of literal text (braces unescaped, line ends as LF) or a tag.
struct Token {
  enum class Kind { kText, kTag };
  Kind kind = Kind::kText;
  /// The text, or the tag's words without its braces.
  std::string text;
  /// Where the text or the tag's opening brace stands.
  TextPlace place;
  /// Where the tag's words begin, for messages that point into them.
  TextPlace inner;
};

/// Cuts text into tokens; false with *error set at a brace that does not pair.
/// A line that holds only {repeat NAME}, {choose}, {or} or {end} is dropped with
/// its line end; {edges} must stand alone on its line, whose line end it drops.
bool Lex(std::string_view text, std::vector<Token>* tokens, FormatError* error);

/// The first word of a tag's words: "repeat" for "repeat q".
std::string_view TagWord(std::string_view tag);

}  // namespace treekit

#endif  // TREEKIT_FORMAT_LEXER_H_

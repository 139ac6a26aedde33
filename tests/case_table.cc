#include "case_table.h"

#include <cctype>
#include <fstream>
#include <stdexcept>

namespace treegen {

namespace {

// The byte that the escape at text[at], just after its backslash, stands
// for; at moves to the escape's last character. \xHH is any byte, such as
// a control key typed at a terminal.
char Unescape(const std::string& text, std::size_t* at) {
  const char c = text[*at];
  switch (c) {
    case 't':
      return '\t';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 'x': {
      const std::string digits = text.substr(*at + 1, 2);
      if (digits.size() != 2 || std::isxdigit(static_cast<unsigned char>(digits[0])) == 0 ||
          std::isxdigit(static_cast<unsigned char>(digits[1])) == 0) {
        throw std::runtime_error("\\x needs two hexadecimal digits in: " + text);
      }
      *at += 2;
      return static_cast<char>(std::stoi(digits, nullptr, 16));
    }
    default:
      return c;
  }
}

// Reads the quoted word that starts at text[*at], moving *at past its closing quote.
std::string QuotedWord(const std::string& text, std::size_t* at) {
  std::string word;
  for (++*at; *at < text.size() && text[*at] != '"'; ++*at) {
    if (text[*at] == '\\' && *at + 1 < text.size()) {
      ++*at;
      word += Unescape(text, at);
    } else {
      word += text[*at];
    }
  }
  if (*at == text.size()) throw std::runtime_error("unclosed quote in: " + text);
  ++*at;
  return word;
}

// Splits at spaces; "..." makes one word, which may be empty or hold spaces.
std::vector<std::string> SplitWords(const std::string& text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (true) {
    while (at < text.size() && text[at] == ' ') ++at;
    if (at == text.size()) return words;
    std::string word;
    if (text[at] == '"') {
      word = QuotedWord(text, &at);
    } else {
      for (; at < text.size() && text[at] != ' '; ++at) word += text[at];
    }
    words.push_back(word);
  }
}

}  // namespace

std::string Case::Word(const std::string& key, const std::string& fallback) const {
  const auto field = fields.find(key);
  if (field == fields.end()) return fallback;
  if (field->second.size() != 1) throw std::runtime_error("field " + key + " needs one word");
  return field->second[0];
}

std::vector<Case> ReadCaseTable(const std::string& path, const std::set<std::string>& keys) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<Case> cases;
  bool in_case = false;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.empty()) {
      in_case = false;
      continue;
    }
    if (line[0] == '#') continue;
    const std::size_t colon = line.find(':');
    const std::string where = path + ":" + std::to_string(number) + ": ";
    if (colon == std::string::npos) throw std::runtime_error(where + "no key on the line");
    const std::string key = line.substr(0, colon);
    if (keys.count(key) == 0) throw std::runtime_error((where + "unknown key ").append(key));
    if (!in_case) cases.push_back(Case{number, {}});
    in_case = true;
    if (!cases.back().fields.emplace(key, SplitWords(line.substr(colon + 1))).second) {
      throw std::runtime_error((where + "key ").append(key).append(" given twice"));
    }
  }
  return cases;
}

}  // namespace treegen

// The messages of treekit stress: the failing tree, the first difference of
// two outputs shown at its token, and the line of a series that passed.
#include <cstdio>
#include <string>

#include "options.h"
#include "stress.h"

namespace treekit {

namespace {

// Characters shown before the first differing token, and from it on.
constexpr std::size_t kBefore = 30;
constexpr std::size_t kFrom = 60;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether line has a blank at at, or ends before it.
bool BlankOrEnd(const std::string& line, std::size_t at) {
  return at >= line.size() || IsSpace(line[at]);
}

bool StartsCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// The byte at which the count-th character before at begins, or 0.
std::size_t CharactersBack(const std::string& text, std::size_t at, std::size_t count) {
  while (at > 0 && count > 0) {
    --at;
    if (StartsCharacter(text[at])) --count;
  }
  return at;
}

// The byte after count characters from at, or the end.
std::size_t CharactersOn(const std::string& text, std::size_t at, std::size_t count) {
  while (at < text.size() && count > 0) {
    ++at;
    if (at == text.size() || StartsCharacter(text[at])) --count;
  }
  return at;
}

std::size_t CharacterCount(const std::string& text, std::size_t end) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < end; ++i) count += StartsCharacter(text[i]) ? 1 : 0;
  return count;
}

// Bytes [from, to) of line made visible: control characters escaped, and the
// spaces before the line end shown as open boxes, since a blank is invisible.
std::string Visible(const std::string& line, std::size_t from, std::size_t to) {
  std::size_t body = line.size();
  if (body > 0 && line[body - 1] == '\n') --body;
  if (body > 0 && line[body - 1] == '\r') --body;
  std::size_t trailing = body;
  while (trailing > 0 && (line[trailing - 1] == ' ' || line[trailing - 1] == '\t')) --trailing;
  std::string shown;
  for (std::size_t i = from; i < to && i < line.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c == '\n' && i + 1 == line.size()) break;
    if (c == ' ' && i >= trailing) {
      shown += "\u2423";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      shown += escaped;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

// The part of line around its token at start, to be shown in the report.
std::string Excerpt(const std::string& line, std::size_t start) {
  if (line.empty()) return "(no line: the output ends before it)";
  const std::size_t from = CharactersBack(line, start, kBefore);
  const std::size_t to = CharactersOn(line, start, kFrom);
  std::size_t end = line.size();
  if (line.back() == '\n') --end;
  std::string shown = (from > 0 ? "..." : "") + Visible(line, from, to);
  if (to < end) return shown + "...";
  return line.back() == '\n' ? shown : shown + " (no line end)";
}

// The line of text that starts at at, with its line end; empty at the end.
std::string LineAt(const std::string& text, std::size_t at) {
  if (at >= text.size()) return "";
  const std::size_t end = text.find('\n', at);
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
}

bool said_escaped = false;

}  // namespace

std::string Nodes(int n) { return std::to_string(n) + (n == 1 ? " node" : " nodes"); }

std::string Seconds(long long us) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(us) / 1e6);
  return text;
}

void Say(const std::string& line) { std::fprintf(stderr, "treekit: %s\n", line.c_str()); }

void SayDetails(const Verdict& verdict) {
  for (const std::string& line : verdict.details) Say(line);
}

void Compare(const std::string& got, const std::string& want, Verdict* verdict) {
  if (got == want) return;
  std::size_t at = 0;
  long long line = 1;
  for (;;) {
    const std::string mine = LineAt(got, at);
    const std::string theirs = LineAt(want, at);
    if (mine != theirs) {
      std::size_t differs = 0;
      while (differs < mine.size() && differs < theirs.size() && mine[differs] == theirs[differs]) {
        ++differs;
      }
      // The token that holds the first difference begins after the last blank before it,
      // which both lines share. Where both lines are at a blank or their end, the tokens
      // before agree, and the lines part at the blank itself.
      std::size_t start = differs;
      if (!BlankOrEnd(mine, differs) || !BlankOrEnd(theirs, differs)) {
        while (start > 0 && !IsSpace(mine[start - 1])) --start;
      }
      verdict->failed = true;
      verdict->why = "output differs from the reference's at line " + std::to_string(line) +
                     ", column " + std::to_string(CharacterCount(mine, start) + 1);
      verdict->details = {"  program:   " + Excerpt(mine, start),
                          "  reference: " + Excerpt(theirs, start)};
      return;
    }
    at += mine.size();
    ++line;
  }
}

void SayEscaped(const Verdict& verdict) {
  if (!verdict.escaped || said_escaped) return;
  said_escaped = true;
  Say("note: a process that the program started left its process group and outlived it; the "
      "run ended when the program did, and the process was killed where it could be found");
}

namespace {

// How the inputs came from the seed: "shuffled", "drawn" or both.
std::string FromTheSeed(const Settings& settings) {
  if (settings.format_path.empty()) return "shuffled";
  return settings.shuffle ? "drawn and shuffled" : "drawn";
}

// The trees of the slowest run: "tree 7 (65 nodes)", or "trees 1 to 10 (5 to 95 nodes)".
std::string SlowestTrees(const SeriesResult& result) {
  if (result.slowest_trees == 1) {
    return "tree " + std::to_string(result.slowest_tree) + " (" + Nodes(result.slowest_size) + ")";
  }
  return "trees " + std::to_string(result.slowest_tree) + " to " +
         std::to_string(result.slowest_tree + result.slowest_trees - 1) + " (" +
         std::to_string(result.slowest_first_size) + " to " + Nodes(result.slowest_size) + ")";
}

}  // namespace

void SayFailure(const Settings& settings, const Failure& failure) {
  const Verdict& verdict = failure.verdict;
  Say("tree " + std::to_string(failure.number) + " of " + std::to_string(failure.count) +
      " fails (" + Nodes(failure.size) + "): " + verdict.why);
  SayDetails(verdict);
  if (Seeded(settings)) {
    Say("its input was " + FromTheSeed(settings) + " with seed " + std::to_string(settings.seed) +
        "; --seed " + std::to_string(settings.seed) + " gives the same inputs again");
  }
  if (failure.number == 1) {
    Say("no tree passed");
  } else {
    Say("the largest tree that passed, tree " + std::to_string(failure.number - 1) + ", has " +
        Nodes(failure.previous_size));
  }
}

int SayAllPass(const Settings& settings, const SeriesResult& result) {
  std::string text = result.count == 1
                         ? "the 1 tree passes, " + Nodes(result.last_size)
                         : "all " + std::to_string(result.count) + " trees pass, " +
                               std::to_string(result.first_size) + " to " + Nodes(result.last_size);
  text += "\nthe slowest run: " + SlowestTrees(result) + ", " + Seconds(result.slowest_us) + "\n";
  if (Seeded(settings)) {
    text +=
        "inputs " + FromTheSeed(settings) + " with seed " + std::to_string(settings.seed) + "\n";
  }
  std::fputs(text.c_str(), stdout);
  // A write that fails is noted with its error, which the end of the run reports.
  return FlushStandardOutput() ? kSuccess : kTrouble;
}

}  // namespace treekit

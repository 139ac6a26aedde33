// The messages of treekit stress: the failing tree, the first difference of
// two outputs shown at its token, and the line of a series that passed.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "options.h"
#include "stress.h"

namespace treekit {

namespace {

// Characters shown before the first differing token, and from it on.
constexpr std::size_t kBefore = 30;
constexpr std::size_t kFrom = 60;

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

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

// A place in an output: its line and column, and the line itself.
struct Place {
  long long line = 1;
  std::size_t column = 1;
  std::string text;
  std::size_t start = 0;
};

// The place of byte at of output.
Place PlaceOf(const std::string& output, std::size_t at) {
  Place place;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < at; ++i) {
    if (output[i] == '\n') {
      ++place.line;
      line_start = i + 1;
    }
  }
  place.text = LineAt(output, line_start);
  place.start = at - line_start;
  place.column = CharacterCount(place.text, place.start) + 1;
  return place;
}

// The token of text from *at on, [*start, *at); false when there is none left.
bool NextToken(const std::string& text, std::size_t* at, std::size_t* start) {
  while (*at < text.size() && IsSpace(text[*at])) ++*at;
  *start = *at;
  while (*at < text.size() && !IsSpace(text[*at])) ++*at;
  return *at > *start;
}

// A decimal number as programs print one: a sign, digits with a point, an exponent.
bool ReadNumber(const std::string& token, double* value) {
  if (token.find_first_not_of("0123456789+-.eE") != std::string::npos ||
      token.find_first_of("0123456789") == std::string::npos) {
    return false;
  }
  char* end = nullptr;
  *value = std::strtod(token.c_str(), &end);
  return *end == '\0' && std::isfinite(*value);
}

// Whether the token mine matches theirs, the reference's; *numbers tells whether both were
// numbers compared with an error.
bool SameToken(const Settings& settings, const std::string& mine, const std::string& theirs,
               bool* numbers) {
  *numbers = false;
  if (mine == theirs) return true;
  double got = 0;
  double want = 0;
  if (settings.comparison != Comparison::kNumbers || !ReadNumber(mine, &got) ||
      !ReadNumber(theirs, &want)) {
    return false;
  }
  *numbers = true;
  const double error = std::fabs(got - want);
  return error <= settings.epsilon || error <= settings.epsilon * std::fabs(want);
}

std::string LineAndColumn(const Place& place) {
  return "line " + std::to_string(place.line) + ", column " + std::to_string(place.column);
}

// Fills verdict with the tokens that differ: mine at byte mine_at of got, theirs at theirs_at
// of want. An output without a token there is shown where its last token ends, and the place
// named is that of the token; the reference's is named too when it is elsewhere.
void SayTokensDiffer(const Settings& settings, const std::string& got, std::size_t mine_at,
                     bool more_mine, const std::string& want, std::size_t theirs_at,
                     bool more_theirs, bool numbers, Verdict* verdict) {
  const Place mine = PlaceOf(got, mine_at);
  const Place theirs = PlaceOf(want, theirs_at);
  verdict->failed = true;
  verdict->why = "output differs from the reference's";
  if (numbers) verdict->why += " by more than " + settings.epsilon_text;
  verdict->why += " at " + LineAndColumn(more_mine ? mine : theirs);
  const bool elsewhere = mine.line != theirs.line || mine.column != theirs.column;
  if (more_mine && more_theirs && elsewhere) {
    verdict->why += " (the reference's " + LineAndColumn(theirs) + ")";
  }
  verdict->details = {"  program:   " + Excerpt(mine.text, mine.start),
                      "  reference: " + Excerpt(theirs.text, theirs.start)};
}

bool said_escaped = false;

}  // namespace

std::string Nodes(int n) { return std::to_string(n) + (n == 1 ? " node" : " nodes"); }

std::string Seconds(long long us) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(us) / 1e6);
  return text;
}

std::string Mebibytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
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

void CompareOutputs(const Settings& settings, const std::string& got, const std::string& want,
                    Verdict* verdict) {
  if (settings.comparison == Comparison::kExact) {
    Compare(got, want, verdict);
    return;
  }
  std::size_t mine_at = 0;
  std::size_t theirs_at = 0;
  for (;;) {
    const std::size_t mine_end = mine_at;
    const std::size_t theirs_end = theirs_at;
    std::size_t mine = 0;
    std::size_t theirs = 0;
    const bool more_mine = NextToken(got, &mine_at, &mine);
    const bool more_theirs = NextToken(want, &theirs_at, &theirs);
    if (!more_mine && !more_theirs) return;
    bool numbers = false;
    if (more_mine && more_theirs &&
        SameToken(settings, got.substr(mine, mine_at - mine),
                  want.substr(theirs, theirs_at - theirs), &numbers)) {
      continue;
    }
    SayTokensDiffer(settings, got, more_mine ? mine : mine_end, more_mine, want,
                    more_theirs ? theirs : theirs_end, more_theirs, numbers, verdict);
    return;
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

void SayWhetherEveryRunFails(const Verdict& verdict) {
  if (verdict.failed_runs == verdict.runs) return;
  Say("fails in " + std::to_string(verdict.failed_runs) + " of " + std::to_string(verdict.runs) +
      " runs: the failure does not show every time");
}

void SayFailure(const Settings& settings, const Failure& failure) {
  const Verdict& verdict = failure.verdict;
  Say("tree " + std::to_string(failure.number) + " of " + std::to_string(failure.count) +
      " fails (" + Nodes(failure.size) + "): " + verdict.why);
  SayDetails(verdict);
  SayWhetherEveryRunFails(verdict);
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
  text += "\nthe slowest run: " + SlowestTrees(result) + ", " + Seconds(result.slowest_us);
  if (result.slowest_peak > 0) text += ", peak memory " + Mebibytes(result.slowest_peak);
  text += "\n";
  if (Seeded(settings)) {
    text +=
        "inputs " + FromTheSeed(settings) + " with seed " + std::to_string(settings.seed) + "\n";
  }
  std::fputs(text.c_str(), stdout);
  // A write that fails is noted with its error, which the end of the run reports.
  return FlushStandardOutput() ? kSuccess : kTrouble;
}

}  // namespace treekit

// The table of exit cases in tests/exits.test, read into cases.
#ifndef TREEGEN_TESTS_CASE_TABLE_H_
#define TREEGEN_TESTS_CASE_TABLE_H_

#include <map>
#include <set>
#include <string>
#include <vector>

namespace treegen {

/// One case: its first line number and its fields, each a list of words.
struct Case {
  int line = 0;
  std::map<std::string, std::vector<std::string>> fields;
  /// The one word of a field, or fallback when the field is missing.
  std::string Word(const std::string& key, const std::string& fallback = "") const;
};

/// Reads a case table: groups of "key: words" lines, separated by blank lines,
/// with # comments. Throws std::runtime_error on a malformed line, a key not
/// in keys, or a key given twice in one case.
std::vector<Case> ReadCaseTable(const std::string& path, const std::set<std::string>& keys);

}  // namespace treegen

#endif  // TREEGEN_TESTS_CASE_TABLE_H_

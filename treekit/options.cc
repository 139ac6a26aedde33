/*
 * Turns command lines into options, operands and numbers, steps through tree files to a wanted
 * tree, and keeps track of whether standard output took what was written. ParseDecimal and
 * ReadTextFile only return their failure; ParseTreeNumber and LoadInputFormat, built on them, put
 * it into words on stderr. Failed writes seen by Output or by FlushStandardOutput end in one
 * variable that is never reset, so a later success cannot hide an earlier loss.
 * FinishStandardOutput closes stdout and therefore has to come after all output.
 */
#include "options.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "files.h"

namespace treekit {

namespace {

// The error of the first write to standard output that failed, 0 while none has.
int output_error = 0;

void NoteOutputError() {
  // The first error is kept, since later ones may only follow from it. EIO stands in when no cause
  // is known, because 0 here would mean that nothing failed.
  if (output_error == 0) {
    const int error = FailedWriteError();
    output_error = error != 0 ? error : EIO;
  }
}

// The pointer returned points into the caller's list, so it is good only while that list lives,
// which covers the call of ParseOptions.
const Option* Find(std::initializer_list<Option> options, std::string_view name) {
  for (const Option& option : options) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

}  // namespace

bool ParseOptions(int argc, char** argv, std::initializer_list<Option> options,
                  std::vector<const char*>* operands) {
  bool only_operands = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    // The empty test has to come before word[0], which an empty view does not have.
    if (only_operands || word == "-" || word.empty() || word[0] != '-') {
      operands->push_back(argv[i]);
      continue;
    }
    if (word == "--") {
      only_operands = true;
      continue;
    }
    // Without an = this is npos, and substr then yields the whole word. "--seed=7" gives equals 6,
    // the name "--seed" and the value "7"; "--seed=" gives an empty value, not a missing one.
    const std::size_t equals = word.find('=');
    const Option* option = Find(options, word.substr(0, equals));
    if (option == nullptr) {
      UsageError(argv[0], "unknown option " + std::string(word.substr(0, equals)));
      return false;
    }
    // A value in the next word is taken whatever it begins with, so "--seed -- x" sets the seed to
    // "--" and leaves x an operand.
    if (option->flag != nullptr) {
      if (equals != std::string_view::npos) {
        UsageError(argv[0], std::string(option->name) + " takes no value");
        return false;
      }
      *option->flag = true;
    } else if (equals != std::string_view::npos) {
      *option->value = argv[i] + equals + 1;
    } else if (i + 1 < argc) {
      *option->value = argv[++i];
    } else {
      UsageError(argv[0], std::string(option->name) + " needs a value");
      return false;
    }
  }
  return true;
}

// Plain words stand as they are, any other in single quotes. A relative name
// that begins with - gets ./, or the program would take it for an option (or,
// alone, for standard output); "-" itself stays, since it is what was read or
// written: standard input or output.
std::string ShellPath(const std::string& path) {
  std::string word = path != "-" && path[0] == '-' ? "./" + path : path;
  constexpr char kPlain[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_@%+=:,./-";
  // An empty word has to be quoted too, as '', or the shell would drop it.
  if (!word.empty() && word.find_first_not_of(kPlain) == std::string::npos) return word;
  std::string quoted = "'";
  // No escape works inside single quotes, so a quote closes them, adds \' and opens them again:
  // it's becomes 'it'\''s'.
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

int UsageError(const char* command, const std::string& text) {
  std::fprintf(stderr, "treekit: %s: %s; see treekit %s --help\n", command, text.c_str(), command);
  return kTrouble;
}

std::string Shown(std::string_view word) { return word.empty() ? "\"\"" : std::string(word); }

bool ParseDecimal(std::string_view text, std::uint64_t low, std::uint64_t high,
                  std::uint64_t* value) {
  const char* const end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, *value);
  // The error test comes first and guards text[0], as empty text already fails in from_chars.
  // Stopping short of the end refuses "12a", and the zero test refuses "007" but lets "0" through.
  return error == std::errc() && at == end && (text[0] != '0' || text.size() == 1) &&
         *value >= low && *value <= high;
}

bool ParseTreeNumber(const char* command, const char* text, int* k) {
  std::uint64_t value = 0;
  if (ParseDecimal(text, 1, kLargestSize, &value)) {
    *k = static_cast<int>(value);
    return true;
  }
  UsageError(command, "the tree number " + Shown(text) + " is not a number from 1 to 32767");
  return false;
}

int Report(const char* path, const Fault& fault) {
  if (fault.line > 0) {
    std::fprintf(stderr, "treekit: %s:%lld: %s\n", path, fault.line, fault.what.c_str());
  } else {
    std::fprintf(stderr, "treekit: %s: %s\n", path, fault.what.c_str());
  }
  return fault.io ? kTrouble : kInvalid;
}

bool OpenTreeFile(const char* path, TreeFile* file) {
  if (file->Open(path)) return true;
  Report(path, file->fault());
  return false;
}

int NoSuchTree(const char* path, int k, int count) {
  std::fprintf(stderr, "treekit: %s: there is no tree %d in a file of %s\n", path, k,
               Counted(count, "tree").c_str());
  return kTrouble;
}

bool ReadWholeFile(const char* path, TreeFile* file, int* status) {
  *status = kTrouble;
  if (!OpenTreeFile(path, file)) return false;
  Read read = file->Next();
  while (read == Read::kTree) read = file->Next();
  if (read == Read::kEnd) return true;
  *status = Report(path, file->fault());
  return false;
}

bool SeekTree(const char* path, int k, TreeFile* file, int* status) {
  // Reading only goes forward: a file already at tree k or past it is left where it is.
  while (file->number() < k) {
    const Read read = file->Next();
    if (read == Read::kFault) {
      *status = Report(path, file->fault());
      return false;
    }
    if (file->count() < k) {
      *status = NoSuchTree(path, k, file->count());
      return false;
    }
  }
  return true;
}

Output& Output::operator<<(int value) {
  // Room for the longest 32-bit int, the 11 characters of -2147483648.
  char digits[12];
  return *this << std::string_view(digits, std::to_chars(digits, digits + 12, value).ptr - digits);
}

// Each piece goes out at once, in one write where stdout's buffer holds it.
void Output::Flush() {
  if (std::fwrite(text_.data(), 1, text_.size(), stdout) != text_.size() ||
      std::fflush(stdout) != 0) {
    NoteOutputError();
  }
  // Cleared after a failure as well, so the buffer cannot grow without end; the loss stays on
  // record in output_error.
  text_.clear();
}

int Output::Finish() {
  Flush();
  return FlushStandardOutput() ? kSuccess : kTrouble;
}

bool ReadTextFile(const std::string& path, std::string* text, std::string* why) {
  std::FILE* file = path == "-" ? stdin : OpenForReading(path.c_str());
  if (file == nullptr) {
    *why = std::strerror(errno);
    return false;
  }
  char buffer[1 << 14];
  text->clear();
  for (std::size_t got = 0; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    text->append(buffer, got);
  }
  const bool failed = std::ferror(file) != 0;
  // The reason is copied before fclose, which may change errno.
  if (failed) *why = std::strerror(errno);
  if (file != stdin) std::fclose(file);
  return !failed;
}

std::string FormatMessage(const std::string& path, const FormatError& error) {
  return path + ":" + std::to_string(error.place.line) + ":" + std::to_string(error.place.column) +
         ": " + error.what;
}

bool LoadInputFormat(const char* command, const std::string& path, InputFormat* format) {
  std::string text;
  std::string why;
  if (!ReadTextFile(path, &text, &why)) {
    std::fprintf(stderr, "treekit: %s: cannot read the format %s: %s\n", command, path.c_str(),
                 why.c_str());
    return false;
  }
  FormatError error;
  if (ParseInputFormat(text, format, &error)) return true;
  std::fprintf(stderr, "treekit: %s: %s\n", command, FormatMessage(path, error).c_str());
  return false;
}

bool FlushStandardOutput() {
  errno = 0;
  // The stream's error indicator also catches writes made to stdout without Output.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) NoteOutputError();
  return output_error == 0;
}

int FinishStandardOutput(int status) {
  if (FlushStandardOutput()) {
    // With no descriptor to close, standard output was closed from the start
    // and nothing was written, or the flush would have failed.
    errno = 0;
    if (std::fclose(stdout) == 0 || errno == EBADF) return status;
    NoteOutputError();
  }
  std::fprintf(stderr, "treekit: standard output: %s\n", std::strerror(output_error));
  // kTrouble is the largest status here, so a kInvalid of 1 becomes 2.
  return std::max(status, kTrouble);
}

}  // namespace treekit

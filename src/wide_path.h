// Paths for the wide Win32 API, shared by treegen's platform layer and
// treekit's files on Windows. Only Windows sources include this header.
#ifndef TREEGEN_WIDE_PATH_H_
#define TREEGEN_WIDE_PATH_H_

namespace treegen {

/// The UTF-8 path as a wide path to open, in \\?\ form when it is too long for the ordinary
/// form; null when it is not UTF-8 or has no full form. The caller frees it with Release.
wchar_t* WidePath(const char* path);

/// Whether a name in the UTF-8 path (not . or ..) ends in a space or a dot, which Windows
/// drops from a path that is not in \\?\ form, so that the path names another file.
bool DropsNameEnding(const char* path);

}  // namespace treegen

#endif  // TREEGEN_WIDE_PATH_H_

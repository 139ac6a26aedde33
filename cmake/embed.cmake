# Writes the bytes of INPUT into OUTPUT as a C++ array NAME in namespace
# treekit, with NAME_size beside it, for a file the binary carries within:
#   cmake -DINPUT=page.html -DOUTPUT=page.cc -DNAME=kPage -P embed.cmake
# An array rather than a string literal, since compilers bound the length of
# a literal; bytes rather than text, so the file goes in exactly as it is.
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Lines of 32 bytes keep the generated file readable in an editor.
string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
get_filename_component(source "${INPUT}" NAME)
file(WRITE "${OUTPUT}"
  "// Generated from ${source} by cmake/embed.cmake at build time.\n"
  "#include <cstddef>\n\n"
  "namespace treekit {\n\n"
  "extern const unsigned char ${NAME}[] = {\n${bytes}};\n"
  "extern const std::size_t ${NAME}_size = sizeof(${NAME});\n\n"
  "}  // namespace treekit\n")

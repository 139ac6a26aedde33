# Cross-builds the Windows console treegen.exe with Debian's mingw-w64:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The posix thread model is the one whose libstdc++ has std::thread; -static
# links libstdc++, libgcc and winpthread in, so that every executable imports
# Windows system DLLs only and runs from any directory.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TREEGEN_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TREEGEN_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TREEGEN_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TREEGEN_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TREEGEN_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# CTest runs the cross-built tests under wine when it is installed.
find_program(TREEGEN_WINE wine)
if(TREEGEN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TREEGEN_WINE})
endif()

# Run by a stripped install (the package's, or cmake --install --strip) after
# the programs are in place: takes the compiler's version string, .comment,
# out of each, as Debian's policy strips it. TREEGEN_OBJCOPY and
# TREEGEN_PROGRAMS (paths under the prefix) come from cmake/package.cmake.
if(NOT CMAKE_INSTALL_DO_STRIP)
  return()
endif()
foreach(program ${TREEGEN_PROGRAMS})
  set(path "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${program}")
  execute_process(COMMAND "${TREEGEN_OBJCOPY}" --remove-section=.comment "${path}"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot remove the .comment section of ${path}")
  endif()
endforeach()

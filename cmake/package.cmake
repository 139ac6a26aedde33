# Installation and packages. `cmake --install` puts the programs, their man
# pages, the bash completions and the copyright file under the prefix;
# `cpack -G DEB` in the build directory makes the Debian package of the same
# files, and in the Windows cross build `cpack -G ZIP` makes the zip of the two
# programs, the README and the license, which the license asks to go with
# every copy, and the docs and examples that the README links to.
include(GNUInstallDirs)

if(WIN32)
  # A zip is unpacked and run where it lies: the programs at its top, beside
  # the README and the license, and no man pages or bash completion, which
  # Windows has not.
  install(TARGETS treegen treekit RUNTIME DESTINATION .)
  install(FILES README.md LICENSE DESTINATION .)
  # The pages the README links to, and the programs they run.
  install(DIRECTORY docs/ DESTINATION docs)
  install(DIRECTORY examples/ DESTINATION examples)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  install(TARGETS treegen treekit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # A toolchain without objcopy leaves the .comment section in, which lintian
  # only notes.
  if(CMAKE_OBJCOPY)
    install(CODE "set(TREEGEN_OBJCOPY \"${CMAKE_OBJCOPY}\")
      set(TREEGEN_PROGRAMS ${CMAKE_INSTALL_BINDIR}/treegen ${CMAKE_INSTALL_BINDIR}/treekit)")
    install(SCRIPT cmake/strip-comment.cmake)
  endif()
  # The man pages go in compressed, as Debian's policy wants them; -n keeps the
  # file's name and time out of the gzip header, so a page always gives the
  # same bytes.
  # The changelog is compressed the same way; a package of its own making is
  # native in Debian's terms, whose changelog is changelog.gz.
  set(TREEGEN_COMPRESSED)
  foreach(file man/treegen.1 man/treekit.1 packaging/changelog)
    get_filename_component(name ${file} NAME)
    set(compressed ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
    add_custom_command(OUTPUT ${compressed}
      COMMAND gzip -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/${file} > ${compressed}
      DEPENDS ${file})
    list(APPEND TREEGEN_COMPRESSED ${compressed})
  endforeach()
  add_custom_target(compressed_docs ALL DEPENDS ${TREEGEN_COMPRESSED})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/treegen.1.gz ${CMAKE_CURRENT_BINARY_DIR}/treekit.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES completions/treegen completions/treekit
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  install(FILES packaging/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The programs that the README and the guide run, for a reader who
  # installed the package rather than cloned the sources.
  install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
  set(CPACK_GENERATOR DEB)
endif()

# The project has no mail address of its own: whoever publishes the package
# sets theirs here and in packaging/changelog.
set(TREEGEN_MAINTAINER "treegen developers <treegen@users.noreply.example>" CACHE STRING
  "The Maintainer field of the Debian package")
set(CPACK_PACKAGE_NAME treegen)
set(CPACK_PACKAGE_VENDOR "treegen developers")
set(CPACK_PACKAGE_CONTACT ${TREEGEN_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "nested series of random trees, and tools for tree files")
set(CPACK_PACKAGE_DESCRIPTION
  "treegen writes a nested series of random trees to a text file, as test input
for programs that read trees: many trees of growing size, each one containing
the last, reproducible from a seed. treekit checks, describes, converts and
draws such files, finds the command that wrote one, generates series of other
shapes, and runs a program over a series until a tree breaks it.")
# Debian's policy wants binaries without their symbols.
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps (package dpkg-dev) reads the libraries the binaries link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The completions load only through bash-completion; without it Tab does
# nothing, and nothing says why.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
# Compiler flags are the builder's, as in Debian, where dpkg-buildflags gives
# them: the README's command passes its hardening flags, and lintian has
# nothing to say. A build without them gets two notes (hardening-no-bindnow,
# hardening-no-fortify-functions), information only.

include(CPack)

# What `cmake --install` (and so the package) puts where, by the GNU directory layout:
# the programs in bin, the manual pages in share/man/man1, and under share/doc/tallix the
# README, the BBS guides, the sample nodes (examples/), the copyright and the changelog.
install(TARGETS tallix tlxcfg tallix-console tallix-standings RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The README as it reads where it is installed (cmake/InstalledReadme.cmake).
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/doc/README.md
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/README.md
          -DOUTPUT=${CMAKE_BINARY_DIR}/doc/README.md -DDOCDIR=${CMAKE_INSTALL_FULL_DOCDIR}
          -DBINDIR=${CMAKE_INSTALL_FULL_BINDIR}
          -P ${PROJECT_SOURCE_DIR}/cmake/InstalledReadme.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/cmake/InstalledReadme.cmake
  VERBATIM)
add_custom_target(installed_readme ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/README.md)
install(FILES ${CMAKE_BINARY_DIR}/doc/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# The BBS guides (docs/bbs/*.md, installed as bbs/) and the drop-file lines (dropfiles.md).
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Debian's places for the licence and the history of the package.
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/changelog
          ${CMAKE_BINARY_DIR}/packaging/changelog
  COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/packaging/changelog
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package and the tarball: `cpack --preset release` (or `cpack -G DEB` in a
# Release build directory configured with CMAKE_INSTALL_PREFIX=/usr).
set(CPACK_PACKAGE_NAME tallix)
set(CPACK_PACKAGE_VENDOR "The TALLIX developers")
set(CPACK_PACKAGE_CONTACT "TALLIX maintainers <maintainers@users.noreply.c-seed-10dd1585.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
"TALLIX is a door: a bulletin-board system starts it for one caller. It reads
the caller and their upload/download statistics from the BBS's drop file,
checks file and byte ratios against what the sysop requires for the caller's
security level, shows a statistics screen and a verdict, limits downloads,
logs the result and writes the changed values back for the BBS.

It reads and writes the drop files PCBOARD.SYS and USERS.SYS (with the PCBoard
users file), DOOR.SYS, CALLINFO.BBS, DORINFOx.DEF, SFDOORS.DAT, CHAIN.TXT,
GTUSER.BBS, TRIBBS.SYS and USERINFO.DAT, talks to the caller over a serial line
or standard input/output, and mirrors the session on the sysop's console.
TLXCFG, its full-screen settings editor, is included.")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)

# Debian: the usual file name (tallix_1.4.0_amd64.deb), the run-time dependencies found
# by dpkg-shlibdeps from the programs themselves (and the terminal library, by name), and
# control files with fixed modes.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The terminal library is loaded when a local screen opens, not linked: named here, since
# dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libncursesw6 (>= 6.1)")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(CPACK_GENERATOR DEB TGZ)
include(CPack)

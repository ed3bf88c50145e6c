# Makes the README that is installed under share/doc/tallix from the source tree's
# README.md, so that it reads right where it lies: the guides' links point beside it
# (docs/bbs/x.md is installed as bbs/x.md), a command given as build/<program> names the
# installed program, and a note at the top says which parts are about the source tree.
#   cmake -DSOURCE=README.md -DOUTPUT=<file> -DDOCDIR=<dir> -DBINDIR=<dir> -P InstalledReadme.cmake
cmake_minimum_required(VERSION 3.25)
file(READ "${SOURCE}" text)

# Links into docs/: the folder's contents are installed beside the README.
string(REPLACE "](docs/" "](" text "${text}")
# A command line that starts with a program of the build: the installed program is on PATH.
# ("The programs land at `build/tallix`" stays as it is: it is about the source tree.)
string(REGEX REPLACE "(^|\n)build/(tallix-console|tallix-standings|tlxcfg|tallix) " "\\1\\2 " text "${text}")
string(REGEX REPLACE "`build/(tallix-console|tallix-standings|tlxcfg|tallix) " "`\\1 " text "${text}")

set(note "> This README is installed in @DOCDIR@. The programs are `tallix`, `tlxcfg`,
> `tallix-console` and `tallix-standings` in @BINDIR@ (a build in the source tree makes them
> as `build/tallix` and so on); the BBS guides are in `bbs/`, the sample nodes in
> `examples/` and the drop-file lines the door reads and writes back in `dropfiles.md`,
> beside this file.
> The quick start, the checks, fuzzing and the benchmarks are about the source tree.
")
string(REPLACE "@DOCDIR@" "${DOCDIR}" note "${note}")
string(REPLACE "@BINDIR@" "${BINDIR}" note "${note}")
# After the title line.
string(REGEX REPLACE "^(# [^\n]*\n\n)" "\\1${note}\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")

/*
 * Keeps the help and version data of tlxcfg as constants built at compile time and hands them out
 * by reference; main passes them to answer_info_request before it looks at the argument count.
 */
#include "config/editor_usage.h"

namespace tallix {

namespace {

// Keep man/tlxcfg.1.in's OPTIONS in step: a test compares the two.
constexpr HelpEntry OPTIONS[] = {
    {"FILE", "the settings file to edit (default: ./TALLIX.CFG)"},
    {"--help", "this text (only as the lone argument)"},
    {"--version", "the version (only as the lone argument)"},
};

constexpr ProgramInfo INFO = {
    "tlxcfg",
    "tlxcfg [FILE]\n"
    "       tlxcfg --help | --version",
    "The settings editor of the TALLIX door: edits TALLIX.CFG on a full-screen form\n"
    "(a terminal of at least 80x25). Esc, Ctrl-F10, or Enter on the last field ends\n"
    "editing and saves the file; Ctrl-Q leaves without saving.",
    OPTIONS,
    {},
    "See tlxcfg(1).",
};

}  // namespace

// The reference stays valid for the whole run, because INFO has static storage.
const ProgramInfo& tlxcfg_program_info() { return INFO; }

}  // namespace tallix

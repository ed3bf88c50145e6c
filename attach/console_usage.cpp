#include "attach/console_usage.h"

namespace tallix {

namespace {

// Keep man/tallix-console.1.in's OPTIONS and ENVIRONMENT in step: a test compares them.
constexpr HelpEntry OPTIONS[] = {
    {"--json", "the list of running nodes as a JSON array"},
    {"N", "attach this terminal (at least 80x24) to node N's console"},
    {"--takeover", "with N: take the node from the console that holds it"},
    {"--help", "this text"},
    {"--version", "the version (only as the lone argument)"},
};

// The closing text of INFO spells out the same search order, so a change here belongs there too.
constexpr HelpEntry ENVIRONMENT[] = {
    {"TALLIX_RUN_DIR", "the directory of the nodes' sockets"},
    {"XDG_RUNTIME_DIR", "without TALLIX_RUN_DIR: the sockets are in its tallix/"},
};

// The exit codes named below must match EXIT_REFUSED (1) and EXIT_NOT_RUNNING (2) in
// attach/console_main.cpp; nothing here ties them together.
constexpr ProgramInfo INFO = {
    "tallix-console",
    "tallix-console [--json]          list the running nodes\n"
    "       tallix-console N [--takeover]    attach this terminal to node N's console\n"
    "       tallix-console --help | --version",
    "The sysop's console of the TALLIX door: lists the running nodes (node, caller,\n"
    "level, minutes left, state, the terminal holding the console), or attaches the\n"
    "terminal to one node's console to watch and steer the session.",
    OPTIONS,
    ENVIRONMENT,
    "Ctrl-] detaches and leaves the session running. The sockets are in TALLIX_RUN_DIR,\n"
    "else $XDG_RUNTIME_DIR/tallix, else /tmp/tallix-<uid>.\n"
    "Exit status: 0 done, 1 refused or a bad command line, 2 the node is not running.\n"
    "See tallix-console(1).",
};

}  // namespace

// INFO is local to this file, so callers reach it by this reference, which stays valid for the
// whole run.
const ProgramInfo& console_program_info() { return INFO; }

}  // namespace tallix

/*
 * Holds the help text of tallix-standings as compile-time constants and hands it out through one
 * accessor. The main program passes that to answer_info_request before it parses anything. The
 * text is separate from the parser, so a change to an option, its range or an exit status there
 * has to be repeated here by hand.
 */
#include "standings/standings_usage.h"

namespace tallix {

namespace {

// Keep man/tallix-standings.1.in's OPTIONS in step: a test compares them.
constexpr HelpEntry OPTIONS[] = {
    {"bulletin", "the caller bulletin: an 80-column .ANS screen, 23 rows a page"},
    {"picture", "an SVG of the board's uploads and downloads per day"},
    {"caller NAME", "an SVG of one caller's file and byte ratios over time"},
    {"--utf8", "bulletin: the same screen in UTF-8 instead of the PC character set"},
    {"--ascii", "bulletin: plain ASCII without colours, for boards without ANSI"},
    {"--top N", "bulletin: rows of top uploaders (1 to 10, default 8)"},
    {"--hide-names", "bulletin: callers over their ratio shown by level, not by name"},
    {"--since DATE", "only sessions on or after DATE (YYYY-MM-DD)"},
    {"--days N", "only sessions of the last N days, today included"},
    {"--today DATE", "the day --days counts back from (default: the system's date)"},
    {"-o FILE", "write to FILE instead of standard output"},
    {"--help", "this text"},
    {"--version", "the version (only as the lone argument)"},
};

// Filled by position, so the entries must stay in the order of ProgramInfo's members. PERIOD in
// the usage lines is shorthand that the description below them spells out, and the three exit
// statuses match those returned by run and usage_error.
constexpr ProgramInfo INFO = {
    "tallix-standings",
    "tallix-standings bulletin [--utf8 | --ascii] [--top N] [--hide-names] [PERIOD] [-o FILE] "
    "RECORDS\n"
    "       tallix-standings picture [PERIOD] [-o FILE] RECORDS\n"
    "       tallix-standings caller NAME [PERIOD] [-o FILE] RECORDS\n"
    "       tallix-standings --help | --version",
    "Ratio standings of a board from the session records the TALLIX door appends\n"
    "(RECORD=<file> or TALLIX_RECORD): a caller bulletin and pictures for the sysop.\n"
    "RECORDS is the records file, or - for standard input. PERIOD is --since DATE\n"
    "and/or --days N.",
    OPTIONS,
    {},
    "Lines that are torn or are no session record are skipped; their number is said on\n"
    "standard error. Exit status: 0 done, 1 the records or the output could not be\n"
    "used, 2 a bad command line. See tallix-standings(1).",
};

}  // namespace

// The reference is to a constant with static storage, so callers may keep it for the life of the
// program.
const ProgramInfo& standings_program_info() { return INFO; }

}  // namespace tallix

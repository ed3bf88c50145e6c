/*
 * Builds the program's help as constant data: one table of command words, one of environment
 * variables, and a record that joins both with the usage lines, a summary and closing notes.
 * Callers get at all of it through a single accessor, since the tables and the record are local to
 * this source. Nothing here parses a word or reads a variable, so editing a row changes the help
 * alone, and the code that acts on the word has to be changed with it.
 */
#include "door/usage.h"

namespace tallix {

namespace {

// The words of the command tail after the settings file, and the environment. Keep
// man/tallix.1.in's OPTIONS and ENVIRONMENT in step: a test compares them.
constexpr HelpEntry OPTIONS[] = {
    {"LOCAL", "a local session for the sysop; nothing is written back"},
    {"FD", "the caller is on standard input/output, not a COM port"},
    {"/<digit>", "the IRQ of the COM port (accepted, no effect on Linux)"},
    {"%IRQ%", "the IRQ from the environment variable IRQ"},
    {"UTF8, UTF-8", "the caller's terminal uses UTF-8 instead of CP437"},
    {"CHARSET=AUTO", "UTF-8 or CP437, as the caller's terminal shows in the ANSI probe"},
    {"NODE=<n>", "the value of %NODE% in the drop-file path"},
    {"DROP=<path>", "the drop file, instead of line 1 of the settings file"},
    {"RECORD=<path>", "append a session record (a JSON line) to this file"},
    {"--check", "a dry run (first argument): a report, nothing written"},
    {"--help", "this text (only as the lone argument)"},
    {"--version", "the version (only as the lone argument)"},
};

// The default in the TALLIX_COM<n> row counts from zero: port 1 is /dev/ttyS0, port 2 is
// /dev/ttyS1. NODE and TALLIX_RECORD yield to the tail's NODE= and RECORD=, so keep those rows in
// agreement with the table above.
constexpr HelpEntry ENVIRONMENT[] = {
    {"TALLIX_CONSOLE", "the sysop's console: a tty device, or - for standard I/O"},
    {"TALLIX_COM<n>", "the device of COM port n (default /dev/ttyS<n-1>)"},
    {"TALLIX_DRIVE_<X>", "the directory that drive X: stands for in file names"},
    {"TALLIX_RUN_DIR", "the directory of the console sockets (see tallix-console)"},
    {"TALLIX_CHARSET", "UTF-8, auto or CP437 (the default): the caller's character set"},
    {"TALLIX_RECORD", "the session-record file when the tail has no RECORD= word"},
    {"PCBDRIVE, PCBDIR", "replace %PCBDRIVE% and %PCBDIR% in the drop-file path"},
    {"NODE", "the value of %NODE% when the tail has no NODE= word"},
    {"PCBDAT", "the path of PCBOARD.DAT"},
    {"IRQ", "the IRQ given by %IRQ%"},
    {"SHELL", "the sysop's shell (F5); default /bin/sh"},
    {"TALLIX_SYSLOG_SOCKET", "the system log's socket for errors; default /dev/log"},
};

// Filled by position, so the order of the values matters. Adjacent literals join into one string,
// and each line break is an explicit \n. The promise of exit status 0 rests on door_main, which
// returns 0 after a trapped error too.
constexpr ProgramInfo INFO = {
    "tallix",
    "tallix <settings file> [LOCAL] [FD] [/<digit>] [%IRQ%]\n"
    "                     [UTF8 | CHARSET=AUTO] [NODE=<n>] [DROP=<path>]\n"
    "                     [RECORD=<path>]\n"
    "       tallix --check <settings file> [<the words above>]\n"
    "       tallix --help | --version",
    "The upload/download ratio door: the BBS starts it for one caller with the path\n"
    "of its settings file (TALLIX.CFG). It reads the caller from the drop file,\n"
    "checks the ratios against TALLIX.REQ, shows the verdict and writes the changed\n"
    "values back.",
    OPTIONS,
    ENVIRONMENT,
    "Other %NAME% markers in the drop-file path take the environment variable NAME.\n"
    "The exit status of a session is always 0; failures are appended to VESTRY.ERR\n"
    "and sent to the system log. --check exits 0 when a session would run, else 1\n"
    "with the first error. See tallix(1), ERRORS.",
};

}  // namespace

// The reference stays valid for the whole run, because INFO is a namespace-scope constant.
const ProgramInfo& tallix_program_info() { return INFO; }

}  // namespace tallix

// The dry run: a session's steps through the door's own functions (the command tail, the
// settings reader, the drop-file readers, TALLIX.REQ, the ratio evaluation, the screen),
// reported instead of shown. Files are only read; whether the session could write its log,
// VESTRY.ERR and the drop file is told from their permissions, without opening them to write.
#include "door/check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <vector>

#include "config/settings.h"
#include "door/door.h"
#include "dropfile/getsys.h"
#include "output/display.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/console_socket.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/link.h"
#include "platform/serial_device.h"
#include "platform/text.h"
#include "term/charset.h"
#include "vestry/command_tail.h"
#include "vestry/frame.h"
#include "vestry/vestry.h"

namespace tallix {

namespace {

// The first error a session would meet, in the words of the error trap.
struct CheckFailed {
  std::string text;
};

// Builds the report text from the error's code, step and detail and leaves the dry run by
// exception. It never returns, so a caller needs no return after it.
[[noreturn]] void fail(const DoorError& e) {
  throw CheckFailed{error_report(e.code, e.step, e.detail)};
}

// Runs a step of the session; its DoorError is the dry run's failure.
template <class F>
decltype(auto) session_step(F&& fn) {
  // Only a DoorError is translated here. A CheckFailed thrown inside fn passes through unchanged,
  // which the drop-file step in check() relies on.
  try {
    return fn();
  } catch (const DoorError& e) {
    fail(e);
  }
}

// Fills the label and its colon to 19 columns, with at least one space after a longer label:
// "Level:" (6) becomes 19 wide, while a label of 20 characters makes a head of 21 and is filled to
// 22.
void say(std::string& out, const std::string& label, const std::string& value) {
  std::string head = label + ":";
  head.resize(std::max<size_t>(head.size() + 1, 19), ' ');
  out += head;
  out += value;
  out += '\n';
}

// Gives "." when getcwd fails, so that a report line can still be made.
std::string working_directory() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) != nullptr ? std::string(buf) : std::string(".");
}

// Works on the text alone: "LOG.TXT" gives ".", "/LOG.TXT" gives "/" and "/bbs/LOG.TXT" gives
// "/bbs".
std::string parent_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A name as the door's resolver finds it, made absolute.
std::string where(const std::string& dos_name) {
  // A name that cannot be resolved is shown as it was given. This text is for the report only;
  // write_problem is what turns the same failure into an error.
  std::string path = dos_name;
  try {
    path = resolve_path(dos_name);
  } catch (const DoorError&) {
  }
  if (!path.empty() && path.front() != '/') path = working_directory() + "/" + path;
  return path;
}

// AT_EACCESS asks with the effective user and group, by which an open would be judged, not the
// real ones. After false, errno holds the reason and must be read before the next system call.
bool accessible(const std::string& path, int mode) {
  return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

// The error a writer of the door would meet on `dos_name` in step `at`, told without opening
// it for writing; none when the file could be written (or, with `create`, made).
std::optional<DoorError> write_problem(const std::string& dos_name, int16_t at, bool create) {
  std::string path;
  try {
    path = resolve_path(dos_name);
  } catch (const DoorError& e) {
    // Code and detail are kept, but the step becomes `at`, so that the report names the step of
    // the writer being checked.
    return DoorError(e.code, at, e.detail);
  }
  // err is taken by value because the accessible call inside may overwrite errno. ENOENT alone
  // does not tell a missing file from a missing directory, so the parent is looked up to choose
  // the right error code.
  const auto refused = [&](int err) {
    const bool dir_missing = err == ENOENT && !accessible(parent_of(path), F_OK);
    return DoorError(error_code_from_errno(err, dir_missing), at,
                     "cannot open " + path + ": " + std::strerror(err));
  };
  struct stat st {};
  // lstat looks at the link itself. With stat, a link would pass as the file it points to, and a
  // dangling one would look like a missing file that could be made.
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode))
      return DoorError(ERR_PATH_FILE_ACCESS, at, "a symbolic link, never written through: " + path);
    if (S_ISDIR(st.st_mode))
      return DoorError(ERR_PATH_FILE_ACCESS, at, "a directory, not a file: " + path);
    if (!accessible(path, W_OK)) return refused(errno);
    return std::nullopt;
  }
  // A missing file is a problem only when the writer would not make it; any other lstat error is
  // one in either case.
  if (errno != ENOENT || !create) return refused(errno);
  // Making a file takes write and search permission on its directory. If the directory is missing
  // too, errno is ENOENT again and refused reports the directory.
  if (!accessible(parent_of(path), W_OK | X_OK)) return refused(errno);
  return std::nullopt;
}

std::string writable_text(const std::optional<DoorError>& problem) {
  return problem ? "NOT writable" : "writable";
}

// The directory of the console sockets as a session would find it; a missing one is only
// looked at (a session makes it).
std::string console_dir_text() {
  const std::string dir = console_run_dir();
  struct stat st {};
  if (::lstat(dir.c_str(), &st) == 0)
    return dir + " (" + run_dir_state_text(prepare_run_dir(dir)) + ")";
  // errno is still the one lstat left, so it has to be tested before accessible makes its own
  // system call.
  if (errno == ENOENT && accessible(parent_of(dir), W_OK | X_OK))
    return dir + " (not there yet: a session makes it)";
  return dir + " (" + run_dir_state_text(RunDirState::MISSING) + ")";
}

// The node's console socket as a session of that node would find it.
std::string node_socket_text(int node) {
  // The range is checked first, so that a socket path is built and looked up only for a node
  // number that can have one.
  if (!console_node_valid(node))
    return "none (node " + std::to_string(node) + " has no socket name: nodes 0 to " +
           std::to_string(MAX_CONSOLE_NODE) + " have one)";
  const std::string dir = console_run_dir();
  const std::string path = node_socket_path(dir, node);
  if (ConsoleSocket::node_held(dir, node))
    return path + " (held by another door of node " + std::to_string(node) +
           ": this session would offer none; each node's drop file must name its own node)";
  return path + " (free)";
}

// The caller's screen as the door draws it (for an ANSI terminal), as UTF-8 lines.
std::vector<std::string> caller_screen(const DoorConfig& config, const CallerRecord& caller,
                                       const RequirementRecord& req, RatioEvaluation& eval,
                                       const std::string& bbs_name) {
  RealClock clock;
  HeadlessConsole console;
  std::unique_ptr<Link> link = make_system_link();  // never opened: nothing is sent
  Output out(clock, console, *link);
  // The three fields below are set on the copy in `out`; the record check() goes on reporting from
  // keeps its own values.
  out.caller = caller;
  out.caller.local_mode = 1;
  out.caller.screen_display = -1;
  out.caller.ansi_detected = -1;
  // Rows 1 to 23 are also the ones read back below; a change to the window needs the same change
  // in that loop.
  console.screen().set_window(1, 23);
  DoorScreen scr;
  // Both calls get the caller's own eval and not a copy, so whatever they change in it shows in
  // the ratio and verdict lines reported afterwards.
  show_result(out, scr, config, out.caller, req, eval, bbs_name);
  apply_download_limit(out, scr, req, eval, config, out.caller);
  std::vector<std::string> rows;
  // Empty rows at the bottom are dropped after the loop, but those between texts stay, so the
  // picture keeps its layout.
  for (int r = 1; r <= 23; ++r)
    rows.push_back(cp437_text_to_utf8(trim_right(console.screen().row_text(r))));
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

// Zero or less means exempt, by the same test status_text uses: 5 gives "5:1", 0 gives "exempt".
std::string ratio_requirement(int32_t required) {
  return required > 0 ? std::to_string(required) + ":1" : "exempt";
}

// The files the write-back of `caller` writes.
std::vector<std::string> write_back_files(const CallerRecord& caller) {
  const std::string& p = caller.drop_file_path;
  // An empty list means nothing is written back. For USERINFO.DAT the file written is the DOOR.SYS
  // beside it, not the file that was read; PCBOARD.SYS and USERS.SYS also involve the users file.
  switch (caller.drop_kind) {
    case USERINFO_DAT:
      return {door_sys_beside_userinfo_dat(p)};
    case PCBOARD_SYS:
      return {p, trim(caller.users_file_path)};
    case USERS_SYS:
      return {p, pcboard_sys_path_beside_users_sys(p), trim(caller.users_file_path)};
    case CHAIN_TXT:
    case GTUSER_BBS:
      return {};
    default:
      return {p};
  }
}

// The caller's line as start-up would open it: told, not opened (opening a COM port
// raises its modem lines).
void check_line(std::string& out, const StartOptions& options, const CallerRecord& caller) {
  // The order of the tests matters: a local session needs no line and FD uses the standard
  // streams, so the COM port counts only when neither applies.
  if (caller.local_mode == 1) {
    say(out, "Caller's line", "none (a local session)");
    return;
  }
  if (options.use_fossil == 1) {
    say(out, "Caller's line", "standard input/output (FD)");
    return;
  }
  // Ports count from 1; a zero or negative number is refused before a device path is made from it.
  if (caller.com_port < 1)
    fail(DoorError(ERR_DEVICE_UNAVAILABLE, STEP_LATE,
                   "no serial port " + std::to_string(caller.com_port)));
  const std::string device = com_device_path(caller.com_port);
  if (!accessible(device, R_OK | W_OK)) {
    // Saved first, because the accessible call in the error below may overwrite errno before
    // strerror reads it.
    const int err = errno;
    fail(
        DoorError(error_code_from_errno(err, err == ENOENT && !accessible(parent_of(device), F_OK)),
                  STEP_LATE, device + ": " + std::strerror(err)));
  }
  say(out, "Caller's line", "COM" + std::to_string(caller.com_port) + ": " + device);
}

// Each finding goes into `out` as soon as it is known, so a failure leaves the report up to the
// failing step. The order follows the data: the settings name the drop file, its kind places the
// door's own lines, and the caller read from it decides the line, the level and the files to
// write.
void check(const std::string& tail, std::string& out) {
  RealClock clock;
  const LocalTime now = clock.now();
  const StartOptions options = parse_start_options(tail, system_env);
  say(out, "Working directory", working_directory());
  say(out, "VESTRY.ERR",
      where("VESTRY.ERR") + " (" +
          (write_problem("VESTRY.ERR", 0, true) ? "NOT writable: errors reach the system log only"
                                                : "writable") +
          ")");
  say(out, "Console sockets", console_dir_text());
  if (options.settings_path.empty())
    throw CheckFailed{
        "No Configuration file has been specified!: the command line names no settings file"};
  say(out, "Settings file", where(options.settings_path));

  const SettingsFile settings =
      session_step([&] { return read_frame_settings(options.settings_path); });
  CallerRecord caller;
  std::string bbs_name = trim(settings.line(2));
  if (options.local) {
    say(out, "Session", "LOCAL: the sysop on the console; no drop file, nothing written back");
    caller.full_name = "SysOp";
    caller.node = 1;
    // This value is what sets local_mode below, so a LOCAL run and a drop file with that speed go
    // through one test.
    caller.connect_speed = "LOCAL";
    bbs_name = "Local";
  } else {
    caller.drop_file_path = drop_file_path_for(settings.line(1), options, system_env);
    say(out, "Drop file",
        where(caller.drop_file_path) +
            (options.drop ? " (from DROP=)" : " (from settings line 1)"));
    // Upper case serves only to recognise the kind; the path itself keeps its case for opening the
    // file.
    const DropFileKind kind = identify_drop_file_kind(to_upper(caller.drop_file_path));
    if (kind == NO_DROP_FILE)
      fail(DoorError(ERR_BAD_FILE_NAME, STEP_LATE, unknown_kind_detail(caller.drop_file_path)));
    say(out, "Kind", drop_file_kind_name(kind));
    // The two exceptions caught inside are not reported as DoorErrors but get a text of their own
    // here, as CheckFailed, which session_step lets through.
    session_step([&] {
      try {
        read_caller(caller, settings, kind,
                    [&](CallerRecord& c, DropFileKind k) { read_drop_file(c, k, now); });
      } catch (const ShortPcboardSys& e) {
        throw CheckFailed{"Error reading PCBOARD.SYS: " + e.path +
                          " is shorter than its record; nothing is written back"};
      } catch (const ProgramExit&) {
        throw CheckFailed{
            "PCBOARD.SYS names no connect speed: the door ends at once, shows "
            "nothing and writes nothing back"};
      }
    });
    say(out, "Node", std::to_string(caller.node));
    say(out, "Console socket", node_socket_text(caller.node));
    say(out, "Caller", caller.full_name);
  }
  // Must be set before check_line, which asks for it first and would otherwise look for a serial
  // port.
  caller.local_mode = caller.connect_speed == "LOCAL" ? 1 : 0;
  if (caller.local_mode == 1 && !options.local)
    say(out, "Session",
        caller.com_port == 0
            ? "local (the drop file names no COM port, or its speed is LOCAL); written back"
            : "local (the drop file's connect speed is LOCAL); written back");
  check_line(out, options, caller);

  DoorConfig config = session_step([&] {
    return read_own_settings(settings, options.settings_path,
                             static_cast<DropFileKind>(caller.drop_kind));
  });
  // Kept because prepare_evaluation may change the level; a difference afterwards is how an expiry
  // is noticed. With 30 read and 10 after it, the report says "10 (expired; the drop file gives
  // 30)".
  const int32_t level_read = caller.security_level;
  RatioEvaluation eval;
  prepare_evaluation(config, caller, eval, now);
  std::string level = std::to_string(caller.security_level);
  if (caller.security_level != level_read)
    level += " (expired; the drop file gives " + std::to_string(level_read) + ")";
  // An excluded level skips the requirement, the screen and the log, but the session record and
  // the write-back are still checked.
  const bool excluded = is_excluded_level(config, caller);
  if (excluded) level += " (excluded by settings line 9: the door shows and logs nothing)";
  say(out, "Level", level);

  if (!excluded) {
    const RequirementRecord req = session_step(
        [&] { return at_step(0, [&] { return find_requirements(caller.security_level); }); });
    std::string applies = "level " + std::to_string(req.level) + ", file ratio " +
                          ratio_requirement(req.required_file_ratio) + ", byte ratio " +
                          ratio_requirement(req.required_byte_ratio) + ", \"" + req.description +
                          "\"";
    // The record found need not be the caller's own level, so the report says when the last record
    // stood in for it.
    if (req.level != caller.security_level)
      applies += " (TALLIX.REQ has no record for level " + std::to_string(caller.security_level) +
                 ": its last record applies)";
    say(out, "Requirement", applies);
    decide_status(req, eval, config);
    // Drawn before the ratio and verdict lines because it works on the same eval, though its rows
    // are added to the report after them.
    const std::vector<std::string> screen = caller_screen(config, caller, req, eval, bbs_name);
    say(out, "File ratio",
        format_ratio(eval.file_ratio) + ":1 (" + format_thousands(caller.downloads) + " down, " +
            format_thousands(eval.effective_uploads) + " up with free credits)");
    say(out, "Byte ratio",
        format_ratio(eval.byte_ratio) + ":1 (" + format_thousands(caller.download_bytes) +
            " bytes down, " + format_thousands(eval.effective_upload_bytes) +
            " up with free credits)");
    say(out, "Verdict", status_text(config, req, eval));
    out += "The caller's screen:\n";
    for (const std::string& row : screen) out += "    " + row + '\n';

    std::string log = config.log_file_name;
    // The same choice as in write_activity_log: a path of "LOG" and node 3 give "LOG3".
    if (log == "CALLER") log = caller.caller_log_path + std::to_string(caller.node);
    if (log.empty())
      fail(DoorError(ERR_BAD_FILE_NAME, 0, "line 6 of the settings file names no log"));
    // With create set, a log that does not exist yet passes if its directory allows making it.
    const std::optional<DoorError> problem = write_problem(log, 0, true);
    say(out, "Log", where(log) + " (" + writable_text(problem) + ")");
    // Comes after the line above, so that the report shows which file the error is about.
    if (problem) fail(*problem);
  }

  // An empty path means no record is kept. One that cannot be written is told but does not fail
  // the check.
  const std::string record = session_record_path_for(options, system_env);
  if (!record.empty()) {
    say(out, "Session record",
        where(record) + " (" +
            (write_problem(record, 0, true) ? "NOT writable: only the record would be lost"
                                            : "writable") +
            ")");
  }

  // Tests the LOCAL option and not local_mode: a local session that came from a drop file is still
  // written back.
  if (options.local) return;
  const std::vector<std::string> files = write_back_files(caller);
  if (files.empty()) say(out, "Write-back", "none (this kind takes nothing back)");
  // For USERINFO.DAT the step in the error must be that of DOOR.SYS, the file really written.
  const DropFileKind written =
      caller.drop_kind == USERINFO_DAT ? DOOR_SYS : static_cast<DropFileKind>(caller.drop_kind);
  for (const std::string& f : files) {
    // Without create, a missing file is an error here: the write-back expects its files to exist.
    const std::optional<DoorError> problem = write_problem(f, drop_file_step(written), false);
    say(out, "Write-back", where(f) + " (" + writable_text(problem) + ")");
    if (problem) fail(*problem);
  }
}

}  // namespace

// Returns 0 when a session would run and 1 when it would end at an error. In both cases `out` ends
// with a Result line, after everything found until then.
int run_check(const std::string& tail, std::string& out) {
  try {
    check(tail, out);
  } catch (const CheckFailed& f) {
    say(out, "Error", f.text);
    say(out, "Result", "a session would end at this error");
    return 1;
  }
  say(out, "Result", "a session would run");
  return 0;
}

}  // namespace tallix

// The door meets faults at each system call of its write-back, and is killed at the worst
// moments of a replace, through strace's fault injection (`-e inject`, Debian's strace):
// every file is left as it was or as a clean run leaves it, VESTRY.ERR names every failure,
// and nothing a killed replace left behind stays for good. Also: a part-way failure of
// the PCBoard write-back, and a drop file planted as another user's link.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/data/remote/remote_node.h"
#include "tests/support/log_sink.h"
#include "tests/support/pty.h"
#include "tests/support/sample_node.h"
#include "tests/support/spawn.h"
#include "tests/support/tempdir.h"

namespace tallix::test {
namespace {

namespace fs = std::filesystem;
using namespace remote;

constexpr uid_t BBS_UID = 4242;    // another account on the machine
constexpr uid_t DOOR_UID = 65534;  // nobody: a door that does not run as root

// Every file of a directory by name: its bytes, or "-> target" for a link.
using Snapshot = std::map<std::string, std::string>;

Snapshot snapshot(const std::string& dir) {
  Snapshot out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename();
    out[name] = e.is_symlink() ? "-> " + fs::read_symlink(e.path()).string() : read_file(e.path());
  }
  return out;
}

void restore(const Snapshot& files, const std::string& dir) {
  for (const auto& [name, bytes] : files)
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
}

// Where strace is, looked up in PATH once: children are started from several threads at
// once, and a child must not search (and allocate) between its fork and its exec.
const std::string& strace_program() {
  static const std::string path = [] {
    const char* env = std::getenv("PATH");
    std::istringstream dirs(env != nullptr ? env : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
      if (!dir.empty() && ::access((dir + "/strace").c_str(), X_OK) == 0) return dir + "/strace";
    return std::string("strace");
  }();
  return path;
}

// Why strace cannot trace the door here; "" when it can.
const std::string& strace_unusable() {
  static const std::string why = [] {
    ChildResult r =
        wait_child(spawn({strace_program(), "-qq", "-e", "trace=none", "true"}, {}), 10000);
    if (r.exit_code == 0) return std::string();
    if (r.exit_code == 127) return std::string("strace is not installed (Debian package strace)");
    return "strace cannot trace here (ptrace not permitted?), exit " + std::to_string(r.exit_code);
  }();
  return why;
}

// The environment of a door run: a console-socket directory of its own that the door makes
// (so that neither doors of other tests nor an earlier run change what this one does) and
// a system log that takes nothing.
// A sanitizer build's leak check cannot run under a tracer, and is left to the other tests.
std::vector<std::string> door_env(const TempDir& side) {
  static std::atomic<int> runs{0};
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {"TALLIX_RUN_DIR=" + side.path() + "/run" + std::to_string(++runs),
          "TALLIX_SYSLOG_SOCKET=" + side.path() + "/no-log.sock",
          "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":detect_leaks=0"};
}

struct Session {
  std::vector<std::string> prefix{};  // strace and its options, before the door's command
  std::vector<std::string> env{};
  int as_uid = -1;
  bool to_the_pause = true;  // the caller waits for the pause and presses a key
};

// A remote caller on the door's standard input/output (FD): meets the probe, presses "x"
// at the pause, and waits for the door (or strace, which ends as the door ended) to end.
ChildResult run_session(const std::string& cwd, const Session& s) {
  PtyPair caller;
  std::vector<std::string> argv = s.prefix;
  for (const std::string& a : {tallix_program(), std::string("TALLIX.CFG"), std::string("FD")})
    argv.push_back(a);
  std::vector<std::string> unset = {"TALLIX_CONSOLE"};
  for (int n = 0; n <= 8; ++n) unset.push_back("TALLIX_COM" + std::to_string(n));
  const pid_t pid = spawn(argv, {.cwd = cwd,
                                 .stdin_fd = caller.slave(),
                                 .stdout_fd = caller.slave(),
                                 .new_session = true,
                                 .controlling_tty = caller.slave(),
                                 .unset_env = unset,
                                 .env = s.env,
                                 .as_uid = s.as_uid});
  if (s.to_the_pause) {
    std::string got = meet_probe(caller, true, 10000);
    EXPECT_NE(got.find("\x1b[6n"), std::string::npos) << "no probe: " << got;
    got = caller.read_until(CONTINUE_PROMPT, 10000);
    EXPECT_NE(got.find(CONTINUE_PROMPT), std::string::npos) << "no pause: " << got;
    caller.write("x");
  }
  return wait_child(pid, 30000);
}

// strace with its output in `trace`, then `options`.
std::vector<std::string> strace(const std::string& trace, const std::vector<std::string>& options) {
  std::vector<std::string> out = {strace_program(), "-qq", "-o", trace};
  out.insert(out.end(), options.begin(), options.end());
  return out;
}

// The system calls of the write-back in a trace of a whole run: those after the caller's
// key was read, each as its name and its number among the calls of that name in the run
// (what strace's when= counts). The caller's line, the wait and the signal mask are the
// session's, not the write-back's, and the order of their calls depends on timing.
struct Call {
  std::string name;
  int number;
  std::string text;  // the line of the trace, for a failure's message
};

std::vector<Call> write_back_calls(const std::string& trace) {
  static const std::vector<std::string> not_the_write_back = {
      // the caller's line, the wait, the signal mask, the process
      "read", "write", "poll", "ppoll", "rt_sigprocmask", "rt_sigaction", "ioctl", "getpid",
      "geteuid", "exit_group", "clock_nanosleep", "nanosleep", "epoll_wait", "clock_gettime",
      // memory and the signal stack (a sanitizer build's runtime makes these too)
      "mmap", "munmap", "mprotect", "madvise", "mremap", "brk", "sigaltstack", "prctl", "futex",
      "sched_yield", "gettid", "getrandom", "pipe", "pipe2"};
  std::vector<Call> out;
  std::map<std::string, int> seen;
  bool after_key = false;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    const size_t paren = line.find('(');
    if (paren == std::string::npos || line.rfind("+++", 0) == 0 || line.rfind("---", 0) == 0)
      continue;
    const std::string name = line.substr(0, paren);
    const int number = ++seen[name];
    if (!after_key) {
      after_key = line.rfind("read(0, \"x\"", 0) == 0;
      continue;
    }
    if (std::find(not_the_write_back.begin(), not_the_write_back.end(), name) !=
        not_the_write_back.end())
      continue;
    out.push_back({name, number, line.substr(0, 120)});
  }
  return out;
}

std::string trace_of(const std::string& path) {
  return fs::exists(path) ? read_file(path) : std::string();
}

// --- A fault at each system call of the write-back ---

struct Kind {
  const char* name;
  const char* folder;
  bool pcboard;  // the sample node is made remote
};

struct Fault {
  const char* name;  // as strace names it
  int code;          // the trap's code for it
};

struct FaultCase {
  Kind kind;
  Fault fault;
};

void make_node(const Kind& kind, const std::string& dir) {
  copy_sample(kind.folder, dir);
  if (!kind.pcboard) return;
  std::string sys = read_file(dir + "/PCBOARD.SYS");
  sys.replace(PCB_CONNECT_SPEED, 5, "9600 ");
  sys[PCB_COM_PORT] = '1';
  std::ofstream(dir + "/PCBOARD.SYS", std::ios::binary) << sys;
}

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.kind.name << " " << c.fault.name; }

class FaultAtEachCall : public ::testing::TestWithParam<FaultCase> {};

// What one run with a fault left.
struct Outcome {
  ChildResult result;
  std::string trace;
  Snapshot files;
};

// Runs that meet their fault at once, on copies of the node of their own.
constexpr size_t RUNS_AT_ONCE = 4;

TEST_P(FaultAtEachCall, EveryFileIsOldOrNewAndVestryErrNamesTheFailure) {
  if (!strace_unusable().empty()) GTEST_SKIP() << strace_unusable();
  const FaultCase& c = GetParam();
  TempDir scratch;
  const std::string first = scratch.mkdir("node");
  make_node(c.kind, first);
  const Snapshot before = snapshot(first);

  // A clean run: what the write-back does, and what it leaves.
  const std::string clean_trace = scratch.file("clean.trace");
  ChildResult r = run_session(first, {.prefix = strace(clean_trace, {}), .env = door_env(scratch)});
  ASSERT_EQ(r.exit_code, 0);
  const Snapshot clean = snapshot(first);
  ASSERT_EQ(clean.count("VESTRY.ERR"), 0u) << clean.at("VESTRY.ERR");
  const std::vector<Call> calls = write_back_calls(trace_of(clean_trace));
  ASSERT_GE(calls.size(), 8u) << "no write-back found in the trace:\n" << trace_of(clean_trace);
  std::vector<std::string> written;  // the files the write-back changes
  for (const auto& [name, bytes] : clean)
    if (!before.count(name) || before.at(name) != bytes) written.push_back(name);
  ASSERT_FALSE(written.empty());
  // What a clean run leaves holds the time of day: a clean run after each batch of runs
  // with a fault gives what a clean run in their minute would have left.
  std::vector<Snapshot> references = {clean};
  auto take_reference = [&] {
    TempDir again;
    restore(before, again.path());
    EXPECT_EQ(run_session(again.path(), {.env = door_env(scratch)}).exit_code, 0);
    references.push_back(snapshot(again.path()));
  };
  auto run_with_fault = [&](const Call& call) {
    SCOPED_TRACE(call.name + " #" + std::to_string(call.number) + ": " + call.text);
    TempDir run;
    restore(before, run.path());
    const std::string trace = run.path() + ".trace";
    Outcome o;
    o.result = run_session(
        run.path(), {.prefix = strace(trace, {"-e", "trace=" + call.name + ",read", "-e",
                                              "inject=" + call.name + ":error=" + c.fault.name +
                                                  ":when=" + std::to_string(call.number)}),
                     .env = door_env(scratch)});
    o.trace = trace_of(trace);
    fs::remove(trace);
    o.files = snapshot(run.path());
    return o;
  };

  const std::regex logged(std::string("Vestry: ERROR #  ") + std::to_string(c.fault.code) +
                          "  in Line \\d+ +ON \\d\\d-\\d\\d-\\d{4} AT \\d\\d:\\d\\d:\\d\\d\r\n");
  int reported = 0;
  for (size_t start = 0; start < calls.size(); start += RUNS_AT_ONCE) {
    const size_t end = std::min(calls.size(), start + RUNS_AT_ONCE);
    // A batch and its reference that did not all run within one minute of the clock are
    // run again: the time accounting of a run that crossed the minute counts one more
    // minute than a run of the same minute that did not.
    std::vector<Outcome> outcomes;
    for (int attempt = 0; attempt < 3; ++attempt) {
      const std::time_t first_minute = std::time(nullptr) / 60;
      std::vector<std::future<Outcome>> batch;
      for (size_t k = start; k < end; ++k)
        batch.push_back(std::async(std::launch::async, run_with_fault, std::cref(calls[k])));
      outcomes.clear();
      for (auto& f : batch) outcomes.push_back(f.get());
      take_reference();
      if (std::time(nullptr) / 60 == first_minute) break;
    }

    for (size_t k = start; k < end; ++k) {
      const Call& call = calls[k];
      Outcome& o = outcomes[k - start];
      SCOPED_TRACE(call.name + " #" + std::to_string(call.number) + ": " + call.text);
      EXPECT_EQ(o.result.exit_code, 0);
      EXPECT_EQ(o.result.signal, 0);
      // The fault met the write-back: after the key, at a call of that name.
      const size_t key = o.trace.find("read(0, \"x\"");
      const size_t hit = o.trace.find("(INJECTED)");
      EXPECT_TRUE(key != std::string::npos && hit != std::string::npos && hit > key &&
                  o.trace.rfind("\n" + call.name + "(", hit) > key)
          << "the fault did not land in the write-back:\n"
          << o.trace;

      const std::string err = o.files.count("VESTRY.ERR") ? o.files["VESTRY.ERR"] : "";
      o.files.erase("VESTRY.ERR");
      std::vector<std::string> names, expected_names;
      for (const auto& [name, bytes] : o.files) names.push_back(name);
      for (const auto& [name, bytes] : clean) expected_names.push_back(name);
      EXPECT_EQ(names, expected_names) << "a file was left behind or taken away";
      bool left_old = false;
      for (const std::string& name : written) {
        if (!o.files.count(name)) continue;
        if (before.count(name) && o.files[name] == before.at(name)) {
          left_old = true;
          continue;
        }
        EXPECT_TRUE(std::any_of(references.begin(), references.end(),
                                [&](const Snapshot& ref) { return ref.at(name) == o.files[name]; }))
            << name << " is neither old nor new";
      }
      if (!err.empty()) {
        ++reported;
        EXPECT_TRUE(std::regex_match(err, logged)) << err;
      } else {
        EXPECT_FALSE(left_old) << "a file was left unwritten and VESTRY.ERR says nothing";
      }
    }
  }
  RecordProperty("runs", static_cast<int>(calls.size()));
  RecordProperty("reported", reported);
  // Most calls of the write-back cannot fail unnoticed.
  EXPECT_GT(reported, 0);
}

constexpr Kind DOOR_SYS_NODE{"DoorSys", "doorsys", false};
constexpr Kind USERS_SYS_NODE{"UsersSys", "pcboard", true};
constexpr Fault EIO_FAULT{"EIO", 57};
constexpr Fault ENOSPC_FAULT{"ENOSPC", 61};

INSTANTIATE_TEST_SUITE_P(LineAndRecordFiles, FaultAtEachCall,
                         ::testing::Values(FaultCase{DOOR_SYS_NODE, EIO_FAULT},
                                           FaultCase{DOOR_SYS_NODE, ENOSPC_FAULT},
                                           FaultCase{USERS_SYS_NODE, EIO_FAULT},
                                           FaultCase{USERS_SYS_NODE, ENOSPC_FAULT}),
                         [](const auto& param_info) {
                           return std::string(param_info.param.kind.name) +
                                  param_info.param.fault.name;
                         });

// --- Killed at the worst moment ---

// The first call of `name` in the write-back of a clean run traced to `trace`.
int first_in_write_back(const std::string& trace, const std::string& name) {
  for (const Call& call : write_back_calls(trace_of(trace)))
    if (call.name == name) return call.number;
  return -1;
}

void age(const std::string& path, int seconds) {
  const timespec times[2] = {{::time(nullptr) - seconds, 0}, {::time(nullptr) - seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::vector<std::string> temporaries_in(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind(".DOOR.SYS.tmp", 0) == 0) out.push_back(e.path());
  return out;
}

TEST(KilledReplace, ATemporaryLeftByAKilledReplaceIsTakenAwayLater) {
  if (!strace_unusable().empty()) GTEST_SKIP() << strace_unusable();
  for (const char* at : {"fsync", "rename"}) {
    SCOPED_TRACE(std::string("killed at the temporary's ") + at);
    TempDir scratch;
    const std::string clean = scratch.mkdir("clean");
    copy_sample("doorsys", clean);
    const Snapshot before = snapshot(clean);
    ASSERT_EQ(run_session(clean, {.prefix = strace(scratch.file("clean.trace"), {}),
                                  .env = door_env(scratch)})
                  .exit_code,
              0);
    const int number = first_in_write_back(scratch.file("clean.trace"), at);
    ASSERT_GT(number, 0);

    const std::string node = scratch.mkdir("node");
    restore(before, node);
    const ChildResult killed = run_session(
        node, {.prefix = strace(scratch.file("kill.trace"),
                                {"-e", "inject=" + std::string(at) +
                                           ":signal=KILL:when=" + std::to_string(number)}),
               .env = door_env(scratch)});
    EXPECT_NE(killed.exit_code, 0) << "the door was not killed";
    EXPECT_EQ(read_file(node + "/DOOR.SYS"), before.at("DOOR.SYS"));
    const std::vector<std::string> left = temporaries_in(node);
    ASSERT_EQ(left.size(), 1u) << "the kill left no temporary: nothing to clean up";

    // A temporary of a process that is gone, untouched for ten minutes and more, goes with
    // the next replace of the file; one just left stays a while (it may be a door's on
    // another machine, in the middle of its write).
    ASSERT_EQ(run_session(node, {.env = door_env(scratch)}).exit_code, 0);
    EXPECT_EQ(temporaries_in(node), left) << "a fresh temporary was taken away";
    age(left[0], 3600);
    ASSERT_EQ(run_session(node, {.env = door_env(scratch)}).exit_code, 0);
    EXPECT_TRUE(temporaries_in(node).empty()) << "the killed replace's temporary stayed";
    EXPECT_FALSE(fs::exists(node + "/VESTRY.ERR"));
  }
}

TEST(KilledReplace, AKillBeforeTheTruncateOfAnInPlaceWriteLeavesNoOldLines) {
  // The door's user may write DOOR.SYS but not its directory: it is written in place. The
  // old file is longer than the new one.
  if (!strace_unusable().empty()) GTEST_SKIP() << strace_unusable();
  if (::geteuid() != 0) GTEST_SKIP() << "the door's own account can only be set up as root";
  TempDir scratch;
  ASSERT_EQ(::chmod(scratch.path().c_str(), 0777), 0);  // the door makes its run directory here
  std::string old_drop = sample_file("doorsys", "DOOR.SYS");
  for (int i = 1; i <= 8; ++i)
    old_drop += "LINE " + std::to_string(52 + i) + " OF THE OLD FILE\r\n";
  struct Node {
    std::string cwd, drop;
  };
  auto make = [&](const std::string& name) {
    const Node n{scratch.mkdir(name + "/node"), scratch.mkdir(name + "/bbs") + "/DOOR.SYS"};
    copy_sample("doorsys", n.cwd);
    fs::remove(n.cwd + "/DOOR.SYS");
    std::ofstream(n.drop, std::ios::binary) << old_drop;
    set_drop_file(n.cwd, n.drop);
    for (const std::string& p : {n.cwd, n.drop})
      EXPECT_EQ(::chown(p.c_str(), DOOR_UID, DOOR_UID), 0);
    EXPECT_EQ(::chmod(scratch.file(name).c_str(), 0755), 0);
    EXPECT_EQ(::chmod(fs::path(n.drop).parent_path().c_str(), 0755), 0);
    return n;
  };
  const std::vector<std::string> env = door_env(scratch);
  const Node clean = make("clean");
  const std::string trace = scratch.file("clean.trace");
  ASSERT_EQ(run_session(clean.cwd, {.prefix = strace(trace, {}), .env = env, .as_uid = DOOR_UID})
                .exit_code,
            0);
  const std::string fresh = read_file(clean.drop);
  ASSERT_LT(fresh.size(), old_drop.size());
  ASSERT_EQ(fresh.find("OF THE OLD FILE"), std::string::npos);
  const int number = first_in_write_back(trace, "ftruncate");
  ASSERT_GT(number, 0) << "not written in place:\n" << trace_of(trace);

  const Node node = make("killed");
  const ChildResult killed = run_session(
      node.cwd,
      {.prefix = strace(scratch.file("kill.trace"),
                        {"-e", "inject=ftruncate:signal=KILL:when=" + std::to_string(number)}),
       .env = env,
       .as_uid = DOOR_UID});
  EXPECT_NE(killed.exit_code, 0) << "the door was not killed";
  // The new lines, then end-of-file marks up to the old length: a reader stops at the
  // first, and none of the old lines is read as a line of the new file.
  const std::string got = read_file(node.drop);
  EXPECT_EQ(got, fresh + std::string(old_drop.size() - fresh.size(), '\x1a'));
  EXPECT_EQ(got.find("OF THE OLD FILE"), std::string::npos);
}

// --- What a failure part-way through the write-back leaves ---

// The time a file was last written, in seconds.
time_t written_at(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mtime;
}

TEST(PartWayWriteBack, AFailureLeavesTheRecordsBeforeItWrittenAndTheRestAsTheyWere) {
  // The write-back of a USERS.SYS node: the caller's users-file record, then PCBOARD.SYS,
  // then USERS.SYS. One of them is the BBS's own and the door may not write it. Every file
  // is dated an hour back first, so that a write shows even where it changes no byte.
  if (::geteuid() != 0) GTEST_SKIP() << "the door's own account can only be set up as root";
  const std::vector<std::string> order = {"USERS", "PCBOARD.SYS", "USERS.SYS"};
  for (size_t refused = 0; refused < order.size(); ++refused) {
    SCOPED_TRACE(order[refused] + " refused");
    TempDir scratch;
    ASSERT_EQ(::chmod(scratch.path().c_str(), 0777), 0);
    const std::string node = scratch.mkdir("node");
    make_node(USERS_SYS_NODE, node);
    const Snapshot before = snapshot(node);
    for (const auto& [name, bytes] : before) {
      const std::string path = node + "/" + name;
      ASSERT_EQ(::chown(path.c_str(), name == order[refused] ? 0 : DOOR_UID,
                        name == order[refused] ? 0 : DOOR_UID),
                0);
      ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
      age(path, 3600);
    }
    ASSERT_EQ(::chown(node.c_str(), DOOR_UID, DOOR_UID), 0);
    const time_t aged = written_at(node + "/USERS");
    const ChildResult r = run_session(node, {.env = door_env(scratch), .as_uid = DOOR_UID});
    EXPECT_EQ(r.exit_code, 0);
    const Snapshot after = snapshot(node);
    for (size_t k = 0; k < order.size(); ++k) {
      SCOPED_TRACE(order[k]);
      const std::string path = node + "/" + order[k];
      EXPECT_EQ(written_at(path) != aged, k < refused) << "written out of order";
      if (k >= refused) {
        EXPECT_EQ(after.at(order[k]), before.at(order[k]));
      }
    }
    if (refused > 1) {
      EXPECT_NE(after.at("PCBOARD.SYS"), before.at("PCBOARD.SYS")) << "PCBOARD.SYS not written";
    }
    ASSERT_TRUE(after.count("VESTRY.ERR"));
    EXPECT_EQ(after.at("VESTRY.ERR").rfind("Vestry: ERROR #  70  in Line 51  ON ", 0), 0u)
        << after.at("VESTRY.ERR");
  }
}

// --- A file system whose locks fail ---

TEST(NoLocks, TheDoorWritesEverythingAndSaysSoOnceInTheSystemLog) {
  // Every lock from the log's on answers ENOLCK, as on a directory mounted with nolock: the
  // log line, the users-file record, PCBOARD.SYS and USERS.SYS are all written, and one
  // line in the system log names the first file and its file system.
  if (!strace_unusable().empty()) GTEST_SKIP() << strace_unusable();
  TempDir scratch;
  const std::string clean = scratch.mkdir("clean");
  make_node(USERS_SYS_NODE, clean);
  const Snapshot before = snapshot(clean);
  const std::string trace = scratch.file("clean.trace");
  ASSERT_EQ(run_session(clean, {.prefix = strace(trace, {}), .env = door_env(scratch)}).exit_code,
            0);
  int first_lock = 0, fcntls = 0;
  std::istringstream in(trace_of(trace));
  for (std::string line; std::getline(in, line) && first_lock == 0;)
    if (line.rfind("fcntl(", 0) == 0 && ++fcntls > 0 && line.find("F_SETLK") != std::string::npos)
      first_lock = fcntls;
  ASSERT_GT(first_lock, 0) << "no lock in the trace";

  const std::string node = scratch.mkdir("node");
  restore(before, node);
  LogSink sink;
  std::vector<std::string> env = door_env(scratch);
  for (std::string& e : env)
    if (e.rfind("TALLIX_SYSLOG_SOCKET=", 0) == 0) e = sink.env_entry();
  const ChildResult r = run_session(
      node,
      {.prefix = strace(scratch.file("nolock.trace"),
                        {"-e", "trace=fcntl", "-e",
                         "inject=fcntl:error=ENOLCK:when=" + std::to_string(first_lock) + "+"}),
       .env = env});
  EXPECT_EQ(r.exit_code, 0);
  const Snapshot after = snapshot(node);
  EXPECT_EQ(after.count("VESTRY.ERR"), 0u) << after.at("VESTRY.ERR");
  for (const char* name : {"TALLIX.LOG", "PCBOARD.SYS"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(after.count(name));
    EXPECT_NE(after.at(name), before.count(name) ? before.at(name) : "") << "not written";
  }
  // The log's lock, the users file's, PCBOARD.SYS's and USERS.SYS's were refused.
  const std::string refused = trace_of(scratch.file("nolock.trace"));
  size_t injected = 0;
  for (size_t at = refused.find("(INJECTED)"); at != std::string::npos;
       at = refused.find("(INJECTED)", at + 1))
    ++injected;
  EXPECT_GE(injected, 4u) << refused;
  const std::string said = sink.wait_for("no lock on ", 5000);
  EXPECT_NE(said.find("no lock on " + node + "/TALLIX.LOG: the file system ("), std::string::npos)
      << sink.all();
  size_t lines = 0;
  for (const auto& m : sink.messages()) lines += m.find("no lock on ") != std::string::npos;
  EXPECT_EQ(lines, 1u) << sink.all();
}

// --- A drop file planted as another user's link ---

TEST(PlantedLink, TheDoorReadsNoDropFileThroughAnotherUsersLink) {
  // A world-writable (sticky) node directory of a door that runs as root: another user
  // replaces DOOR.SYS with a link to a file that only root may read.
  if (::geteuid() != 0) GTEST_SKIP() << "another user can only be made as root";
  TempDir scratch;
  ASSERT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
  const std::string node = scratch.mkdir("node");
  copy_sample("doorsys", node);
  ASSERT_EQ(::chmod(node.c_str(), 01777), 0);
  const std::string secret = scratch.mkdir("private") + "/SECRET";
  std::ofstream(secret, std::ios::binary)
      << with_line(sample_file("doorsys", "DOOR.SYS"), 10, "ROOTS OWN SECRET");
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  fs::remove(node + "/DOOR.SYS");
  const pid_t planter = fork_child({.as_uid = static_cast<int>(BBS_UID)}, [&] {
    return ::symlink(secret.c_str(), (node + "/DOOR.SYS").c_str()) == 0 ? 0 : 1;
  });
  ASSERT_EQ(wait_child(planter, 5000).exit_code, 0);

  const ChildResult r = run_session(node, {.env = door_env(scratch), .to_the_pause = false});
  EXPECT_EQ(r.exit_code, 0);
  const std::string log = fs::exists(node + "/TALLIX.LOG") ? read_file(node + "/TALLIX.LOG") : "";
  EXPECT_EQ(log.find("SECRET"), std::string::npos) << "the secret reached the log: " << log;
  const std::string err = fs::exists(node + "/VESTRY.ERR") ? read_file(node + "/VESTRY.ERR") : "";
  EXPECT_EQ(err.rfind("Vestry: ERROR #  75 ", 0), 0u) << err;
  EXPECT_TRUE(fs::is_symlink(node + "/DOOR.SYS"));
}

}  // namespace
}  // namespace tallix::test

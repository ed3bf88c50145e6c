// The built door started the ways Linux BBSes start a door: Synchronet's native stdio door
// (the caller's pseudo-terminal as standard input, output, error and controlling
// terminal, the native door's environment: SBBSNODE and SBBSNNUM, no PCBoard variables;
// SIGHUP, SIGTERM 5 s later, SIGKILL 5 s after that on a hang-up), ENiGMA½'s stdio door
// (node-pty: TERM=xterm, the door's own working directory, the node's drop file), WWIV's
// chain (/bin/bash -c on the caller's pty from the BBS root, the drop files in lower case
// in the instance's temp folder), a socket on standard input/output (a socket pair, and a
// loopback TCP connection as a bridge gives it), a serial line (a pseudo-terminal standing
// in for the COM device) and a plain local run. The per-node forms are the door entries
// that work on those boards: Synchronet's DROP=%f (52-line DOOR.SYS), NODE=%#,
// %SBBSNODE%DOOR.SYS and node%SBBSNNUM% (also with the 31-line DOOR.SYS); ENiGMA½'s
// {dropFilePath} and {node}; WWIV's %WWIV_INSTANCE% in line 1 and DROP= with the
// chain.txt path; and callers on UTF-8 terminals (where the BBS passes the door's bytes
// unchanged: not under ENiGMA½, which translates CP437 itself). Each checks what the
// caller sees (the screen, the byte figures, no sysop status line), the drop file written
// back and the line given back to the BBS as it was handed over.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <memory>

#include "tests/e2e/bbs_emulation.h"
#include "tests/support/tmux.h"

namespace tallix::test {
namespace {

using namespace bbs;
using remote::CONTINUE_PROMPT;

enum class Mode {
  SYNCHRONET_SBBSNODE,   // line 1: %SBBSNODE%DOOR.SYS
  SYNCHRONET_SBBSNNUM,   // line 1: <sbbs>/node%SBBSNNUM%/DOOR.SYS, the 31-line type
  SYNCHRONET_DROP_WORD,  // args [cfg, FD, DROP=%f], the 52-line type
  SYNCHRONET_NODE_WORD,  // args [cfg, FD, NODE=%#]; line 1: <sbbs>/node%NODE%/DOOR.SYS
  WWIV_DOOR_SYS,         // line 1: <wwiv>/e/%WWIV_INSTANCE%/temp/door.sys
  WWIV_CHAIN_TXT,        // args [cfg, FD, DROP=<wwiv>/e/1/temp/chain.txt]
  ENIGMA_DOOR_SYS,
  ENIGMA_DROP_WORD,  // args [cfg, FD, DROP={dropFilePath}]; line 1 names no file of the node
  ENIGMA_NODE_WORD,  // args [cfg, FD, NODE={node}]; line 1: <enigma>/drop/node%NODE%/DOOR.SYS
  ENIGMA_DORINFO,
  SOCKET_PAIR,
  TCP_LOOPBACK,
  SERIAL
};
enum class Charset { CP437, UTF8 };
enum class Leave { KEY, HANG_UP };

// One BBS installation: the door's folder and a node folder with the drop file.
struct Installation {
  TempDir bbs;
  std::string door_dir;   // the door's working directory
  std::string drop_path;  // the drop file as written by the BBS
  std::string drop_text;
  std::vector<std::string> env;
  std::vector<std::string> words;        // after TALLIX.CFG and FD on the command line
  std::string chain;                     // a WWIV chain's command line, run from the BBS root
  bool written_back = true;              // CHAIN.TXT is only read
  int minutes_line = 19;                 // the line of the minutes left
  std::map<int, std::string> own_forms;  // lines the door writes back in its own form
  size_t lines_back = 0;                 // the lines written back; 0: as many as read
  std::string bytes_downloaded;          // the screen's figure of bytes downloaded
};

// The Synchronet node `node` of a DOOR.SYS type, with the door in xtrn/tallix.
void synchronet(Installation& in, int node, DoorSysType type, const std::string& line1) {
  install_door(in.bbs, "xtrn/tallix", line1);
  in.drop_text = synchronet_door_sys(Account{}, node, "PAT SAMPLE", 60, type);
  in.drop_path = in.bbs.write("node" + std::to_string(node) + "/DOOR.SYS", in.drop_text);
  in.door_dir = in.bbs.file("xtrn/tallix");
  in.env = synchronet_native_env(in.bbs.path(), node);
  in.own_forms = {{17, "03-10-26"}};
  in.bytes_downloaded = "921,600";  // 900 KB
  if (type == DoorSysType::ORIGINAL_31) {
    in.own_forms[32] = "";  // line 32 is always written
    in.lines_back = 32;
    in.bytes_downloaded = "0";  // the totals are on lines 48 and 49
  }
}

void install(Mode mode, Installation& in) {
  switch (mode) {
    case Mode::SYNCHRONET_SBBSNODE:
      synchronet(in, 2, DoorSysType::EXTENDED_52, "%SBBSNODE%DOOR.SYS");
      break;
    case Mode::SYNCHRONET_SBBSNNUM:
      synchronet(in, 3, DoorSysType::ORIGINAL_31, in.bbs.path() + "/node%SBBSNNUM%/DOOR.SYS");
      break;
    case Mode::SYNCHRONET_DROP_WORD:
      // %f is the drop file's path; line 1 is read and passed over.
      synchronet(in, 4, DoorSysType::EXTENDED_52, in.bbs.file("node9/DOOR.SYS"));
      in.words = {"DROP=" + in.drop_path};
      break;
    case Mode::SYNCHRONET_NODE_WORD:
      synchronet(in, 5, DoorSysType::EXTENDED_52, in.bbs.path() + "/node%NODE%/DOOR.SYS");
      in.words = {"NODE=5"};
      break;
    case Mode::WWIV_DOOR_SYS:
      install_door(in.bbs, "doors/tallix", in.bbs.path() + "/e/%WWIV_INSTANCE%/temp/door.sys");
      in.drop_text = wwiv_door_sys(1, "PAT SAMPLE", 20);
      in.drop_path = in.bbs.write(wwiv_temp(1) + "/door.sys", in.drop_text);
      in.door_dir = in.bbs.file("doors/tallix");
      in.env = wwiv_env(in.bbs.path(), 1);
      in.chain = "cd " + in.door_dir + " && " + remote::tallix_program() + " TALLIX.CFG FD";
      in.bytes_downloaded = "12,288,000";  // 12000 KB
      break;
    case Mode::WWIV_CHAIN_TXT:
      install_door(in.bbs, "doors/tallix", "DOOR.SYS");
      in.drop_text = wwiv_chain_txt("PAT SAMPLE", 20);
      in.drop_path = in.bbs.write(wwiv_temp(1) + "/chain.txt", in.drop_text);
      in.door_dir = in.bbs.file("doors/tallix");
      in.env = wwiv_env(in.bbs.path(), 1);
      in.chain = "cd " + in.door_dir + " && " + remote::tallix_program() +
                 " TALLIX.CFG FD DROP=" + in.drop_path;
      in.written_back = false;
      in.bytes_downloaded = "12,288,000";
      break;
    case Mode::ENIGMA_DROP_WORD:
      // Line 1 is read and passed over: a node folder that does not exist.
      install_door(in.bbs, "doors/tallix", in.bbs.file("drop/node9/DOOR.SYS"));
      in.drop_text = enigma_door_sys(2, "PAT SAMPLE", 20);
      in.drop_path = in.bbs.write("drop/node2/DOOR.SYS", in.drop_text);
      in.door_dir = in.bbs.file("doors/tallix");
      in.words = {"DROP=" + in.drop_path};
      in.own_forms = {{17, "03-10-26"}};
      in.bytes_downloaded = "52,428,800";  // 50 MiB
      break;
    case Mode::ENIGMA_NODE_WORD:
      install_door(in.bbs, "doors/tallix", in.bbs.path() + "/drop/node%NODE%/DOOR.SYS");
      in.drop_text = enigma_door_sys(4, "PAT SAMPLE", 20);
      in.drop_path = in.bbs.write("drop/node4/DOOR.SYS", in.drop_text);
      in.door_dir = in.bbs.file("doors/tallix");
      in.words = {"NODE=4"};
      in.own_forms = {{17, "03-10-26"}};
      in.bytes_downloaded = "52,428,800";
      break;
    case Mode::ENIGMA_DOOR_SYS:
      install_door(in.bbs, "doors/tallix", in.bbs.file("drop/node1/DOOR.SYS"));
      in.drop_text = enigma_door_sys(1, "PAT SAMPLE", 20);
      in.drop_path = in.bbs.write("drop/node1/DOOR.SYS", in.drop_text);
      in.door_dir = in.bbs.file("doors/tallix");
      in.own_forms = {{17, "03-10-26"}};
      in.bytes_downloaded = "52,428,800";
      break;
    case Mode::ENIGMA_DORINFO:
      install_door(in.bbs, "doors/tallix", in.bbs.file("drop/node1/DORINFO1.DEF"));
      in.drop_text = enigma_dorinfo("PAT", "SAMPLE", 20);
      in.drop_path = in.bbs.write("drop/node1/DORINFO1.DEF", in.drop_text);
      in.door_dir = in.bbs.file("doors/tallix");
      in.minutes_line = 12;
      in.own_forms = {{11, " 20"}};  // the level with a leading blank
      in.bytes_downloaded = "0";
      break;
    case Mode::SOCKET_PAIR:
    case Mode::TCP_LOOPBACK:
    case Mode::SERIAL:
      install_door(in.bbs, "door", "DOOR.SYS");
      in.drop_text = synchronet_door_sys(Account{}, 1, "PAT SAMPLE");
      in.drop_path = in.bbs.write("door/DOOR.SYS", in.drop_text);
      in.door_dir = in.bbs.file("door");
      in.own_forms = {{17, "03-10-26"}};
      in.bytes_downloaded = "921,600";
      break;
  }
  if (in.lines_back == 0) in.lines_back = plain_lines(in.drop_text).size();
  age_file(in.drop_path);
}

// The caller's end of the line and the door's end as the BBS holds it.
struct Line {
  std::unique_ptr<PtyPair> pty;
  int caller_fd = -1;  // the test's end
  int door_fd = -1;    // the end handed to the door (kept open to look at it afterwards)

  ~Line() {
    if (!pty) {
      if (caller_fd >= 0) ::close(caller_fd);
      if (door_fd >= 0) ::close(door_fd);
    }
  }
  void hang_up() {
    if (pty) {
      pty->hang_up();
    } else if (caller_fd >= 0) {
      ::close(caller_fd);
    }
    caller_fd = -1;
  }
};

void open_line(Mode mode, Line& line) {
  if (mode == Mode::SOCKET_PAIR) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    line.caller_fd = sv[0];
    line.door_fd = sv[1];
  } else if (mode == Mode::TCP_LOOPBACK) {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    line.caller_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(line.caller_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    line.door_fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    ASSERT_GE(line.door_fd, 0);
  } else {
    line.pty = std::make_unique<PtyPair>();
    line.caller_fd = line.pty->master();
    line.door_fd = line.pty->slave();
  }
}

pid_t start(Mode mode, Charset charset, const Installation& in, const Line& line) {
  Launch l;
  l.cwd = in.door_dir;
  l.env = in.env;
  l.args = {"TALLIX.CFG", "FD"};
  l.args.insert(l.args.end(), in.words.begin(), in.words.end());
  if (charset == Charset::UTF8) l.args.push_back("UTF8");
  switch (mode) {
    case Mode::SYNCHRONET_SBBSNODE:  // forkpty: the pty on 0, 1, 2 and as controlling terminal
    case Mode::SYNCHRONET_SBBSNNUM:
    case Mode::SYNCHRONET_DROP_WORD:
    case Mode::SYNCHRONET_NODE_WORD:
      l.stdio_fd = line.door_fd;
      l.stderr_fd = line.door_fd;
      l.controlling_tty = true;
      break;
    case Mode::WWIV_DOOR_SYS:  // forkpty, /bin/bash -c from the BBS root
    case Mode::WWIV_CHAIN_TXT:
      l.cwd = in.bbs.path();
      l.command = {"/bin/bash", "-c", in.chain};
      l.stdio_fd = line.door_fd;
      l.stderr_fd = line.door_fd;
      l.controlling_tty = true;
      l.env.push_back("TERM=ansi");
      break;
    case Mode::ENIGMA_DOOR_SYS:  // node-pty: the same, with TERM=xterm
    case Mode::ENIGMA_DROP_WORD:
    case Mode::ENIGMA_NODE_WORD:
    case Mode::ENIGMA_DORINFO:
      l.stdio_fd = line.door_fd;
      l.stderr_fd = line.door_fd;
      l.controlling_tty = true;
      l.env.push_back("TERM=xterm");
      break;
    case Mode::SOCKET_PAIR:  // a socket on 0 and 1, errors elsewhere
    case Mode::TCP_LOOPBACK:
      l.stdio_fd = line.door_fd;
      break;
    case Mode::SERIAL:  // the caller on the COM port of the drop file
      l.args = {"TALLIX.CFG"};
      l.env.push_back("TALLIX_COM1=" + line.pty->slave_path());
      break;
  }
  return launch(l);
}

// The BBS's hang-up: signals for the stdio doors (node-pty's kill sends SIGHUP), the line
// dropped for a socket or a serial line.
Ending hang_up(Mode mode, pid_t pid, Line& line) {
  switch (mode) {
    case Mode::SYNCHRONET_SBBSNODE:
    case Mode::SYNCHRONET_SBBSNNUM:
    case Mode::SYNCHRONET_DROP_WORD:
    case Mode::SYNCHRONET_NODE_WORD:
    case Mode::ENIGMA_DOOR_SYS:
    case Mode::ENIGMA_DROP_WORD:
    case Mode::ENIGMA_NODE_WORD:
    case Mode::ENIGMA_DORINFO:
      return synchronet_hang_up(pid);
    default: {
      line.hang_up();
      Ending e;
      int status = 0;
      e.signals_sent = 0;
      if (!wait_for_exit(pid, 5000, &status)) {
        e = synchronet_hang_up(pid);
        return e;
      }
      e.exited = WIFEXITED(status);
      if (e.exited) e.exit_code = WEXITSTATUS(status);
      return e;
    }
  }
}

struct Case {
  const char* name;
  Mode mode;
  Leave leave;
  Charset charset = Charset::CP437;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class LaunchMode : public ::testing::TestWithParam<Case> {};

TEST_P(LaunchMode, CallerSeesTheScreenAndTheBbsGetsItsFileAndLineBack) {
  const Case& c = GetParam();
  Installation in;
  install(c.mode, in);
  Line line;
  ASSERT_NO_FATAL_FAILURE(open_line(c.mode, line));
  termios modes_before{};
  const bool is_tty = line.pty != nullptr;
  if (is_tty) {
    ASSERT_EQ(::tcgetattr(line.door_fd, &modes_before), 0);
  }
  const int flags_before = ::fcntl(line.door_fd, F_GETFL);

  pid_t pid = start(c.mode, c.charset, in, line);
  std::string seen = read_fd_until(line.caller_fd, "\x1b[6n", 5000);
  ASSERT_NE(seen.find("\x1b[6n"), std::string::npos) << "no ANSI probe: " << seen;
  ASSERT_EQ(::write(line.caller_fd, "\x1b[12;40R", 8), 8);
  seen += read_fd_until(line.caller_fd, CONTINUE_PROMPT, 8000);
  ASSERT_NE(seen.find(CONTINUE_PROMPT), std::string::npos) << seen;
  EXPECT_NE(
      seen.find("\x1b[4;13f\x1b[1;35;40mCurrent File Stats: PAT SAMPLE  -  Security Level: 20"),
      std::string::npos)
      << seen;
  // The separator rows: the PC's double line as its own byte, or as its character.
  if (c.charset == Charset::CP437) {
    EXPECT_NE(seen.find(std::string(63, '\xCD')), std::string::npos) << seen;
    EXPECT_EQ(seen.find("\u2550"), std::string::npos) << seen;
  } else {
    std::string row;
    for (int i = 0; i < 63; ++i) row += "\u2550";
    EXPECT_NE(seen.find(row), std::string::npos) << seen;
    EXPECT_EQ(seen.find('\xCD'), std::string::npos) << seen;
  }

  if (c.leave == Leave::KEY) {
    ASSERT_EQ(::write(line.caller_fd, "x", 1), 1);
    ChildResult r = wait_child(pid, 10000);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
  } else {
    Ending e = hang_up(c.mode, pid, line);
    EXPECT_TRUE(e.exited);
    EXPECT_EQ(e.exit_code, 0);
    EXPECT_LE(e.signals_sent, 1) << "the door was still there 5 s after the hang-up";
  }

  // The byte figures are the drop file's kilobytes x 1024; the caller is remote, so no
  // sysop status line reaches the caller's screen.
  EXPECT_NE(seen.find("BYTES:  Downloaded -  " + in.bytes_downloaded), std::string::npos) << seen;
  EXPECT_EQ(seen.find("HOME=Help"), std::string::npos) << "status lines on the caller's screen";

  // The caller's record comes back as read, in the door's own forms; the minutes left at
  // most as given.
  const std::vector<std::string> before = plain_lines(in.drop_text);
  const std::vector<std::string> after = plain_lines(remote::read_file(in.drop_path));
  if (!in.written_back) {
    EXPECT_FALSE(rewritten_since_aged(in.drop_path)) << "a file that is only read was written";
    EXPECT_EQ(after, before);
  } else {
    EXPECT_TRUE(rewritten_since_aged(in.drop_path)) << "the drop file was not written back";
    EXPECT_EQ(after.size(), in.lines_back);
    std::vector<std::string> expected = before;
    expected.resize(in.lines_back);
    for (const auto& [n, text] : in.own_forms) expected[static_cast<size_t>(n - 1)] = text;
    for (size_t i = 0; i < std::min(expected.size(), after.size()); ++i) {
      if (i + 1 == static_cast<size_t>(in.minutes_line)) {
        EXPECT_LE(std::atoi(after[i].c_str()), std::atoi(before[i].c_str())) << after[i];
        EXPECT_GT(std::atoi(after[i].c_str()), 0) << after[i];
        continue;
      }
      EXPECT_EQ(after[i], expected[i]) << "line " << i + 1;
    }
  }
  EXPECT_NE(remote::read_file(in.door_dir + "/TALLIX.LOG").find("PAT SAMPLE"), std::string::npos)
      << "no log line in the door's folder";
  EXPECT_FALSE(std::filesystem::exists(in.door_dir + "/VESTRY.ERR"));
  EXPECT_FALSE(std::filesystem::exists(in.bbs.file("VESTRY.ERR")));

  // The line comes back as it was handed over.
  EXPECT_EQ(::fcntl(line.door_fd, F_GETFL), flags_before) << "file status flags changed";
  if (is_tty && c.leave == Leave::KEY) {
    termios after_modes{};
    ASSERT_EQ(::tcgetattr(line.door_fd, &after_modes), 0);
    EXPECT_EQ(after_modes.c_lflag, modes_before.c_lflag);
    EXPECT_EQ(after_modes.c_iflag, modes_before.c_iflag);
    EXPECT_EQ(after_modes.c_oflag, modes_before.c_oflag);
    EXPECT_EQ(after_modes.c_cflag, modes_before.c_cflag);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Bbses, LaunchMode,
    ::testing::Values(Case{"SynchronetSbbsnodeKey", Mode::SYNCHRONET_SBBSNODE, Leave::KEY},
                      Case{"SynchronetSbbsnodeHangUp", Mode::SYNCHRONET_SBBSNODE, Leave::HANG_UP},
                      Case{"SynchronetSbbsnnum31LinesKey", Mode::SYNCHRONET_SBBSNNUM, Leave::KEY},
                      Case{"SynchronetSbbsnnum31LinesUtf8Key", Mode::SYNCHRONET_SBBSNNUM,
                           Leave::KEY, Charset::UTF8},
                      Case{"SynchronetDropWordKey", Mode::SYNCHRONET_DROP_WORD, Leave::KEY},
                      Case{"SynchronetNodeWordHangUp", Mode::SYNCHRONET_NODE_WORD, Leave::HANG_UP},
                      Case{"WwivDoorSysKey", Mode::WWIV_DOOR_SYS, Leave::KEY},
                      Case{"WwivChainTxtKey", Mode::WWIV_CHAIN_TXT, Leave::KEY},
                      Case{"EnigmaDoorSysKey", Mode::ENIGMA_DOOR_SYS, Leave::KEY},
                      Case{"EnigmaDoorSysHangUp", Mode::ENIGMA_DOOR_SYS, Leave::HANG_UP},
                      Case{"EnigmaDropWordKey", Mode::ENIGMA_DROP_WORD, Leave::KEY},
                      Case{"EnigmaNodeWordHangUp", Mode::ENIGMA_NODE_WORD, Leave::HANG_UP},
                      Case{"EnigmaDorinfoKey", Mode::ENIGMA_DORINFO, Leave::KEY},
                      Case{"SocketPairKey", Mode::SOCKET_PAIR, Leave::KEY},
                      Case{"SocketPairHangUp", Mode::SOCKET_PAIR, Leave::HANG_UP},
                      Case{"TcpLoopbackKey", Mode::TCP_LOOPBACK, Leave::KEY},
                      Case{"TcpLoopbackHangUp", Mode::TCP_LOOPBACK, Leave::HANG_UP},
                      Case{"TcpLoopbackUtf8Key", Mode::TCP_LOOPBACK, Leave::KEY, Charset::UTF8},
                      Case{"SerialKey", Mode::SERIAL, Leave::KEY},
                      Case{"SerialCarrierLost", Mode::SERIAL, Leave::HANG_UP}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A plain local run in a real terminal: the sysop's own session, nothing written back,
// and the terminal given back in its normal modes.
TEST(LaunchModeLocal, ShowsTheSessionWritesNothingBackAndRestoresTheTerminal) {
  Installation in;
  install(Mode::SERIAL, in);
  TmuxSession::Options opt;
  opt.cwd = in.door_dir;
  TmuxSession pane(remote::tallix_program() + " TALLIX.CFG LOCAL; stty -a > STTY.TXT", opt);
  ASSERT_TRUE(pane.wait_for_text("Press any key to continue", 8000)) << pane.capture();
  EXPECT_NE(pane.capture().find("Current File Stats: SysOp"), std::string::npos) << pane.capture();
  pane.send_text("x");
  ASSERT_EQ(pane.wait_exit(10000), 0);
  EXPECT_FALSE(rewritten_since_aged(in.drop_path)) << "a local run wrote the drop file";
  const std::string stty = remote::read_file(in.door_dir + "/STTY.TXT");
  ASSERT_NE(stty.find("icanon"), std::string::npos) << stty;
  EXPECT_EQ(stty.find("-icanon"), std::string::npos) << stty;
  EXPECT_EQ(stty.find("-echo "), std::string::npos) << stty;
  EXPECT_EQ(stty.find("-isig"), std::string::npos) << stty;
  EXPECT_EQ(stty.find("-opost"), std::string::npos) << stty;
}

}  // namespace
}  // namespace tallix::test

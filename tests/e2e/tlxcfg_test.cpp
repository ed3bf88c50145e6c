// build/tlxcfg run in tmux in a temporary directory: the form as the terminal shows it,
// keys typed into it, the saved TALLIX.CFG and the terminal left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "config/settings.h"
#include "tests/support/sample_node.h"
#include "tests/support/tempdir.h"
#include "tests/support/wait.h"

namespace tallix {
namespace {

// Runs the command through the shell and gathers its standard output until end of file. The exit
// status is dropped and a failed popen gives an empty string, so callers notice a failure only by
// text that is missing from the result.
std::string run_command(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Wraps the text in single quotes for the shell. A quote inside closes the string, adds an escaped
// quote and opens it again, so it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// One tmux server of its own (a socket in the test's directory) with one 80 x 25 window.
class TmuxPane {
 public:
  TmuxPane(const std::string& dir, const std::string& script, int rows = 25)
      : socket_(dir + "/.tmux-" + std::to_string(++count_)) {
    run_command(tmux() + " -f /dev/null new-session -d -x 80 -y " + std::to_string(rows) + " -c " +
                quoted(dir) + " " + quoted("exec sh " + quoted(script)) + " 2>&1");
  }
  ~TmuxPane() { run_command(tmux() + " kill-server 2>/dev/null"); }

  // With colours, as tmux writes them back as SGR sequences.
  std::string capture_colours() const {
    return run_command(tmux() + " capture-pane -e -p 2>/dev/null");
  }
  // Cursor column and row counted from 1, as "col,row".
  std::string cursor() const {
    // tmux counts from 0, so "34,2" is returned as "35,3". Output without a comma is passed back
    // unchanged and then shows up in the failed comparison.
    std::string xy = run_command(tmux() + " display-message -p '#{cursor_x},#{cursor_y}'");
    const size_t comma = xy.find(',');
    if (comma == std::string::npos) return xy;
    return std::to_string(std::atoi(xy.c_str()) + 1) + "," +
           std::to_string(std::atoi(xy.c_str() + comma + 1) + 1);
  }
  // Without -e the text comes back without colours and with trailing blanks cut from each row, so
  // the padding of a field does not show here.
  std::string capture() const { return run_command(tmux() + " capture-pane -p 2>/dev/null"); }
  std::vector<std::string> rows() const {
    std::vector<std::string> r;
    std::string all = capture();
    size_t start = 0;
    // Each newline closes a row, so index 0 is the top line of the window and blank rows keep
    // their place.
    for (size_t nl; (nl = all.find('\n', start)) != std::string::npos; start = nl + 1)
      r.push_back(all.substr(start, nl - start));
    return r;
  }
  // Keys in tmux's names (Down, NPage, Enter, Escape, C-F10) or literal text with -l.
  void keys(const std::string& names) const { run_command(tmux() + " send-keys " + names); }
  // With -l tmux sends the characters as they are and does not look them up as key names.
  void text(const std::string& literal) const {
    run_command(tmux() + " send-keys -l " + quoted(literal));
  }
  // The trailing newline is removed because the number goes into a /proc path.
  std::string pane_pid() const {
    std::string pid = run_command(tmux() + " display-message -p '#{pane_pid}'");
    while (!pid.empty() && pid.back() == '\n') pid.pop_back();
    return pid;
  }
  // Waits until the pane shows `what`; false after ten seconds.
  bool wait_for(const std::string& what) const {
    return test::wait_until([&] { return capture().find(what) != std::string::npos; }, 10000, 50);
  }

 private:
  std::string tmux() const { return "tmux -S " + quoted(socket_); }
  std::string socket_;
  static inline int count_ = 0;
};

// Every line gets its ending, the last one too, and an empty string yields a bare CR LF.
std::string crlf(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view l : lines) (text += l) += "\r\n";
  return text;
}

// The eleven lines of a settings file in file order. A save does not give them all back as they
// stand: 10/20 becomes /10/20 and N becomes NO, while the fifth line must come through untouched.
const std::string SAMPLE = crlf({"C:\\PCB\\USERS.SYS", "Hot Spot BBS", "John", "Smith", "keep me",
                                 "CALLER", "5", "100000", "10/20", "STRICT", "N"});
const std::string TLXCFG = std::string(TALLIX_BUILD_DIR) + "/tlxcfg";
const std::string FRAME = [] {
  std::string f;
  for (int i = 0; i < 80; ++i) f += "\u2550";
  return f;
}();

// Runs tlxcfg in the directory (with `args`, through `wrapper`), then reports its exit code
// and the terminal's modes.
std::string write_script(const test::TempDir& dir, const std::string& args = "",
                         const std::string& wrapper = "") {
  return dir.write("run.sh", "rm -f done.txt\nstty -a > before.txt\n" + wrapper + TLXCFG + args +
                                 " 2>err.txt\necho \"rc=$?\"\nstty -a > after.txt\n"
                                 "echo done > done.txt\nsleep 60\n");
}

// The editor has ended and the script has recorded the terminal's modes after it (the
// script writes done.txt once after.txt is whole).
bool wait_done(const TmuxPane& pane, const test::TempDir& dir) {
  return pane.wait_for("rc=") &&
         test::wait_until([&] { return std::filesystem::exists(dir.file("done.txt")); }, 10000);
}

// The stty flags that a raw mode changes; they must be back as they were.
std::string tty_modes(const std::string& stty) {
  // The spaces around each name keep echo from matching echoe or -echo. A flag that is not found
  // this way is noted with a minus, as " -echo ", so two results can be compared as plain strings.
  std::string modes;
  for (const char* flag : {" echo ", " icanon ", " isig ", " icrnl ", " opost "}) {
    const std::string f = flag;
    modes += stty.find(f) != std::string::npos ? f : " -" + f.substr(1);
  }
  return modes;
}

TEST(TlxcfgEndToEnd, ShowsTheFormEditsAndSavesOnEnter) {
  test::TempDir dir;
  dir.write("TALLIX.CFG", SAMPLE);
  TmuxPane pane(dir.path(), write_script(dir));
  ASSERT_TRUE(pane.wait_for("Press ESC to end editing")) << pane.capture();

  const std::vector<std::string> rows = pane.rows();
  ASSERT_GE(rows.size(), 23u) << pane.capture();
  EXPECT_EQ(rows[0], "            TALLIX Configuration File Editor v1.1 For TALLIX v1.4+");
  EXPECT_EQ(rows[1], FRAME);
  EXPECT_EQ(rows[20], FRAME);
  EXPECT_EQ(rows[2], " Path/filename of USERS.SYS file: C:\\PCB\\USERS.SYS");
  EXPECT_EQ(rows[4], " BBS Name: Hot Spot BBS");
  EXPECT_EQ(rows[6].substr(0, 23), " Sysop FIRST name: John");
  EXPECT_EQ(rows[6].substr(39), "  Sysop LAST name: Smith");
  EXPECT_EQ(rows[12].substr(0, 28), " Number free FILE credits: 5");
  EXPECT_EQ(rows[15], "     or enter the word NONE: 10/20");
  EXPECT_EQ(rows[17], " Enter STRICT or NOSTRICT:   STRICT");
  EXPECT_EQ(rows[10], " Log file name:   CALLER");
  EXPECT_EQ(rows[19], " Discrete option enabled:    N    (Enter 'Y' or 'N')");
  EXPECT_EQ(rows[21], "                        Press ARROW KEYS to move cursor");

  // Title and values in yellow on black, labels in bright white on blue (tmux gives the
  // bright colours as 90..97).
  const std::string colours = pane.capture_colours();
  EXPECT_NE(colours.find("\x1b[93m\x1b[40mTALLIX Configuration File Editor"), std::string::npos)
      << colours;
  EXPECT_NE(
      colours.find(
          " BBS Name: \x1b[93m\x1b[40mHot Spot BBS                            \x1b[97m\x1b[44m"),
      std::string::npos)
      << colours;
  EXPECT_EQ(pane.cursor(), "35,3");

  // BBS name: overwrite its start; FILE credits: a letter is refused, a digit taken;
  // the discrete option: Y, then Enter on the last field saves.
  pane.keys("Down");
  pane.text("Big");
  pane.keys("Down Down Down Down");
  pane.text("x9");
  pane.keys("NPage");
  pane.text("y");
  ASSERT_TRUE(pane.wait_for("BBS Name: Big Spot BBS")) << pane.capture();
  ASSERT_TRUE(pane.wait_for("FILE credits: 9")) << pane.capture();
  pane.keys("Enter");
  ASSERT_TRUE(wait_done(pane, dir)) << pane.capture();
  EXPECT_NE(pane.capture().find("rc=0"), std::string::npos) << pane.capture();

  EXPECT_EQ(dir.read("TALLIX.CFG"),
            crlf({"C:\\PCB\\USERS.SYS", "Big Spot BBS", "John", "Smith", "keep me", "CALLER", "9",
                  "100000", "/10/20", "STRICT", "YES"}));
  EXPECT_EQ(tty_modes(dir.read("after.txt")), tty_modes(dir.read("before.txt")));
  EXPECT_EQ(dir.read("err.txt"), "");
}

TEST(TlxcfgEndToEnd, EscSavesPaddedValuesAndCtrlF10Finishes) {
  test::TempDir dir;
  dir.write("TALLIX.CFG", SAMPLE);
  {
    TmuxPane pane(dir.path(), write_script(dir));
    ASSERT_TRUE(pane.wait_for("Press ESC to end editing")) << pane.capture();
    // Esc in the LAST name field is refused; insert mode pushes text right.
    pane.keys("Down Down Down Escape");
    pane.keys("IC");
    pane.text("Dr ");
    ASSERT_TRUE(pane.wait_for("Sysop LAST name: Dr Smith")) << pane.capture();
    pane.keys("Up Escape");
    ASSERT_TRUE(wait_done(pane, dir)) << pane.capture();
    EXPECT_NE(pane.capture().find("rc=0"), std::string::npos) << pane.capture();
  }
  std::string saved = dir.read("TALLIX.CFG");
  EXPECT_EQ(saved.substr(0, 42), "C:\\PCB\\USERS.SYS                        \r\n");
  EXPECT_NE(saved.find("\r\nDr Smith            \r\nkeep me\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\r\nSTRICT  \r\nNO\r\n"), std::string::npos) << saved;

  TmuxPane pane(dir.path(), write_script(dir));
  ASSERT_TRUE(pane.wait_for("Press ESC to end editing")) << pane.capture();
  pane.keys("C-F10");
  ASSERT_TRUE(wait_done(pane, dir)) << pane.capture();
  EXPECT_EQ(dir.read("TALLIX.CFG"),
            crlf({"C:\\PCB\\USERS.SYS", "Hot Spot BBS", "John", "Dr Smith", "keep me", "CALLER",
                  "5", "100000", "/10/20", "STRICT", "NO"}));
}

// A settings file named on the command line is the one edited and saved; TALLIX.CFG beside
// it is left alone.
TEST(TlxcfgEndToEnd, ANamedFileIsTheOneEdited) {
  struct Row {
    const char* name;
    const char* file;    // as given on the command line
    const char* stored;  // where it lies in the directory
  };
  const std::vector<Row> rows = {
      {"a file beside TALLIX.CFG", "other.cfg", "other.cfg"},
      {"a path in another folder, found whatever its case", "node2/NODE.CFG", "node2/node.cfg"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    test::TempDir dir;
    const std::string main_file = crlf({"C:\\PCB\\USERS.SYS", "Main BBS", "A", "B", "", "CALLER",
                                        "1", "1", "/NONE", "STRICT", "NO"});
    dir.write("TALLIX.CFG", main_file);
    dir.write(row.stored, SAMPLE);
    TmuxPane pane(dir.path(), write_script(dir, std::string(" ") + row.file));
    ASSERT_TRUE(pane.wait_for("BBS Name: Hot Spot BBS")) << pane.capture();
    pane.keys("Down");
    pane.text("Big");
    ASSERT_TRUE(pane.wait_for("BBS Name: Big Spot BBS")) << pane.capture();
    pane.keys("C-F10");
    ASSERT_TRUE(wait_done(pane, dir)) << pane.capture();
    EXPECT_NE(pane.capture().find("rc=0"), std::string::npos) << pane.capture();
    EXPECT_EQ(dir.read(row.stored),
              crlf({"C:\\PCB\\USERS.SYS", "Big Spot BBS", "John", "Smith", "keep me", "CALLER", "5",
                    "100000", "/10/20", "STRICT", "NO"}));
    EXPECT_EQ(dir.read("TALLIX.CFG"), main_file);
    EXPECT_EQ(dir.read("err.txt"), "");
    EXPECT_FALSE(std::filesystem::exists(dir.file("VESTRY.ERR")));
  }
}

TEST(TlxcfgEndToEnd, ANamedFileThatIsMissingIsCreatedUnderItsName) {
  test::TempDir dir;
  TmuxPane pane(dir.path(), write_script(dir, " node3.cfg"));
  ASSERT_TRUE(pane.wait_for("node3.cfg not found - a new file will be created")) << pane.capture();
  pane.text("/bbs/DOOR.SYS");
  pane.keys("C-F10");
  // The new file has no log file name yet: saved at the sysop's word.
  ASSERT_TRUE(pane.wait_for("Save anyway? (Y/N)")) << pane.capture();
  pane.text("y");
  ASSERT_TRUE(wait_done(pane, dir)) << pane.capture();
  EXPECT_EQ(dir.read("node3.cfg"),
            crlf({"/bbs/DOOR.SYS", "", "", "", "", "", "", "", "/", "", "NO"}));
  EXPECT_FALSE(std::filesystem::exists(dir.file("TALLIX.CFG")));
}

TEST(TlxcfgEndToEnd, TwoFilesAreRefused) {
  test::TempDir dir;
  dir.write("a.cfg", SAMPLE);
  TmuxPane pane(dir.path(), write_script(dir, " a.cfg b.cfg"));
  ASSERT_TRUE(wait_done(pane, dir)) << pane.capture();
  EXPECT_NE(pane.capture().find("rc=2"), std::string::npos) << pane.capture();
  EXPECT_EQ(dir.read("err.txt"), "TLXCFG: one settings file at most: tlxcfg [FILE]\n");
  EXPECT_EQ(dir.read("a.cfg"), SAMPLE);
  EXPECT_EQ(pane.capture().find("TALLIX Configuration File Editor"), std::string::npos)
      << "the form was drawn";
}

TEST(TlxcfgEndToEnd, AMissingFileIsAnnouncedAndCreated) {
  test::TempDir dir;
  TmuxPane pane(dir.path(), write_script(dir));
  ASSERT_TRUE(pane.wait_for("a new file will be created")) << pane.capture();
  pane.text("/bbs/USERS.SYS");
  pane.keys("NPage");
  pane.text("N");
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("No log file name: every session would end with error 64"))
      << pane.capture();
  pane.text("y");
  ASSERT_TRUE(wait_done(pane, dir)) << pane.capture();
  EXPECT_EQ(dir.read("TALLIX.CFG"),
            crlf({"/bbs/USERS.SYS", "", "", "", "", "", "", "", "/", "", "NO"}));
}

TEST(TlxcfgEndToEnd, AShortFileStopsWithTheFaultAndIsLeftAlone) {
  test::TempDir dir;
  const std::string short_file = crlf({"1", "2", "3", "4", "5", "6", "7", "8", "9"});
  dir.write("TALLIX.CFG", short_file);
  TmuxPane pane(dir.path(), write_script(dir));
  ASSERT_TRUE(wait_done(pane, dir)) << pane.capture();
  EXPECT_NE(pane.capture().find("rc=1"), std::string::npos) << pane.capture();
  EXPECT_EQ(dir.read("err.txt"), "TLXCFG: TALLIX.CFG: Input past end of file\n");
  EXPECT_EQ(dir.read("TALLIX.CFG"), short_file);
  EXPECT_EQ(tty_modes(dir.read("after.txt")), tty_modes(dir.read("before.txt")));
}

TEST(TlxcfgEndToEnd, AHangUpSavesNothingAndRestoresTheTerminal) {
  test::TempDir dir;
  dir.write("TALLIX.CFG", SAMPLE);
  TmuxPane pane(dir.path(), write_script(dir));
  ASSERT_TRUE(pane.wait_for("Press ESC to end editing")) << pane.capture();
  pane.text("Z");
  ASSERT_TRUE(pane.wait_for("file: Z:\\PCB")) << pane.capture();
  // The pane's shell runs the script; its one child is tlxcfg.
  const std::string shell = pane.pane_pid();
  std::string children = run_command("cat /proc/" + shell + "/task/" + shell + "/children");
  const pid_t editor = static_cast<pid_t>(std::atoi(children.c_str()));
  ASSERT_GT(editor, 0) << children;
  ASSERT_EQ(kill(editor, SIGTERM), 0);
  ASSERT_TRUE(wait_done(pane, dir)) << pane.capture();
  EXPECT_NE(pane.capture().find("rc=1"), std::string::npos) << pane.capture();
  EXPECT_EQ(dir.read("TALLIX.CFG"), SAMPLE);
  EXPECT_EQ(tty_modes(dir.read("after.txt")), tty_modes(dir.read("before.txt")));
}

// A settings file in a folder the editor may not write: ro/TALLIX.CFG, read-only in a
// read-only folder. Run as root, the editor goes without its capabilities, so that the
// file's modes hold for it too.
class ReadOnlySettings : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("ro/TALLIX.CFG", SAMPLE);
    ASSERT_EQ(chmod(dir_.file("ro/TALLIX.CFG").c_str(), 0444), 0);
    ASSERT_EQ(chmod(dir_.file("ro").c_str(), 0555), 0);
  }
  void TearDown() override { writable(); }
  void writable() {
    chmod(dir_.file("ro").c_str(), 0755);
    chmod(dir_.file("ro/TALLIX.CFG").c_str(), 0644);
  }
  std::string script() const {
    const std::string wrapper =
        geteuid() == 0 ? "setpriv --bounding-set=-all --inh-caps=-all " : "";
    return write_script(dir_, " ro/TALLIX.CFG", wrapper);
  }
  // Edits the BBS name and saves: the save fails and the form stays.
  void edit_and_fail(const TmuxPane& pane) {
    ASSERT_TRUE(pane.wait_for("Press ESC to end editing")) << pane.capture();
    pane.keys("Down");
    pane.text("Big");
    ASSERT_TRUE(pane.wait_for("BBS Name: Big Spot BBS")) << pane.capture();
    pane.keys("C-F10");
    ASSERT_TRUE(pane.wait_for("Cannot save ro/TALLIX.CFG: Permission denied")) << pane.capture();
    const std::vector<std::string> rows = pane.rows();
    ASSERT_GE(rows.size(), 25u) << pane.capture();
    EXPECT_EQ(rows[4], " BBS Name: Big Spot BBS");
    EXPECT_EQ(rows[24], "R = try again, F = save to another file, Esc = back to the form");
  }

  test::TempDir dir_;
  const std::string EDITED = crlf({"C:\\PCB\\USERS.SYS", "Big Spot BBS", "John", "Smith", "keep me",
                                   "CALLER", "5", "100000", "/10/20", "STRICT", "NO"});
};

TEST_F(ReadOnlySettings, AFailedSaveKeepsTheFormAndSavesToAnotherFile) {
  TmuxPane pane(dir_.path(), script());
  edit_and_fail(pane);
  pane.text("f");
  ASSERT_TRUE(pane.wait_for("Save to file")) << pane.capture();
  pane.text("NEW.CFG");
  pane.keys("Enter");
  ASSERT_TRUE(wait_done(pane, dir_)) << pane.capture();
  EXPECT_NE(pane.capture().find("rc=0"), std::string::npos) << pane.capture();
  EXPECT_EQ(dir_.read("NEW.CFG"), EDITED);
  EXPECT_EQ(dir_.read("ro/TALLIX.CFG"), SAMPLE);
  EXPECT_EQ(dir_.read("err.txt"), "TLXCFG: Saved to NEW.CFG; ro/TALLIX.CFG was left as it was\n");
  EXPECT_EQ(tty_modes(dir_.read("after.txt")), tty_modes(dir_.read("before.txt")));
}

TEST_F(ReadOnlySettings, AFailedSaveIsTriedAgainOnceTheFileMayBeWritten) {
  TmuxPane pane(dir_.path(), script());
  edit_and_fail(pane);
  writable();
  pane.text("r");
  ASSERT_TRUE(wait_done(pane, dir_)) << pane.capture();
  EXPECT_NE(pane.capture().find("rc=0"), std::string::npos) << pane.capture();
  EXPECT_EQ(dir_.read("ro/TALLIX.CFG"), EDITED);
  EXPECT_EQ(dir_.read("err.txt"), "");
}

TEST(TlxcfgEndToEnd, CtrlQLeavesWithoutSavingOnceTheSysopSaysSo) {
  test::TempDir dir;
  dir.write("TALLIX.CFG", SAMPLE);
  {
    TmuxPane pane(dir.path(), write_script(dir));
    ASSERT_TRUE(pane.wait_for("Ctrl-Q quits without saving")) << pane.capture();
    pane.keys("Down");
    pane.text("Big");
    ASSERT_TRUE(pane.wait_for("BBS Name: Big Spot BBS")) << pane.capture();
    pane.keys("C-q");
    ASSERT_TRUE(pane.wait_for("Leave without saving them? (Y/N)")) << pane.capture();
    pane.text("n");  // back to the form: the cursor goes on where it stood
    pane.text("!");
    ASSERT_TRUE(pane.wait_for("BBS Name: Big!Spot BBS")) << pane.capture();
    EXPECT_EQ(pane.capture().find("Leave without saving"), std::string::npos) << pane.capture();
    pane.keys("C-c");  // a key in the raw terminal, asking the same
    ASSERT_TRUE(pane.wait_for("Leave without saving them? (Y/N)")) << pane.capture();
    pane.text("y");
    ASSERT_TRUE(wait_done(pane, dir)) << pane.capture();
    EXPECT_NE(pane.capture().find("rc=0"), std::string::npos) << pane.capture();
    EXPECT_EQ(dir.read("TALLIX.CFG"), SAMPLE);
    EXPECT_EQ(dir.read("err.txt"), "TLXCFG: Nothing was saved; TALLIX.CFG was left as it was\n");
    EXPECT_EQ(tty_modes(dir.read("after.txt")), tty_modes(dir.read("before.txt")));
  }
  // Nothing changed: the editor leaves at once.
  TmuxPane pane(dir.path(), write_script(dir));
  ASSERT_TRUE(pane.wait_for("Ctrl-Q quits without saving")) << pane.capture();
  pane.keys("C-q");
  ASSERT_TRUE(wait_done(pane, dir)) << pane.capture();
  EXPECT_NE(pane.capture().find("rc=0"), std::string::npos) << pane.capture();
  EXPECT_EQ(dir.read("TALLIX.CFG"), SAMPLE);
}

// An 80x24 terminal (the common default) shows the form's rows 2 to 25: the questions on the
// last row are seen and answered there, the cursor stays on its field.
TEST(TlxcfgEndToEnd, A24RowTerminalShowsTheLastRowsQuestions) {
  test::TempDir dir;
  dir.write("TALLIX.CFG", SAMPLE);
  TmuxPane pane(dir.path(), write_script(dir), 24);
  ASSERT_TRUE(pane.wait_for("Ctrl-Q quits without saving")) << pane.capture();
  std::vector<std::string> rows = pane.rows();
  ASSERT_GE(rows.size(), 22u) << pane.capture();
  EXPECT_EQ(rows[0], FRAME) << pane.capture();
  EXPECT_EQ(rows[1], " Path/filename of USERS.SYS file: C:\\PCB\\USERS.SYS");
  EXPECT_EQ(pane.cursor(), "35,2");
  pane.keys("Down");
  pane.text("Big");
  ASSERT_TRUE(pane.wait_for("BBS Name: Big Spot BBS")) << pane.capture();
  pane.keys("C-q");
  ASSERT_TRUE(pane.wait_for("Leave without saving them? (Y/N)")) << pane.capture();
  rows = pane.rows();
  ASSERT_EQ(rows.size(), 24u) << pane.capture();
  EXPECT_NE(rows[23].find("Leave without saving them? (Y/N)"), std::string::npos) << pane.capture();
  pane.text("y");
  ASSERT_TRUE(wait_done(pane, dir)) << pane.capture();
  EXPECT_EQ(dir.read("TALLIX.CFG"), SAMPLE);
  EXPECT_EQ(tty_modes(dir.read("after.txt")), tty_modes(dir.read("before.txt")));
}

// The editor's check before saving and the door agree: the sample node's settings, spoiled
// as the rows say, are flagged exactly when the door cannot run a session with them.
TEST(TlxcfgEndToEnd, WhatTheEditorWarnsOfIsWhatStopsTheDoor) {
  struct Row {
    const char* name;
    int line;            // the settings line replaced (0: none)
    const char* text;    // by this
    const char* vestry;  // the start of the VESTRY.ERR line, "" for a session that ran
  } rows[] = {
      {"the sample as it is", 0, "", ""},
      {"a log file name in lower case", 6, "tallix.log", ""},
      {"no log file name", 6, "", "Vestry: ERROR #  64  in Line 0  ON "},
      {"a log file name of blanks", 6, "   ", "Vestry: ERROR #  64  in Line 0  ON "},
  };
  const std::string door = std::string(TALLIX_BUILD_DIR) + "/tallix";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    test::TempDir dir;
    test::copy_sample("pcboard", dir.path());
    // Discrete: a session within the ratios ends without the pause for a key.
    std::string cfg = test::with_line(dir.read("TALLIX.CFG"), 11, "YES");
    if (r.line > 0) cfg = test::with_line(cfg, r.line, r.text);
    dir.write("TALLIX.CFG", cfg);

    std::vector<std::string> lines;
    for (int n = 1; n <= 11; ++n) lines.push_back(test::line_of(cfg, n));
    const bool warned = !settings_faults(lines).empty();
    EXPECT_EQ(warned, *r.vestry != '\0');

    const std::string cmd = "cd " + quoted(dir.path()) + " && " + quoted(door) +
                            " TALLIX.CFG </dev/null >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const bool failed = std::filesystem::exists(dir.file("VESTRY.ERR"));
    EXPECT_EQ(failed, warned) << (failed ? dir.read("VESTRY.ERR") : "the session ran");
    if (failed) {
      EXPECT_EQ(dir.read("VESTRY.ERR").rfind(r.vestry, 0), 0u) << dir.read("VESTRY.ERR");
    }
  }
}

}  // namespace
}  // namespace tallix

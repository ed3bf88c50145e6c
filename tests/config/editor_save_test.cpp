// TLXCFG's loading and saving of TALLIX.CFG: real files in a temporary current directory,
// the form driven with PC keys on a headless console, the written file compared byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "config/editor.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "term/keys.h"
#include "tests/support/doubles/fake_clock.h"
#include "tests/support/doubles/queued_console.h"
#include "tests/support/tempdir.h"

namespace tallix {
namespace {

// Runs the settings editor from the load to the written file and checks the exit code, the error
// text, the rows on the screen and the bytes on disk. A test writes its TALLIX.CFG, queues its
// keys, loads the settings and hands them to run_tlxcfg, which takes keys until the form ends or
// the queue is empty. An empty queue gives exit code 1 and leaves the last question on the screen
// for the test to read. The current directory and the injected write failure belong to the whole
// process, so SaveTest restores them after each test.
Key ch(char c) { return Key::character(c); }
Key ex(uint8_t scan_code) { return extended_key(scan_code); }
const Key ENTER = ch('\r'), ESC = ch('\x1b');

// Ends the last line with CR LF as well, so a comparison with this text also fails when the final
// line end is missing.
std::string crlf(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view l : lines) (text += l) += "\r\n";
  return text;
}

// Fills with blanks on the right, and cuts a text longer than width, as resize works both ways.
std::string pad(std::string_view s, size_t width) {
  std::string p(s);
  p.resize(width, ' ');
  return p;
}

const std::string SAMPLE =
    crlf({"C:\\PCB\\USERS.SYS", "Hot Spot BBS", "John", "Smith", "  reserved\tline 5 ", "CALLER",
          "5", "100000", "10/20", "strict", "Y"});

// TLXCFG run in a temporary current directory on a headless console with queued keys.
class SaveTest : public ::testing::Test {
 protected:
  // The loader takes no path and looks in the current directory, so the process has to move into
  // the temporary one before a test body runs.
  void SetUp() override {
    char buf[PATH_MAX];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    old_cwd_ = buf;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  // Runs while dir_ still exists, so the process has left the directory before the TempDir is
  // destroyed.
  void TearDown() override {
    // Zero turns the injected failure off. It is not a member of the fixture, so a test stopped
    // early by a failed ASSERT would otherwise pass it on to the next one.
    inject_write_failure(0);
    EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
  }

  // Loads TALLIX.CFG, edits it with the keys and saves; returns the exit code.
  int run(const std::vector<Key>& keys) {
    // Loading comes first and may throw SettingsFileError, which leaves run before a key is
    // queued.
    const EditorSettings settings = load_editor_settings();
    // The whole sequence must be queued beforehand, since nothing adds keys while run_tlxcfg is
    // working.
    for (const Key& k : keys) console_.queue_key(k);
    return run_tlxcfg(console_, clock_, settings, errors_);
  }
  std::string saved() const { return dir_.read("TALLIX.CFG"); }

  test::TempDir dir_;
  // Keeps its screen after a run, so tests read the final rows from it. Further runs in one test
  // mostly get a QueuedConsole of their own, with no keys, text or beeps left over.
  QueuedConsole console_;
  FakeClock clock_;
  std::string errors_;

 private:
  std::string old_cwd_;
};

TEST_F(SaveTest, EnterOnTheLastFieldSavesFinishedValues) {
  dir_.write("TALLIX.CFG", SAMPLE);
  ASSERT_EQ(run({ex(scan::PGDN), ENTER}), 0) << errors_;
  EXPECT_EQ(saved(),
            crlf({"C:\\PCB\\USERS.SYS", "Hot Spot BBS", "John", "Smith", "  reserved\tline 5 ",
                  "CALLER", "5", "100000", "/10/20", "STRICT", "YES"}));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(SaveTest, CtrlF10SavesFinishedValuesFromAnyField) {
  dir_.write("TALLIX.CFG", SAMPLE);
  ASSERT_EQ(run({ex(scan::DOWN), ch('N'), ch('o'), ch('t'), ex(scan::CTRL_F10)}), 0);
  EXPECT_EQ(saved(),
            crlf({"C:\\PCB\\USERS.SYS", "Not Spot BBS", "John", "Smith", "  reserved\tline 5 ",
                  "CALLER", "5", "100000", "/10/20", "STRICT", "YES"}));
}

TEST_F(SaveTest, EscSavesTheValuesStillFilledToTheirWidths) {
  dir_.write("TALLIX.CFG", SAMPLE);
  ASSERT_EQ(run({ESC}), 0);
  EXPECT_EQ(saved(), crlf({pad("C:\\PCB\\USERS.SYS", 40), pad("Hot Spot BBS", 40), pad("John", 20),
                           pad("Smith", 20), "  reserved\tline 5 ", pad("CALLER", 40), "5 ",
                           "100000 ", pad("/10/20", 46), "STRICT  ", "YES"}));
}

TEST_F(SaveTest, WritingRulesForTheLastThreeLines) {
  struct Row {
    const char* name;
    std::string line9, line10, line11;  // as read
    std::vector<Key> keys;              // typed from the first field
    std::string out9, out10, out11;     // as saved
  } rows[] = {
      {"y is saved as YES", "10", "STRICT", "y", {ex(scan::PGDN), ENTER}, "/10", "STRICT", "YES"},
      {"YES is shown as Y and saved as YES",
       "10",
       "STRICT",
       "YES",
       {ex(scan::CTRL_F10)},
       "/10",
       "STRICT",
       "YES"},
      {"N is saved as NO", "10", "STRICT", "N", {ex(scan::CTRL_F10)}, "/10", "STRICT", "NO"},
      {"typing Y over N gives YES",
       "10",
       "STRICT",
       "N",
       {ex(scan::PGDN), ch('Y'), ENTER},
       "/10",
       "STRICT",
       "YES"},
      {"anything else is NO", "10", "STRICT", "x", {ex(scan::CTRL_F10)}, "/10", "STRICT", "NO"},
      {"a blank discrete value is NO",
       "10",
       "STRICT",
       "",
       {ex(scan::CTRL_F10)},
       "/10",
       "STRICT",
       "NO"},
      {"a list starting with / is kept",
       "/10/20",
       "STRICT",
       "N",
       {ex(scan::CTRL_F10)},
       "/10/20",
       "STRICT",
       "NO"},
      {"NONE gets its / too",
       "NONE",
       "nostrict",
       "N",
       {ex(scan::CTRL_F10)},
       "/NONE",
       "NOSTRICT",
       "NO"},
      {"an empty list becomes /", "", "STRICT", "N", {ex(scan::CTRL_F10)}, "/", "STRICT", "NO"},
      {"leading blanks go before the / is added",
       "  10/20",
       "STRICT",
       "N",
       {ex(scan::CTRL_F10)},
       "/10/20",
       "STRICT",
       "NO"},
      {"a list longer than 45 is cut",
       std::string(50, '9'),
       "STRICT",
       "N",
       {ex(scan::CTRL_F10)},
       "/" + std::string(45, '9'),
       "STRICT",
       "NO"},
      {"STRICT typed in lower case is upper-cased",
       "10",
       "",
       "N",
       {ex(scan::PGDN), ex(scan::UP), ch('s'), ch('t'), ch('r'), ch('i'), ch('c'), ch('t'),
        ex(scan::CTRL_F10)},
       "/10",
       "STRICT",
       "NO"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    dir_.write("TALLIX.CFG",
               crlf({"DOOR.SYS", "b", "c", "d", "e", "f", "1", "2", r.line9, r.line10, r.line11}));
    // A new console for the row, so keys that an earlier row left unread cannot be typed into this
    // one.
    QueuedConsole console;
    for (const Key& k : r.keys) console.queue_key(k);
    std::string errors;
    // The settings are loaded as an argument of the call, so this row's file must already be on
    // disk. ASSERT stops the table at the first run that does not end with 0.
    ASSERT_EQ(run_tlxcfg(console, clock_, load_editor_settings(), errors), 0) << errors;
    EXPECT_EQ(saved(),
              crlf({"DOOR.SYS", "b", "c", "d", "e", "f", "1", "2", r.out9, r.out10, r.out11}));
  }
}

TEST_F(SaveTest, ATenLineFileGetsAnEmptyLineElevenSavedAsNo) {
  dir_.write("TALLIX.CFG", crlf({"DOOR.SYS", "b", "f", "l", "r", "g", "0", "0", "NONE", "STRICT"}));
  const EditorSettings settings = load_editor_settings();
  EXPECT_EQ(settings.lines[10], "");
  EXPECT_EQ(fields_from_settings(settings)[9].value, " ");
  ASSERT_EQ(run({ex(scan::CTRL_F10)}), 0);
  EXPECT_EQ(saved(),
            crlf({"DOOR.SYS", "b", "f", "l", "r", "g", "0", "0", "/NONE", "STRICT", "NO"}));
}

// Trimming, cutting to a width or dropping control bytes would each change one of these values,
// and a single changed byte fails the comparison.
TEST_F(SaveTest, LineFiveIsWrittenExactlyAsRead) {
  struct Row {
    const char* name;
    std::string line5;
  } rows[] = {
      {"empty", ""},
      {"blanks only", "     "},
      {"longer than any field", std::string(200, 'r')},
      {"control and high bytes", "\x01\x7f\xcd\xb0 x\t"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The other ten lines are already as a save writes them, with /3, STRICT and YES, so the saved
    // file has to equal the loaded one entirely.
    const std::string file =
        crlf({"DOOR.SYS", "b", "c", "d", r.line5, "f", "1", "2", "/3", "STRICT", "YES"});
    dir_.write("TALLIX.CFG", file);
    QueuedConsole console;
    console.queue_key(ex(scan::CTRL_F10));
    std::string errors;
    ASSERT_EQ(run_tlxcfg(console, clock_, load_editor_settings(), errors), 0) << errors;
    EXPECT_EQ(saved(), file);
  }
}

// Reading stops at the Ctrl-Z byte, 0x1a, so the garbage behind it is dropped even though lines
// past the eleventh are otherwise kept.
TEST_F(SaveTest, LineFeedEndsAndCtrlZAreReadAndCrLfWritten) {
  dir_.write("TALLIX.CFG",
             "DOOR.SYS\nb\nc\nd\ne\nf\n1\n2\n/3\nSTRICT\nYES\n\x1a"
             "garbage\r\n");
  ASSERT_EQ(run({ex(scan::CTRL_F10)}), 0);
  EXPECT_EQ(saved(), crlf({"DOOR.SYS", "b", "c", "d", "e", "f", "1", "2", "/3", "STRICT", "YES"}));
}

TEST_F(SaveTest, LinesAfterTheEleventhAreKept) {
  dir_.write("TALLIX.CFG", crlf({"DOOR.SYS", "b", "c", "d", "e", "f", "1", "2", "/3", "STRICT",
                                 "YES", "twelve", "thirteen"}));
  ASSERT_EQ(run({ex(scan::CTRL_F10)}), 0);
  EXPECT_EQ(saved(), crlf({"DOOR.SYS", "b", "c", "d", "e", "f", "1", "2", "/3", "STRICT", "YES",
                           "twelve", "thirteen"}));
}

// Screen columns count from 1 and row_text from 0: the 19 characters of the message start at index
// 29, which is column 30, and end in column 48. The two cells checked for colour are those ends.
TEST_F(SaveTest, TheSaveShowsUpdatingAndEndsInBrightWhiteOnBlue) {
  dir_.write("TALLIX.CFG", SAMPLE);
  ASSERT_EQ(run({ESC}), 0);
  const Screen& s = console_.screen();
  EXPECT_EQ(s.row_text(24).substr(29, 19), "Updating TALLIX.CFG");
  EXPECT_EQ(s.row_text(24).substr(0, 29), std::string(29, ' '));
  EXPECT_EQ(s.at(24, 30).attr, FORM_VALUE_ATTR);
  EXPECT_EQ(s.at(24, 48).attr, FORM_VALUE_ATTR);
  // This is the screen's current colour, the one left set when the editor ends, not that of a
  // cell.
  EXPECT_EQ(s.attr(), FORM_LABEL_ATTR);
}

TEST_F(SaveTest, AMissingFileStartsEmptyAndIsCreatedOnSave) {
  const EditorSettings settings = load_editor_settings();
  EXPECT_TRUE(settings.created);
  for (const FormField& f : fields_from_settings(settings)) {
    SCOPED_TRACE(f.line);
    EXPECT_EQ(f.value, std::string(size_t(f.width), ' '));
  }
  // The new file names no drop file the door knows and no log: saved at the sysop's word.
  for (const Key& k : {ch('U'), ex(scan::PGDN), ch('y'), ENTER, ch('y')}) console_.queue_key(k);
  // Five keys already wait in console_: U for the first field, PgDn to the last, y, Enter to
  // finish, and y once more to answer the question about the faults.
  QueuedConsole& console = console_;
  std::string errors;
  // The notice stands on row 24 while the form is edited; the queue runs dry before the save.
  {
    QueuedConsole peek;
    // With no keys queued, editing is interrupted as soon as the form and its notice are drawn.
    run_tlxcfg(peek, clock_, settings, errors);
    EXPECT_NE(peek.screen().row_text(24).find("TALLIX.CFG not found - a new file will be created"),
              std::string::npos);
    EXPECT_FALSE(file_exists("TALLIX.CFG"));
  }
  ASSERT_EQ(run_tlxcfg(console, clock_, settings, errors), 0) << errors;
  EXPECT_EQ(saved(), crlf({"U", "", "", "", "", "", "", "", "/", "", "YES"}));
  EXPECT_EQ(console.screen().row_text(24).find("not found"), std::string::npos);
}

// The empty file and the one with nine lines run out before the tenth line is read. The
// exception's text is compared whole, file name included.
TEST_F(SaveTest, FilesThatCannotBeLoadedNameTheFaultAndStayUntouched) {
  struct Row {
    const char* name;
    std::string content;  // "" with dir: a directory stands in the file's place
    bool dir;
    std::string message;
  } rows[] = {
      {"empty file", "", false, "TALLIX.CFG: Input past end of file"},
      {"nine lines", crlf({"1", "2", "3", "4", "5", "6", "7", "8", "9"}), false,
       "TALLIX.CFG: Input past end of file"},
      {"a directory", "", true, "TALLIX.CFG: Path/File access error"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A file and a directory cannot share the name TALLIX.CFG in one place, so a row gets a
    // directory of its own.
    test::TempDir dir;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    if (r.dir)
      dir.mkdir("TALLIX.CFG");
    else
      dir.write("TALLIX.CFG", r.content);
    try {
      load_editor_settings();
      // Reached only if the load did not throw; without it, a load that accepted the broken file
      // would go unnoticed.
      ADD_FAILURE() << "loaded";
    } catch (const SettingsFileError& e) {
      EXPECT_EQ(std::string(e.what()), r.message);
    }
    if (!r.dir) {
      EXPECT_EQ(dir.read("TALLIX.CFG"), r.content);
    }
    // Go back before dir is destroyed at the end of this pass, so the process does not stand in a
    // directory that is going away.
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
}

TEST_F(SaveTest, AFileNamedInLowerCaseIsFoundAndReplaced) {
  dir_.write("tallix.cfg", SAMPLE);
  ASSERT_EQ(run({ESC}), 0);
  EXPECT_EQ(dir_.read("tallix.cfg").substr(0, 42), pad("C:\\PCB\\USERS.SYS", 40) + "\r\n");
  // stat on the upper-case name has to fail, which needs a file system that tells upper from lower
  // case.
  struct stat st {};
  EXPECT_NE(stat(dir_.file("TALLIX.CFG").c_str(), &st), 0);  // no second file beside it
}

TEST_F(SaveTest, AFailedSaveLeavesTheOldFileWholeAndSaysWhy) {
  dir_.write("TALLIX.CFG", SAMPLE);
  // This mode is read back after the later save; a replacement file that did not take it over
  // could show there.
  ASSERT_EQ(chmod(dir_.file("TALLIX.CFG").c_str(), 0640), 0);
  inject_write_failure(ENOSPC);
  // The result is 1 because the keys are used up at the question that follows a failed save.
  EXPECT_EQ(run({ex(scan::DOWN), ch('X'), ex(scan::CTRL_F10)}), 1);
  EXPECT_EQ(saved(), SAMPLE);
  EXPECT_NE(errors_.find("Disk full"), std::string::npos) << errors_;
  EXPECT_NE(console_.screen().row_text(24).find("Disk full"), std::string::npos);
  // Nothing else was left in the directory.
  EXPECT_EQ(system(("test $(ls -A " + dir_.path() + " | wc -l) -eq 1").c_str()), 0);

  // The next save goes through and keeps the file's permissions.
  inject_write_failure(0);
  QueuedConsole again;
  again.queue_key(ESC);
  std::string errors;
  ASSERT_EQ(run_tlxcfg(again, clock_, load_editor_settings(), errors), 0) << errors;
  struct stat st {};
  ASSERT_EQ(stat(dir_.file("TALLIX.CFG").c_str(), &st), 0);
  // The mask drops the file type bits of st_mode and keeps the nine permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(SaveTest, ASettingsFileSwappedForALinkIsNotWrittenThrough) {
  // Someone replaced TALLIX.CFG by a link to a file of theirs between the load and the
  // save: the save is refused and says why, and neither the link nor its target changes.
  dir_.write("TALLIX.CFG", SAMPLE);
  // The load has to come before the swap below: the test is about what the save finds in place of
  // the file that was read.
  const EditorSettings settings = load_editor_settings();
  const std::string target = dir_.write("elsewhere/.bashrc", "alias ls='ls -F'\n");
  ASSERT_EQ(unlink(dir_.file("TALLIX.CFG").c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), dir_.file("TALLIX.CFG").c_str()), 0);
  console_.queue_key(ESC);
  EXPECT_EQ(run_tlxcfg(console_, clock_, settings, errors_), 1);
  EXPECT_NE(errors_.find("Path/File access error"), std::string::npos) << errors_;
  EXPECT_EQ(dir_.read("elsewhere/.bashrc"), "alias ls='ls -F'\n");
  struct stat st {};
  // lstat describes the link itself; stat would follow it to the target, and S_ISLNK could not be
  // true.
  ASSERT_EQ(lstat(dir_.file("TALLIX.CFG").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// The shared fixture that the door's settings reader is tested with is what TLXCFG writes.
TEST_F(SaveTest, TheSharedFixtureIsWhatTlxcfgSaves) {
  dir_.write("TALLIX.CFG", crlf({"C:\\PCB\\USERS.SYS", "Hot Spot BBS", "John", "Smith", "RESERVED",
                                 "TALLIX.LOG", "5", "100000", "10/20", "strict"}));
  ASSERT_EQ(run({ex(scan::PGDN), ch('y'), ENTER}), 0) << errors_;
  EXPECT_EQ(saved(), read_whole_file(std::string(TALLIX_SOURCE_DIR) +
                                     "/tests/data/settings/saved_by_tlxcfg.cfg"));
}

// The Z changes the first field, so there is an edit to lose when the keys end; the unchanged
// bytes show that an unfinished form is not saved.
TEST_F(SaveTest, InterruptedEditingWritesNothing) {
  dir_.write("TALLIX.CFG", SAMPLE);
  EXPECT_EQ(run({ch('Z')}), 1);  // the keys run out before editing ends
  EXPECT_EQ(saved(), SAMPLE);
  EXPECT_NE(errors_.find("left as it was"), std::string::npos);
}

// ---- What ends the form besides a save that goes through ----

const Key CTRL_Q = ch('\x11'), CTRL_C = ch('\x03'), CTRL_F10 = ex(scan::CTRL_F10);

// Joins the lists in the order given; an empty part adds nothing, which the rows with no further
// keys rely on.
std::vector<Key> keys(std::initializer_list<std::vector<Key>> parts) {
  std::vector<Key> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
std::vector<Key> typed(std::string_view text) {
  std::vector<Key> k;
  for (char c : text) k.push_back(ch(c));
  return k;
}

// SAMPLE as Ctrl-F10 saves it, with one line (from 1) replaced.
std::string finished_sample(int line = 0, std::string_view text = {}) {
  std::vector<std::string> lines = {"C:\\PCB\\USERS.SYS",
                                    "Hot Spot BBS",
                                    "John",
                                    "Smith",
                                    "  reserved\tline 5 ",
                                    "CALLER",
                                    "5",
                                    "100000",
                                    "/10/20",
                                    "STRICT",
                                    "YES"};
  if (line > 0) lines[size_t(line - 1)] = text;
  std::string out;
  for (const std::string& l : lines) (out += l) += "\r\n";
  return out;
}

// Field 2 (the BBS name) starts with an X: the edit of the cases below.
const std::vector<Key> EDIT_BBS_NAME = {ex(scan::DOWN), ch('X')};
const std::string EDITED = finished_sample(2, "Xot Spot BBS");

// A save that fails keeps the form and every edit: the sysop tries again, saves to another
// file, or goes back to editing.
TEST_F(SaveTest, AFailedSaveKeepsTheFormAndItsEdits) {
  // This message goes with exit code 0: the edits did reach a file, so a text in errors does not
  // by itself mean a failed run.
  const std::string SAVED_ELSEWHERE = "Saved to other.cfg; TALLIX.CFG was left as it was";
  struct Row {
    const char* name;
    // These follow the edit and a first Ctrl-F10, so a row starts at the question about R, F or
    // Esc.
    std::vector<Key> then;  // the keys after the failure
    int code;
    std::string main_file;  // TALLIX.CFG afterwards
    std::string other;      // other.cfg afterwards ("" when there is none)
    std::string errors;     // left for standard error
    // When not empty, this is put in other.cfg beforehand, and the editor then asks before
    // replacing it.
    std::string other_before = {};
    int beeps = 0;
  } rows[] = {
      {"R tries again", {ch('r')}, 0, EDITED, "", ""},
      {"F saves to another file", keys({{ch('f')}, typed("other.cfg"), {ENTER}}), 0, SAMPLE, EDITED,
       SAVED_ELSEWHERE},
      {"Esc goes back to the form, cursor where it stood",
       {ESC, ch('Y'), CTRL_F10},
       0,
       finished_sample(2, "XYt Spot BBS"),
       "",
       ""},
      {"Esc at the file name goes back to the question",
       keys({{ch('f')}, typed("oth"), {ESC, ch('R')}}), 0, EDITED, "", ""},
      {"Enter on no file name goes back to the question",
       {ch('F'), ENTER, ch('r')},
       0,
       EDITED,
       "",
       ""},
      {"Backspace edits the file name",
       keys({{ch('f')}, typed("otherx"), {ch('\x08')}, typed(".cfg"), {ENTER}}), 0, SAMPLE, EDITED,
       SAVED_ELSEWHERE},
      {"a key that is no answer beeps", {ch('z'), ex(scan::F1), ch('r')}, 0, EDITED, "", "", {}, 2},
      {"a second failure asks again",
       keys({{ch('f')}, typed("nodir/x.cfg"), {ENTER, ch('f')}, typed("other.cfg"), {ENTER}}), 0,
       SAMPLE, EDITED, SAVED_ELSEWHERE},
      {"another file that exists is replaced at Y",
       keys({{ch('f')}, typed("other.cfg"), {ENTER, ch('y')}}), 0, SAMPLE, EDITED, SAVED_ELSEWHERE,
       "old\r\n"},
      {"another file that exists is kept at N",
       keys({{ch('f')}, typed("other.cfg"), {ENTER, ch('n'), ch('r')}}), 0, EDITED, "old\r\n", "",
       "old\r\n"},
      {"the keys run out at the question: nothing is saved",
       {},
       1,
       SAMPLE,
       "",
       "Cannot save TALLIX.CFG: Permission denied; the old file was left as it was"},
      {"the keys run out back on the form: editing was interrupted",
       {ESC},
       1,
       SAMPLE,
       "",
       "Editing was interrupted; TALLIX.CFG was left as it was"},
      {"Ctrl-Q after going back asks before the edits are dropped",
       {ESC, CTRL_Q, ch('y')},
       0,
       SAMPLE,
       "",
       "Nothing was saved; TALLIX.CFG was left as it was"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    dir_.write("TALLIX.CFG", SAMPLE);
    // The result is ignored: after a row that saved no other file there is nothing to remove.
    unlink(dir_.file("other.cfg").c_str());
    if (!r.other_before.empty()) dir_.write("other.cfg", r.other_before);
    QueuedConsole console;
    for (const Key& k : keys({EDIT_BBS_NAME, {CTRL_F10}, r.then})) console.queue_key(k);
    std::string errors;
    const EditorSettings settings = load_editor_settings();
    // Set just before the run, so the first Ctrl-F10 in it meets the failure; EACCES is shown as
    // Permission denied.
    inject_write_failure(EACCES);
    EXPECT_EQ(run_tlxcfg(console, clock_, settings, errors), r.code) << errors;
    inject_write_failure(0);
    EXPECT_EQ(saved(), r.main_file);
    if (r.other.empty()) {
      EXPECT_FALSE(file_exists("other.cfg"));
    } else {
      EXPECT_EQ(dir_.read("other.cfg"), r.other);
    }
    EXPECT_EQ(errors, r.errors);
    // The row with z and F1 expects two beeps, one for each key that is no answer; the R after
    // them still works.
    EXPECT_EQ(console.beeps, r.beeps);
  }
}

TEST_F(SaveTest, AFailedSaveSaysWhyUnderTheFormAndAsksWhatNext) {
  dir_.write("TALLIX.CFG", SAMPLE);
  inject_write_failure(EACCES);
  EXPECT_EQ(run(keys({EDIT_BBS_NAME, {CTRL_F10}})), 1);
  const Screen& s = console_.screen();
  // Whole 80-column rows are compared, so leftovers of a longer text behind the message would
  // fail.
  EXPECT_EQ(s.row_text(24), pad("Cannot save TALLIX.CFG: Permission denied", 80));
  EXPECT_EQ(s.row_text(25),
            pad("R = try again, F = save to another file, Esc = back to the form", 80));
  EXPECT_EQ(s.at(24, 1).attr, FORM_VALUE_ATTR);
  // The form with its edit stands above.
  EXPECT_EQ(s.row_text(5).substr(0, 24), " BBS Name: Xot Spot BBS ");
  EXPECT_NE(s.row_text(23).find("Press ESC to end editing"), std::string::npos);

  // Another file that cannot be written either: its own fault, and the question again.
  dir_.write("TALLIX.CFG", SAMPLE);
  QueuedConsole console;
  for (const Key& k : keys({EDIT_BBS_NAME, {CTRL_F10, ch('f')}, typed("nodir/x.cfg"), {ENTER}}))
    console.queue_key(k);
  std::string errors;
  const EditorSettings settings = load_editor_settings();
  // This failure is spent on TALLIX.CFG; the second save fails by itself because nodir does not
  // exist.
  inject_write_failure(EACCES);
  EXPECT_EQ(run_tlxcfg(console, clock_, settings, errors), 1);
  EXPECT_EQ(console.screen().row_text(24), pad("Cannot save nodir/x.cfg: Path not found", 80));
  EXPECT_EQ(errors, "Cannot save nodir/x.cfg: Path not found; nodir/x.cfg was left as it was");
  EXPECT_EQ(saved(), SAMPLE);
}

// Ctrl-Q (or Ctrl-C) leaves without saving: at once when nothing was changed, else when the
// sysop says Y to the question.
TEST_F(SaveTest, CtrlQLeavesWithoutSavingAndAsksWhenSomethingChanged) {
  const std::string NOTHING_SAVED = "Nothing was saved; TALLIX.CFG was left as it was";
  struct Row {
    const char* name;
    std::vector<Key> keys;
    int code;
    std::string file;  // TALLIX.CFG afterwards
    std::string errors;
    int beeps = 0;
  } rows[] = {
      {"nothing changed: Ctrl-Q leaves at once", {CTRL_Q}, 0, SAMPLE, NOTHING_SAVED},
      {"nothing changed: Ctrl-C leaves at once", {CTRL_C}, 0, SAMPLE, NOTHING_SAVED},
      {"from the LAST name field, where Esc is refused",
       {ex(scan::DOWN), ex(scan::DOWN), ex(scan::DOWN), CTRL_Q},
       0,
       SAMPLE,
       NOTHING_SAVED},
      {"an edit typed back as it was is no change",
       keys({EDIT_BBS_NAME, {ex(scan::LEFT), ch('H'), CTRL_Q}}), 0, SAMPLE, NOTHING_SAVED},
      {"after an edit, Y leaves", keys({EDIT_BBS_NAME, {CTRL_Q, ch('y')}}), 0, SAMPLE,
       NOTHING_SAVED},
      {"after an edit, Ctrl-C asks as well", keys({EDIT_BBS_NAME, {CTRL_C, ch('Y')}}), 0, SAMPLE,
       NOTHING_SAVED},
      {"N goes back to editing; Ctrl-F10 then saves",
       keys({EDIT_BBS_NAME, {CTRL_Q, ch('n'), CTRL_F10}}), 0, EDITED, ""},
      {"Esc goes back to editing, cursor where it stood",
       keys({EDIT_BBS_NAME, {CTRL_Q, ESC, ch('Y'), CTRL_F10}}), 0,
       finished_sample(2, "XYt Spot BBS"), ""},
      {"keys that are no answer beep and are not typed",
       keys({EDIT_BBS_NAME, {CTRL_Q, ch('x'), ENTER, ch('y')}}), 0, SAMPLE, NOTHING_SAVED, 2},
      {"the keys run out at the question: nothing is saved", keys({EDIT_BBS_NAME, {CTRL_Q}}), 1,
       SAMPLE, "Editing was interrupted; TALLIX.CFG was left as it was"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    dir_.write("TALLIX.CFG", SAMPLE);
    QueuedConsole console;
    for (const Key& k : r.keys) console.queue_key(k);
    std::string errors;
    EXPECT_EQ(run_tlxcfg(console, clock_, load_editor_settings(), errors), r.code);
    EXPECT_EQ(saved(), r.file);
    // Empty is expected where N or Esc led back to the form and Ctrl-F10 then saved.
    EXPECT_EQ(errors, r.errors);
    EXPECT_EQ(console.beeps, r.beeps);
  }
}

TEST_F(SaveTest, CtrlQAsksUnderTheFormAndAMissingFileLeftAloneIsNotCreated) {
  dir_.write("TALLIX.CFG", SAMPLE);
  EXPECT_EQ(run(keys({EDIT_BBS_NAME, {CTRL_Q}})), 1);
  const Screen& s = console_.screen();
  EXPECT_EQ(s.row_text(24), pad("Your changes to TALLIX.CFG have not been saved.", 80));
  EXPECT_EQ(s.row_text(25), pad("Leave without saving them? (Y/N)", 80));

  // The second part starts with no file. Its blank form is unchanged, so Ctrl-Q leaves at once
  // with 0.
  ASSERT_EQ(unlink(dir_.file("TALLIX.CFG").c_str()), 0);
  QueuedConsole console;
  console.queue_key(CTRL_Q);
  std::string errors;
  EXPECT_EQ(run_tlxcfg(console, clock_, load_editor_settings(), errors), 0);
  EXPECT_FALSE(file_exists("TALLIX.CFG"));
}

// A file the door cannot run with is saved only when the sysop says so; otherwise the form
// goes back to the field at fault.
TEST_F(SaveTest, AFileTheDoorCannotRunWithIsSavedOnlyAtTheSysopsWord) {
  // The log file name is empty and the rest is already in its saved form. A Ctrl-F10 save writes
  // the same bytes back, so the exit code tells a saved row, 0, from the one where the keys ran
  // out, 1.
  const std::string NO_LOG = finished_sample(6, "");
  struct Row {
    const char* name;
    std::vector<Key> keys;
    int code;
    std::string file;  // TALLIX.CFG afterwards
  } rows[] = {
      {"Y saves it anyway", {CTRL_F10, ch('y')}, 0, NO_LOG},
      {"Enter on the last field asks too", {ex(scan::PGDN), ENTER, ch('Y')}, 0, NO_LOG},
      {"N goes to the log field, where a name typed is saved",
       keys({{CTRL_F10, ch('n')}, typed("TALLIX.LOG"), {CTRL_F10}}), 0,
       finished_sample(6, "TALLIX.LOG")},
      {"Esc goes back to the form as N does", keys({{CTRL_F10, ESC}, typed("CALLER"), {CTRL_F10}}),
       0, finished_sample(6, "CALLER")},
      {"the keys run out at the question: nothing is saved", {CTRL_F10}, 1, NO_LOG},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    dir_.write("TALLIX.CFG", NO_LOG);
    QueuedConsole console;
    for (const Key& k : r.keys) console.queue_key(k);
    std::string errors;
    EXPECT_EQ(run_tlxcfg(console, clock_, load_editor_settings(), errors), r.code) << errors;
    EXPECT_EQ(saved(), r.file);
  }

  // Back on the form the fault stays in sight, the cursor in the field at fault.
  {
    dir_.write("TALLIX.CFG", NO_LOG);
    QueuedConsole console;
    for (const Key& k : {CTRL_F10, ch('n')}) console.queue_key(k);
    std::string errors;
    EXPECT_EQ(run_tlxcfg(console, clock_, load_editor_settings(), errors), 1);
    EXPECT_EQ(console.screen().row_text(24),
              pad("No log file name: every session would end with error 64", 80));
    // The question is cleared from row 25 when the form takes over again, while the fault stays on
    // row 24.
    EXPECT_EQ(console.screen().row_text(25), std::string(80, ' '));
    EXPECT_EQ(console.screen().cursor_row(), 11);
    EXPECT_EQ(console.screen().cursor_col(), 19);
  }

  // Esc, which saves the values filled to their widths, asks the same.
  dir_.write("TALLIX.CFG", NO_LOG);
  // Esc would have saved the values filled with blanks, so the unchanged bytes checked next show
  // that nothing was written.
  EXPECT_EQ(run({ESC}), 1);
  EXPECT_EQ(saved(), NO_LOG);
  EXPECT_EQ(console_.screen().row_text(24),
            pad("No log file name: every session would end with error 64", 80));
  EXPECT_EQ(console_.screen().row_text(25),
            pad("The door cannot run with this file. Save anyway? (Y/N)", 80));
}

TEST_F(SaveTest, SeveralFaultsShowTheFirstAndGoToItsField) {
  std::string file = finished_sample(1, "");
  file.replace(file.find("CALLER"), 6, "");
  dir_.write("TALLIX.CFG", file);
  QueuedConsole console;
  // N goes to the field of the first fault, where DOOR.SYS is typed; the second Ctrl-F10 then
  // stops at the log name, the fault that remains.
  for (const Key& k : keys({{CTRL_F10, ch('n')}, typed("DOOR.SYS"), {CTRL_F10}}))
    console.queue_key(k);
  std::string errors;
  EXPECT_EQ(run_tlxcfg(console, clock_, load_editor_settings(), errors), 1);
  // Line 1 was typed in the field it went back to; the log is still missing.
  EXPECT_EQ(console.screen().row_text(3).substr(34, 9), "DOOR.SYS ");
  EXPECT_EQ(console.screen().row_text(24),
            pad("No log file name: every session would end with error 64", 80));
  EXPECT_EQ(saved(), file);

  // console_ is still unused in this test, so the single key leaves the first question standing.
  // With two faults, row 25 counts 1 more besides the one shown.
  run({CTRL_F10});
  EXPECT_EQ(console_.screen().row_text(24),
            pad("Line 1 names no drop file the door knows (unless the BBS passes DROP=)", 80));
  EXPECT_EQ(console_.screen().row_text(25),
            pad("The door cannot run with this file (1 more fault). Save anyway? (Y/N)", 80));
}

}  // namespace
}  // namespace tallix

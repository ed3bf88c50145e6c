// The PCBoard drop files read from real record files and written back in place: every byte
// the door does not own must come back as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "dropfile/getsys.h"
#include "dropfile/putsys.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/local_time.h"
#include "tests/support/doubles/fake_clock.h"
#include "tests/support/doubles/queued_console.h"
#include "tests/support/log_sink.h"
#include "tests/support/tempdir.h"
#include "vestry/frame.h"

namespace tallix {
namespace {

namespace fs = std::filesystem;
using Bytes = std::string;  // file contents, byte for byte

// Little-endian values written by hand, independently of the door's own byte helpers.
std::string le16(int v) {
  // The cast keeps the low 16 bits and turns a negative number into its two's complement: 300
  // gives the bytes 2C 01, and -1 gives FF FF.
  auto u = static_cast<uint16_t>(v);
  return {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
}
// Lowest byte first, always four bytes: 512000 is 0x7D000 and gives 00 D0 07 00.
std::string le32(int64_t v) {
  auto u = static_cast<uint32_t>(v);
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
  return s;
}
// Sets the exact width in both directions: a shorter text gets blanks on the right, a longer one
// is cut. A 12-character phone number in a 13-byte field gains one blank.
std::string padded(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

// Replaces as many bytes as it inserts, so the image keeps its size as long as the whole range
// lies inside it. At the end of the image it would grow instead, and an offset past the end
// throws.
void put(Bytes& b, size_t offset, const std::string& s) { b.replace(offset, s.size(), s); }

// Where two images first differ, for a readable failure.
::testing::AssertionResult same_bytes(const Bytes& actual, const Bytes& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
  // When one image is only the beginning of the other, the loop stops at the shorter length and
  // this prints "end" for the side that has run out, rather than reading past it.
  auto at = [](const Bytes& b, size_t pos) {
    return pos < b.size() ? std::to_string(static_cast<uint8_t>(b[pos])) : std::string("end");
  };
  return ::testing::AssertionFailure()
         << "sizes " << actual.size() << " / " << expected.size() << ", first difference at offset "
         << i << ": " << at(actual, i) << " instead of " << at(expected, i);
}

// A copy of the fixture node in a fresh directory that stands for drive C: (C:\PCB\...).
class PcbNode : public ::testing::Test {
 public:
  PcbNode() {
    // Each test works on its own copy, because the tests patch, cut and delete these files. PCBDAT
    // is cleared as well, since a value left in the environment would point the readers at another
    // PCBOARD.DAT.
    fs::copy(std::string(TALLIX_SOURCE_DIR) + "/tests/data/pcboard/PCB", dir_.file("PCB"),
             fs::copy_options::recursive);
    ::setenv("TALLIX_DRIVE_C", dir_.path().c_str(), 1);
    ::unsetenv("PCBDAT");
  }
  ~PcbNode() override {
    ::unsetenv("TALLIX_DRIVE_C");
    ::unsetenv("PCBDAT");
    // Takes back a write failure that a test has injected, also when an assertion ended that test
    // early, so that it does not reach the next one.
    inject_write_failure(0);
  }

  static std::string dos_path(DropFileKind kind) {
    return kind == USERS_SYS ? "C:\\PCB\\USERS.SYS" : "C:\\PCB\\PCBOARD.SYS";
  }
  // The path must be in the record before the read. The returned record is also what
  // write_drop_file needs later: it carries the kind, the paths and the raw record images taken
  // here.
  CallerRecord read(DropFileKind kind) {
    CallerRecord c;
    c.drop_file_path = dos_path(kind);
    read_drop_file(c, kind, now_);
    return c;
  }
  Bytes file(const std::string& name) const { return dir_.read("PCB/" + name); }
  // Overlays bytes on the file as it is now, so patches add up until a test writes the original
  // contents back.
  void patch(const std::string& name, size_t offset, const std::string& bytes) {
    Bytes b = file(name);
    put(b, offset, bytes);
    dir_.write("PCB/" + name, b);
  }
  void remove(const std::string& name) { fs::remove(dir_.file("PCB/" + name)); }

  // A failure of `fn`: its code and step, or {-1, -1} when it did not throw one.
  static std::pair<int, int> door_error_of(const std::function<void()>& fn) {
    // Only a DoorError is turned into a result. An exception of another type passes through and
    // fails the test that did not expect it, and {-1, -1} matches no code or step that a test asks
    // for.
    try {
      fn();
    } catch (const DoorError& e) {
      return {e.code, e.step};
    }
    return {-1, -1};
  }

  test::TempDir dir_;
  LocalTime now_{1994, 3, 16, 14, 25, 7};  // the time the readers and writers are handed
};

// The node read as start-up reads it: what a failure shows on the sysop's console, and how
// long it stays there.
class PcbNodeOnTheFrame : public PcbNode {
 protected:
  // Hides PcbNode::read, so tests on this fixture go through the reader that shows its failures on
  // the console, while PcbNode tests get the bare error. It takes the time from clock_ instead of
  // now_.
  CallerRecord read(DropFileKind kind) {
    CallerRecord c;
    c.drop_file_path = dos_path(kind);
    read_drop_file_shown(console_, clock_, c, kind);
    return c;
  }

  // now_ belongs to the base class and is therefore built before this clock starts from it. Waits
  // are measured on this clock, so a test can check a pause of four seconds without sitting
  // through it.
  FakeClock clock_{now_};
  QueuedConsole console_;
};

using Getter = std::function<std::string(const CallerRecord&)>;
// The getter turns the field into text, so that strings and numbers can stand in one table and be
// compared in the same way.
struct FieldRow {
  const char* name;
  Getter get;
  std::string expected;
};
// The argument is the bare name of a CallerRecord member. TEXT is for string members and NUM for
// numeric ones, whose flags then read "-1" for yes and "0" for no.
#define TEXT(f) [](const CallerRecord& r) { return r.f; }
#define NUM(f) [](const CallerRecord& r) { return std::to_string(r.f); }

// A mismatch does not stop the loop, so one run reports each wrong field under its row name.
void expect_fields(const CallerRecord& c, const std::vector<FieldRow>& rows) {
  for (const FieldRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.get(c), row.expected);
  }
}

// The PCBOARD.SYS fields that both kinds read.
const std::vector<FieldRow> kCallState = {
    {"screen_display", NUM(screen_display), "-1"},
    {"printer_on", NUM(printer_on), "0"},
    {"page_bell", NUM(page_bell), "-1"},
    {"caller_alarm", NUM(caller_alarm), "0"},
    {"pcb_sysop_flag", TEXT(pcb_sysop_flag), "N"},
    {"error_correcting", NUM(error_correcting), "1"},
    {"graphics_mode", TEXT(graphics_mode), "Y"},
    {"color_graphics", NUM(color_graphics), "-1"},
    {"port_speed", TEXT(port_speed), "19200"},
    {"connect_speed", TEXT(connect_speed), "14400"},
    {"user_record", NUM(user_record), "2"},
    {"first_name", TEXT(first_name), "JOHN"},
    {"logon_minute", NUM(logon_minute), "600"},
    {"logon_time", TEXT(logon_time), "10:00"},
    {"daily_download_bytes", NUM(daily_download_bytes), "512000"},
    {"start_minutes_left", NUM(start_minutes_left), "45"},
    {"node", NUM(node), "3"},
    {"com_port", NUM(com_port), "2"},
    {"pcboard_dat_path", TEXT(pcboard_dat_path), "C:\\PCB\\PCBOARD.DAT"},
    {"users_file_path", TEXT(users_file_path), "C:\\PCB\\USERS"},
    {"caller_log_path", TEXT(caller_log_path), "C:\\PCB\\MAIN\\CALLER"},
    {"last_call_date", TEXT(last_call_date), "03-15-94"},
    {"last_scan_date", TEXT(last_scan_date), "940310"},
    {"expiration_date", TEXT(expiration_date), "951231"},
};

// PCBOARD.SYS names user record 2, and records are counted from 1 with 400 bytes each, so the
// caller's data starts at offset (2 - 1) * 400 = 400 of the users file.
TEST_F(PcbNode, PcboardSysTakesTheCallAndTheUsersFileRecord) {
  CallerRecord c = read(PCBOARD_SYS);
  expect_fields(c, kCallState);
  expect_fields(c, {
                       {"drop_kind", NUM(drop_kind), "1"},
                       {"password", TEXT(password), "SECRET"},
                       {"minutes_used", NUM(minutes_used), "12"},
                       {"full_name", TEXT(full_name), "JOHN Q PUBLIC"},
                       {"city", TEXT(city), "SPRINGFIELD, IL"},
                       {"data_phone", TEXT(data_phone), "217-555-0101"},
                       {"home_phone", TEXT(home_phone), "217-555-0199"},
                       {"expert_mode", TEXT(expert_mode), "N"},
                       {"protocol", TEXT(protocol), "Z"},
                       {"security_level", NUM(security_level), "20"},
                       {"times_on", NUM(times_on), "57"},
                       {"page_length", NUM(page_length), "23"},
                       {"uploads", NUM(uploads), "3"},
                       {"downloads", NUM(downloads), "12"},
                       {"comment as stored", TEXT(comment), padded("Likes ratio doors", 30)},
                       {"no expired level", NUM(expired_security_level), "0"},
                       {"no byte counts", NUM(download_bytes), "0"},
                   });
  // The raw records stay in the caller record for the write-back: the 128 bytes of PCBOARD.SYS and
  // the caller's own 400-byte users record, not the whole users file. This kind does not read
  // USERS.SYS, so that image stays empty.
  EXPECT_EQ(c.pcb_sys_image.size(), 128u);
  EXPECT_EQ(c.pcb_user_image.size(), 400u);
  EXPECT_TRUE(c.users_sys_image.empty());
}

// The fixture gives the same caller different values in the two sources, such as level 20 in the
// users file and 30 in USERS.SYS, so a field taken from the wrong file shows up. The state of the
// call still comes from PCBOARD.SYS.
TEST_F(PcbNode, UsersSysTakesTheCallerFromUsersSys) {
  CallerRecord c = read(USERS_SYS);
  expect_fields(c, kCallState);
  expect_fields(c, {
                       {"drop_kind", NUM(drop_kind), "2"},
                       {"password from offset 91, not PCBOARD.SYS", TEXT(password), "SECRET2"},
                       {"minutes_used is not read", NUM(minutes_used), "0"},
                       {"NUL-padded name", TEXT(full_name), "John Q Public"},
                       {"city", TEXT(city), "Shelbyville, IL"},
                       {"data_phone", TEXT(data_phone), "217-555-0102"},
                       {"home_phone", TEXT(home_phone), "217-555-0198"},
                       {"expert byte 1", TEXT(expert_mode), "Y"},
                       {"protocol", TEXT(protocol), "X"},
                       {"security_level", NUM(security_level), "30"},
                       {"times_on", NUM(times_on), "58"},
                       {"page_length", NUM(page_length), "24"},
                       {"uploads", NUM(uploads), "4"},
                       {"downloads", NUM(downloads), "13"},
                       {"today_download_bytes", NUM(today_download_bytes), "100000"},
                       {"comment", TEXT(comment), "From USERS.SYS"},
                       {"minutes_used_today", NUM(minutes_used_today), "30"},
                       {"expired_security_level", NUM(expired_security_level), "10"},
                       {"download_bytes", NUM(download_bytes), "2500000"},
                       {"upload_bytes", NUM(upload_bytes), "600000"},
                   });
  EXPECT_EQ(c.users_sys_image.size(), 258u);
}

TEST_F(PcbNode, FieldEdgeCases) {
  // Each row patches one place in one file, reads the node as the given kind and looks at a single
  // field. The file that is patched need not be the one that names the kind.
  struct Row {
    const char* name;
    DropFileKind kind;
    std::string file;
    size_t offset;
    std::string bytes;
    Getter get;
    std::string expected;
  };
  // Offsets written as 400 + n lie in user record 2. Single bytes are read unsigned, so FA is
  // level 250 and not -6, while the four-byte counts are signed, so FF FF FF FF is -1. The name
  // with NULs is built with an explicit length of 9, as a plain literal would end at the first
  // NUL; its two inner NULs come back as two blanks and the trailing ones are dropped.
  const std::vector<Row> rows = {
      {"Local connect speed", PCBOARD_SYS, "PCBOARD.SYS", 18, "Local", TEXT(connect_speed),
       "LOCAL"},
      {"node byte 0", PCBOARD_SYS, "PCBOARD.SYS", 111, std::string(1, '\0'), NUM(node), "0"},
      {"node byte is unsigned", USERS_SYS, "PCBOARD.SYS", 111, "\xff", NUM(node), "255"},
      {"only -1 is yes", PCBOARD_SYS, "PCBOARD.SYS", 0, " 1", NUM(screen_display), "0"},
      {"blank sysop flag", PCBOARD_SYS, "PCBOARD.SYS", 8, " ", TEXT(pcb_sysop_flag), ""},
      {"no error correction", PCBOARD_SYS, "PCBOARD.SYS", 9, " 0", NUM(error_correcting), "0"},
      {"graphics N", PCBOARD_SYS, "PCBOARD.SYS", 11, "N", TEXT(graphics_mode), "N"},
      {"graphics N gives no colour", PCBOARD_SYS, "PCBOARD.SYS", 11, "N", NUM(color_graphics), "0"},
      {"lower-case y is not Y", PCBOARD_SYS, "PCBOARD.SYS", 11, "y", TEXT(graphics_mode), "N"},
      {"port that is no digit", PCBOARD_SYS, "PCBOARD.SYS", 125, "X", NUM(com_port), "0"},
      {"security level byte is unsigned", PCBOARD_SYS, "USERS", 400 + 107, "\xfa",
       NUM(security_level), "250"},
      {"a date of another year", PCBOARD_SYS, "USERS", 400 + 87, "991231", TEXT(last_call_date),
       "12-31-99"},
      {"a blank date stays empty", PCBOARD_SYS, "USERS", 400 + 87, "      ", TEXT(last_call_date),
       ""},
      {"NULs inside a USERS.SYS name", USERS_SYS, "USERS.SYS", 40,
       std::string("John\0\0Doe", 9) + std::string(17, '\0'), TEXT(full_name), "John  Doe"},
      {"expert byte 2 is not expert", USERS_SYS, "USERS.SYS", 140, "\x02", TEXT(expert_mode), "N"},
      {"negative today bytes", USERS_SYS, "USERS.SYS", 154, "\xff\xff\xff\xff",
       NUM(today_download_bytes), "-1"},
      {"largest byte count", USERS_SYS, "USERS.SYS", 228, "\xff\xff\xff\x7f", NUM(download_bytes),
       "2147483647"},
  };
  const Bytes sys = file("PCBOARD.SYS"), users = file("USERS"), dsys = file("USERS.SYS");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // All three files are restored for each row, or the patch of an earlier row would still be
    // there, for example the port that is no digit.
    dir_.write("PCB/PCBOARD.SYS", sys);
    dir_.write("PCB/USERS", users);
    dir_.write("PCB/USERS.SYS", dsys);
    patch(row.file, row.offset, row.bytes);
    EXPECT_EQ(row.get(read(row.kind)), row.expected);
  }
}

TEST_F(PcbNode, PcbdatNamesPcboardDatWhateverTheDropFilePath) {
  dir_.mkdir("ALT");
  std::vector<std::string> lines = split_text_lines(file("PCBOARD.DAT"));
  lines[29] = "C:\\ALT\\CALLER";
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  dir_.write("ALT/MAIN.DAT", text);
  ::setenv("PCBDAT", "C:\\ALT\\MAIN.DAT", 1);
  for (DropFileKind kind : {PCBOARD_SYS, USERS_SYS}) {
    SCOPED_TRACE(kind);
    CallerRecord c = read(kind);
    EXPECT_EQ(c.pcboard_dat_path, "C:\\ALT\\MAIN.DAT");
    EXPECT_EQ(c.caller_log_path, "C:\\ALT\\CALLER");
  }
}

TEST_F(PcbNode, PcboardDatLinesAreKeptAsReadAndTheUsersFileOpensWithoutTheirBlanks) {
  std::vector<std::string> lines = split_text_lines(file("PCBOARD.DAT"));
  lines[28] = "C:\\PCB\\USERS  ";
  lines[29] = " C:\\PCB\\MAIN\\CALLER ";
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  dir_.write("PCB/PCBOARD.DAT", text);
  CallerRecord c = read(PCBOARD_SYS);
  EXPECT_EQ(c.users_file_path, "C:\\PCB\\USERS  ");
  EXPECT_EQ(c.caller_log_path, " C:\\PCB\\MAIN\\CALLER ");
  // The city comes from the users file, so finding it proves that the file was opened although the
  // stored path ends in two blanks.
  EXPECT_EQ(c.city, "SPRINGFIELD, IL");
}

// What may stand at PCBOARD.SYS instead of a file to read: each is the missing drop file,
// with its screen.
struct NotAFile {
  const char* name;
  // Gets the host path, not the DOS one, and runs after the real file has been removed. Doing
  // nothing therefore means a missing file.
  std::function<void(const std::string& path)> make;
};

// GoogleTest finds this function by its name and uses it to print the parameter; without it, a
// failure would show the raw bytes of the struct.
void PrintTo(const NotAFile& row, std::ostream* os) { *os << row.name; }

class PcboardSysNotAFile : public PcbNodeOnTheFrame,
                           public ::testing::WithParamInterface<NotAFile> {};

TEST_P(PcboardSysNotAFile, ShowsTheErrorScreenThenFails53) {
  // The name has to be free first, because mkfifo and mkdir fail when something already stands
  // there.
  remove("PCBOARD.SYS");
  GetParam().make(dir_.file("PCB/PCBOARD.SYS"));
  // An ordinary blocking open of a FIFO waits until a writer comes. A reader that opened this one
  // that way would hang here instead of failing with 53.
  auto [code, step] = door_error_of([&] { read(PCBOARD_SYS); });
  EXPECT_EQ(code, 53);
  EXPECT_EQ(step, 50);
  const Screen& scr = console_.screen();
  // Screen rows and columns count from 1 but substr counts from 0, so index 19 is column 20, the
  // cell whose attribute is checked next. The message is 27 characters long.
  EXPECT_EQ(scr.row_text(19).substr(19, 27), "Error reading System File!!");
  EXPECT_EQ(scr.at(19, 20).attr, 0x0C);
  EXPECT_EQ(scr.row_text(1), std::string(80, ' '));
  EXPECT_EQ(console_.beeps, 1);
  // Without a key the screen stays for at least four seconds, and less than five, on the fake
  // clock.
  EXPECT_GE(clock_.monotonic_ms(), 4000);
  EXPECT_LT(clock_.monotonic_ms(), 5000);
}

INSTANTIATE_TEST_SUITE_P(PcbNodeOnTheFrame, PcboardSysNotAFile,
                         ::testing::Values(NotAFile{"Missing", [](const std::string&) {}},
                                           NotAFile{"AFifoNobodyWrites",
                                                    [](const std::string& p) {
                                                      // A fatal assertion returns from the function it
                                                      // stands in, which must return void. Here it leaves
                                                      // only this lambda, and the test body goes on after
                                                      // reporting the failure.
                                                      ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
                                                    }},
                                           NotAFile{"ADirectory",
                                                    [](const std::string& p) {
                                                      ASSERT_EQ(::mkdir(p.c_str(), 0700), 0);
                                                    }}),
                         [](const ::testing::TestParamInfo<NotAFile>& row) {
                           // The name becomes part of the test name, where GoogleTest allows only
                           // letters, digits and underscores; that is why the rows are named
                           // without blanks.
                           return std::string(row.param.name);
                         });

TEST_F(PcbNodeOnTheFrame, AKeyCutsTheMissingFileWaitShort) {
  remove("PCBOARD.SYS");
  // The key is queued before the read, so it is already waiting when the error screen starts its
  // pause. It shortens the pause only; the error is still 53.
  console_.queue_key(Key::character('x'));
  EXPECT_EQ(door_error_of([&] { read(PCBOARD_SYS); }).first, 53);
  EXPECT_LT(clock_.monotonic_ms(), 1000);
}

TEST_F(PcbNode, ReadFailuresCarryTheFileLayersCodeAndTheReadersStep) {
  struct Row {
    const char* name;
    DropFileKind kind;
    // Takes the fixture itself, so a row can patch, cut or delete whatever it needs. This is why
    // the members of PcbNode are public: these lambdas reach them through a plain PcbNode
    // reference.
    std::function<void(PcbNode&)> damage;
    int code, step;
  };
  // The user record number is a 16-bit value at offset 23 of PCBOARD.SYS. The users file holds
  // three records, so 4 lies past its end and gives 62, while 0 and -1 are no record numbers and
  // give 63.
  auto user_record = [](int n) { return [n](PcbNode& t) { t.patch("PCBOARD.SYS", 23, le16(n)); }; };
  // The step tells which reader was running, not which file failed: 50 for PCBOARD_SYS and 51 for
  // USERS_SYS. A missing PCBOARD.SYS therefore gives step 51 when USERS.SYS is the drop file.
  const std::vector<Row> rows = {
      {"USERS.SYS missing", USERS_SYS, [](PcbNode& t) { t.remove("USERS.SYS"); }, 53, 51},
      {"PCBOARD.SYS missing beside USERS.SYS", USERS_SYS,
       [](PcbNode& t) { t.remove("PCBOARD.SYS"); }, 53, 51},
      {"PCBOARD.SYS cut short", PCBOARD_SYS,
       [](PcbNode& t) { t.dir_.write("PCB/PCBOARD.SYS", t.file("PCBOARD.SYS").substr(0, 100)); },
       62, 50},
      {"USERS.SYS cut short", USERS_SYS,
       [](PcbNode& t) { t.dir_.write("PCB/USERS.SYS", t.file("USERS.SYS").substr(0, 200)); }, 62,
       51},
      {"PCBOARD.DAT missing", PCBOARD_SYS, [](PcbNode& t) { t.remove("PCBOARD.DAT"); }, 53, 50},
      {"PCBOARD.DAT of 29 lines", USERS_SYS,
       [](PcbNode& t) {
         std::vector<std::string> lines = split_text_lines(t.file("PCBOARD.DAT"), 29);
         std::string text;
         for (const std::string& l : lines) text += l + "\r\n";
         t.dir_.write("PCB/PCBOARD.DAT", text);
       },
       62, 51},
      {"users file missing", PCBOARD_SYS, [](PcbNode& t) { t.remove("USERS"); }, 53, 50},
      {"user record past the end", PCBOARD_SYS, user_record(4), 62, 50},
      {"user record past the end, USERS.SYS", USERS_SYS, user_record(4), 62, 51},
      {"user record 0", PCBOARD_SYS, user_record(0), 63, 50},
      {"negative user record", USERS_SYS, user_record(-1), 63, 51},
  };
  const Bytes sys = file("PCBOARD.SYS"), users = file("USERS"), dsys = file("USERS.SYS"),
              dat = file("PCBOARD.DAT");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows delete and shorten files, so all four are written back before the next damage is
    // done.
    dir_.write("PCB/PCBOARD.SYS", sys);
    dir_.write("PCB/USERS", users);
    dir_.write("PCB/USERS.SYS", dsys);
    dir_.write("PCB/PCBOARD.DAT", dat);
    row.damage(*this);
    auto [code, step] = door_error_of([&] { read(row.kind); });
    EXPECT_EQ(code, row.code);
    EXPECT_EQ(step, row.step);
  }
}

TEST_F(PcbNodeOnTheFrame, ShortPcboardSysBesideUsersSysEndsWithItsMessage) {
  // One byte less than the full record of 128 is already too short.
  dir_.write("PCB/PCBOARD.SYS", file("PCBOARD.SYS").substr(0, 127));
  // On the frame this case leaves by ProgramExit after its message and the pause, where a missing
  // PCBOARD.SYS as the drop file itself ends in a DoorError.
  EXPECT_THROW(read(USERS_SYS), ProgramExit);
  EXPECT_NE(console_.screen().text().find("Error reading PCBOARD.SYS"), std::string::npos);
  EXPECT_EQ(console_.beeps, 1);
  EXPECT_GE(clock_.monotonic_ms(), 4000);
}

// Nothing on the caller's or the console's screen: the sysop finds the reason in the log,
// as a warning naming the file.
TEST_F(PcbNodeOnTheFrame, EmptyConnectSpeedEndsSilentlyAndSaysWhyInTheLog) {
  // Blanks all five characters of the connect speed, which the fixture fills with 14400.
  patch("PCBOARD.SYS", 18, "     ");
  for (DropFileKind kind : {PCBOARD_SYS, USERS_SYS}) {
    SCOPED_TRACE(kind);
    // A new sink for each kind, so the count of one message below covers that kind's read alone.
    test::LogSink sink;
    test::LogTo log_to(sink);
    EXPECT_THROW(read(kind), ProgramExit);
    const std::string message = sink.wait_for("PCBOARD.SYS names no connect speed", 5000);
    // In syslog the number in front is facility * 8 + severity: 1 * 8 + 4 = 12 is a user-level
    // warning. Searching backwards from position 0 matches only at the very start of the message.
    EXPECT_EQ(message.rfind("<12>", 0), 0U) << message;
    EXPECT_NE(message.find(dos_path(PCBOARD_SYS)), std::string::npos) << message;
    EXPECT_NE(message.find("writes nothing back"), std::string::npos) << message;
    EXPECT_EQ(sink.messages().size(), 1U) << sink.all();
  }
  EXPECT_EQ(console_.beeps, 0);
  // A newly made screen is the measure for "nothing was drawn".
  EXPECT_EQ(console_.screen().text(), Screen().text());
}

// What a session changes: time, level, the sysop's toggles and today's bytes.
void change_as_a_session_does(CallerRecord& c) {
  c.minutes_left = 30;
  c.minutes_used = 15;
  c.time_adjustment = 5;
  c.security_level = 40;
  // The fixture starts these four flags at -1, 0, -1, 0 and each one is flipped, so a flag that is
  // not written back shows up in the file comparison.
  c.screen_display = 0;
  c.printer_on = -1;
  c.page_bell = 0;
  c.caller_alarm = -1;
  c.pcb_sysop_flag = "X";
  c.today_download_bytes = 512000;
}

TEST_F(PcbNode, UsersSysRoundTripChangesOnlyTheListedBytes) {
  const Bytes sys = file("PCBOARD.SYS"), users = file("USERS"), dsys = file("USERS.SYS");
  // The expected images start from the original bytes and take only the listed changes. Comparing
  // whole files then also catches a byte that was changed without being listed.
  CallerRecord c = read(USERS_SYS);
  change_as_a_session_does(c);
  ASSERT_TRUE(write_drop_file(c, now_));

  // Record 2 of the users file takes the caller's values from USERS.SYS; 1 and 3 stay.
  Bytes want_users = users;
  const size_t r2 = 400;
  // The session changed neither the city nor the phones. They are written because the users file
  // still held the values of its own record, while the caller came from USERS.SYS.
  put(want_users, r2 + 25, padded("Shelbyville, IL", 24));
  put(want_users, r2 + 61, padded("217-555-0102", 13));
  put(want_users, r2 + 74, padded("217-555-0198", 13));
  put(want_users, r2 + 98, "Y");
  put(want_users, r2 + 99, "X");
  put(want_users, r2 + 107, "\x28");  // level 40
  put(want_users, r2 + 108, le16(58));
  put(want_users, r2 + 110, "\x18");  // 24 lines
  put(want_users, r2 + 111, le16(4));
  put(want_users, r2 + 113, le16(13));
  put(want_users, r2 + 123, padded("From USERS.SYS", 30));
  EXPECT_TRUE(same_bytes(file("USERS"), want_users));

  Bytes want_sys = sys;
  // Four flags of two characters each, " 0" or "-1": screen display off, printer on, page bell
  // off, caller alarm on.
  put(want_sys, 0, " 0-1 0-1");
  put(want_sys, 8, "X");
  put(want_sys, 54, le16(15));
  put(want_sys, 109, le16(30));
  EXPECT_TRUE(same_bytes(file("PCBOARD.SYS"), want_sys));

  Bytes want_dsys = dsys;
  put(want_dsys, 39, "\x01");
  // The time comes from now_, 14:25, and fills its six bytes with a blank at the end.
  put(want_dsys, 134, "14:25 ");
  put(want_dsys, 145, le16(40));
  put(want_dsys, 154, le32(512000));
  put(want_dsys, 220, le16(35));  // 30 used earlier today + 5 taken by the sysop
  EXPECT_TRUE(same_bytes(file("USERS.SYS"), want_dsys));
}

TEST_F(PcbNode, PcboardSysRoundTripOfAnUntouchedSession) {
  const Bytes sys = file("PCBOARD.SYS"), users = file("USERS");
  CallerRecord c = read(PCBOARD_SYS);
  // The write-back stores minutes_left in any case, so a session that used no time has to hold the
  // 45 minutes it began with, or offset 109 would change.
  c.minutes_left = c.start_minutes_left;
  ASSERT_TRUE(write_drop_file(c, now_));
  EXPECT_TRUE(same_bytes(file("USERS"), users));
  Bytes want_sys = sys;
  put(want_sys, 80, "AB  ");  // its blanks trimmed and padded again
  EXPECT_TRUE(same_bytes(file("PCBOARD.SYS"), want_sys));
}

TEST_F(PcbNode, PcboardSysRoundTripOfAChangedSession) {
  const Bytes sys = file("PCBOARD.SYS"), users = file("USERS"), dsys = file("USERS.SYS");
  CallerRecord c = read(PCBOARD_SYS);
  change_as_a_session_does(c);
  c.uploads = 70000;  // only the low 16 bits are stored
  // This is 308200 bytes. The file stores whole units of 1024, and 308200 / 1024 is just under
  // 301, so the expected 300 shows that the rest is cut off and not rounded up.
  c.daily_download_bytes = 1024 * 300 + 1000;
  ASSERT_TRUE(write_drop_file(c, now_));

  Bytes want_users = users;
  put(want_users, 400 + 107, "\x28");
  // 70000 - 65536 = 4464, stored as the bytes 70 11. The upload count wraps like this, while a
  // security level that is too large makes the write fail.
  put(want_users, 400 + 111, le16(70000 - 65536));
  EXPECT_TRUE(same_bytes(file("USERS"), want_users));

  Bytes want_sys = sys;
  put(want_sys, 0, " 0-1 0-1");
  put(want_sys, 8, "X");
  put(want_sys, 54, le16(15));
  put(want_sys, 63, le16(300));
  put(want_sys, 80, "AB  ");
  put(want_sys, 109, le16(30));
  EXPECT_TRUE(same_bytes(file("PCBOARD.SYS"), want_sys));
  EXPECT_EQ(file("USERS.SYS"), dsys);  // not this kind's file
}

TEST_F(PcbNode, AValueThatDoesNotFitFailsBeforeAnythingIsWritten) {
  struct Row {
    const char* name;
    DropFileKind kind;
    std::function<void(CallerRecord&)> change;
  };
  // Level and page length are single bytes in the users file, so 0 to 255 is their range; 300, -1
  // and 256 fall outside it. The time adjustment is added to the minutes used today, and 32767 + 1
  // no longer fits a signed 16-bit field.
  const std::vector<Row> rows = {
      {"level 300", USERS_SYS, [](CallerRecord& c) { c.security_level = 300; }},
      {"level 300, PCBOARD.SYS", PCBOARD_SYS, [](CallerRecord& c) { c.security_level = 300; }},
      {"negative level", PCBOARD_SYS, [](CallerRecord& c) { c.security_level = -1; }},
      {"page length 256", USERS_SYS, [](CallerRecord& c) { c.page_length = 256; }},
      {"minutes used today past 16 bits", USERS_SYS,
       [](CallerRecord& c) {
         c.minutes_used_today = 32767;
         c.time_adjustment = 1;
       }},
  };
  const Bytes sys = file("PCBOARD.SYS"), users = file("USERS"), dsys = file("USERS.SYS");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CallerRecord c = read(row.kind);
    row.change(c);
    auto [code, step] = door_error_of([&] { write_drop_file(c, now_); });
    EXPECT_EQ(code, 6);
    EXPECT_EQ(step, row.kind == USERS_SYS ? 51 : 50);
    // No file is restored between rows, since none may have changed. The minutes used today belong
    // to USERS.SYS, the last file written, so they have to be checked before the users file is
    // touched.
    EXPECT_EQ(file("USERS"), users);
    EXPECT_EQ(file("PCBOARD.SYS"), sys);
    EXPECT_EQ(file("USERS.SYS"), dsys);
  }
}

TEST_F(PcbNode, AFullDiskAtTheUsersFileLeavesEveryFileAsItWas) {
  const Bytes sys = file("PCBOARD.SYS"), users = file("USERS"), dsys = file("USERS.SYS");
  CallerRecord c = read(USERS_SYS);
  change_as_a_session_does(c);
  // The users file is the first one written, so a disk that is full at that point must leave all
  // three files unchanged.
  inject_write_failure(ENOSPC);
  auto [code, step] = door_error_of([&] { write_drop_file(c, now_); });
  EXPECT_EQ(code, 61);
  EXPECT_EQ(step, 51);
  EXPECT_EQ(file("USERS"), users);
  EXPECT_EQ(file("PCBOARD.SYS"), sys);
  EXPECT_EQ(file("USERS.SYS"), dsys);
}

TEST_F(PcbNode, AFailureLaterInTheWriteBackKeepsWhatCameBeforeAndTouchesNothingAfter) {
  const Bytes sys = file("PCBOARD.SYS"), dsys = file("USERS.SYS"), users = file("USERS");

  // The write-back goes through the users file, then PCBOARD.SYS, then USERS.SYS. The two halves
  // of this test break the first and the second step and look at what happened to the others.
  CallerRecord c = read(USERS_SYS);
  change_as_a_session_does(c);
  remove("USERS");  // gone while the caller was in the door
  EXPECT_EQ(door_error_of([&] { write_drop_file(c, now_); }).first, 53);
  EXPECT_FALSE(fs::exists(dir_.file("PCB/USERS")));  // never created by the write-back
  EXPECT_EQ(file("PCBOARD.SYS"), sys);
  EXPECT_EQ(file("USERS.SYS"), dsys);

  dir_.write("PCB/USERS", users);
  // A fresh read gives the second half its own record and images, with all three files back in
  // place.
  c = read(USERS_SYS);
  change_as_a_session_does(c);
  remove("PCBOARD.SYS");
  EXPECT_EQ(door_error_of([&] { write_drop_file(c, now_); }).first, 53);
  EXPECT_NE(file("USERS"), users);  // the users file was written before the failure
  EXPECT_FALSE(fs::exists(dir_.file("PCB/PCBOARD.SYS")));
  EXPECT_EQ(file("USERS.SYS"), dsys);
}

TEST_F(PcbNode, WriteBackWithoutRecordsReadFailsCleanly) {
  // Kind, paths and record number are filled in by hand and are valid, so the record lacks only
  // the raw images that a read would have saved. The write must then fail and not build records
  // out of nothing.
  CallerRecord c;
  c.drop_kind = PCBOARD_SYS;
  c.drop_file_path = dos_path(PCBOARD_SYS);
  c.users_file_path = "C:\\PCB\\USERS";
  c.user_record = 2;
  const Bytes sys = file("PCBOARD.SYS"), users = file("USERS");
  EXPECT_EQ(door_error_of([&] { write_drop_file(c, now_); }).first, ERR_BAD_FILE_NUMBER);
  EXPECT_EQ(file("PCBOARD.SYS"), sys);
  EXPECT_EQ(file("USERS"), users);
}

// Each kind reaches its own reader: a missing file fails at that reader's location.
TEST_F(PcbNode, ReadDropFileRunsTheReaderOfTheKind) {
  struct Row {
    DropFileKind kind;
    const char* name;
    int step;
  };
  const std::vector<Row> rows = {
      {PCBOARD_SYS, "PCBOARD.SYS", 50},  {USERS_SYS, "USERS.SYS", 51},
      {DOOR_SYS, "DOOR.SYS", 30},        {CALLINFO_BBS, "CALLINFO.BBS", 20},
      {CHAIN_TXT, "CHAIN.TXT", 130},     {DORINFO_DEF, "DORINFO1.DEF", 40},
      {SFDOORS_DAT, "SFDOORS.DAT", 120}, {USERINFO_DAT, "USERINFO.DAT", 75},
      {GTUSER_BBS, "GTUSER.BBS", 45},    {TRIBBS_SYS, "TRIBBS.SYS", 73},
  };
  // The directory exists but is empty, so each reader fails on the missing file itself, and the
  // step tells which reader it was.
  dir_.mkdir("NONE");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CallerRecord c;
    c.drop_file_path = std::string("C:\\NONE\\") + row.name;
    auto [code, step] = door_error_of([&] { read_drop_file(c, row.kind, now_); });
    EXPECT_EQ(code, 53);
    EXPECT_EQ(step, row.step);
    // The kind is stored even when the read fails.
    EXPECT_EQ(c.drop_kind, row.kind);
  }
  CallerRecord c;
  // No reader belongs to this kind, so it fails with 64 and not with the 53 of a missing file.
  EXPECT_EQ(door_error_of([&] { read_drop_file(c, NO_DROP_FILE, now_); }).first, 64);
}

TEST_F(PcbNode, WriteDropFileFollowsTheWriteBackTable) {
  struct Row {
    // A plain int and not DropFileKind, so that the table can also try 42, a kind for which no
    // writer exists.
    int kind;
    const char* name;
    bool answer;
    const char* written;  // the file that appears, or "" for none
  };
  // The answer and the file are separate matters: CHAIN.TXT and GTUSER.BBS answer true although
  // nothing is written, and only the last two rows answer false. A USERINFO.DAT session is written
  // back as DOOR.SYS.
  const std::vector<Row> rows = {
      {DOOR_SYS, "DOOR.SYS", true, "DOOR.SYS"},
      {CALLINFO_BBS, "CALLINFO.BBS", true, "CALLINFO.BBS"},
      {DORINFO_DEF, "DORINFO1.DEF", true, "DORINFO1.DEF"},
      {SFDOORS_DAT, "SFDOORS.DAT", true, "SFDOORS.DAT"},
      {TRIBBS_SYS, "TRIBBS.SYS", true, "TRIBBS.SYS"},
      {USERINFO_DAT, "USERINFO.DAT", true, "DOOR.SYS"},
      {CHAIN_TXT, "CHAIN.TXT", true, ""},
      {GTUSER_BBS, "GTUSER.BBS", true, ""},
      {NO_DROP_FILE, "NOTHING.SYS", false, ""},
      {42, "UNKNOWN.SYS", false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each kind gets its own directory, such as W42, so the listing below holds only what this row
    // has written.
    const std::string sub = "W" + std::to_string(row.kind);
    dir_.mkdir(sub);
    CallerRecord c;
    c.drop_kind = static_cast<int16_t>(row.kind);
    c.drop_file_path = "C:\\" + sub + "\\" + row.name;
    // The names are set so that the written file can be searched for JOHN, which shows that it
    // holds the caller and is not just an empty file.
    c.full_name = "JOHN Q PUBLIC";
    c.first_name = "JOHN";
    EXPECT_EQ(write_drop_file(c, now_), row.answer);
    std::vector<std::string> made;
    for (const auto& e : fs::directory_iterator(dir_.file(sub)))
      made.push_back(e.path().filename());
    if (*row.written == '\0') {
      EXPECT_TRUE(made.empty());
    } else {
      // Must stop the test on failure, because the next line reads made[0].
      ASSERT_EQ(made.size(), 1u);
      EXPECT_EQ(made[0], row.written);
      EXPECT_NE(dir_.read(sub + "/" + row.written).find("JOHN"), std::string::npos);
    }
  }
}

// The bundled sample node names its files relative to the node directory, where the BBS
// runs the door.
TEST(SampleNode, ReadsWithRelativeNamesFromTheNodeDirectory) {
  test::TempDir dir;
  fs::copy(std::string(TALLIX_SOURCE_DIR) + "/examples/pcboard", dir.path(),
           fs::copy_options::recursive);
  // The working directory belongs to the whole process. It has to be put back before the temporary
  // directory is removed and before other tests run.
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  ::unsetenv("PCBDAT");
  CallerRecord c;
  c.drop_file_path = "USERS.SYS";
  try {
    read_drop_file(c, USERS_SYS, LocalTime{});
  } catch (...) {
    // Puts the directory back on the failing path too, then passes the exception on so that the
    // test still fails.
    fs::current_path(before);
    throw;
  }
  fs::current_path(before);
  // The paths are expected as the node wrote them, still relative: "USERS" and not a full path.
  // The caller's name comes out only if the files were found from the node directory.
  expect_fields(c, {
                       {"connect_speed", TEXT(connect_speed), "LOCAL"},
                       {"users_file_path", TEXT(users_file_path), "USERS"},
                       {"caller_log_path", TEXT(caller_log_path), "CALLER"},
                       {"full_name", TEXT(full_name), "PAT SAMPLE"},
                       {"security_level", NUM(security_level), "20"},
                       {"downloads", NUM(downloads), "12"},
                       {"uploads", NUM(uploads), "3"},
                       {"download_bytes", NUM(download_bytes), "2500000"},
                       {"upload_bytes", NUM(upload_bytes), "600000"},
                       {"daily_download_bytes", NUM(daily_download_bytes), "2097152"},
                   });
}

}  // namespace
}  // namespace tallix

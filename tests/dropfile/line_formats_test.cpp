// What every line drop-file format shares, one row per format: a missing file (or a FIFO, a
// directory or an unreadable file at its name) is error 53 at the reader's location, a round
// trip changes only the lines of what the session changed, and a failed write-back leaves the
// old file whole.
#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dropfile/getsys.h"
#include "dropfile/putsys.h"
#include "tests/dropfile/line_drop_fixture.h"

namespace tallix {
namespace {

using test::LineEdits;

using Reader = void (*)(CallerRecord&, const LocalTime&);
// A write-back of one format: the record and the path of its file.
using Writer = std::function<void(const CallerRecord&, const std::string& path)>;
// What the session changed in the record between reading and writing back.
using SessionChanges = std::function<void(CallerRecord&)>;

template <void (*write)(const CallerRecord&)>
Writer own_path() {
  return [](const CallerRecord& c, const std::string&) { write(c); };
}

// A row's own name as the name of its test.
template <class Row>
std::string row_name(const ::testing::TestParamInfo<Row>& p) {
  return p.param.name;
}

// --- A missing file ---

struct MissingRow {
  std::string name;
  const char* file;
  Reader read;
  int16_t location;
  std::optional<DropFileKind> kind_set;  // the kind the reader has set by then, where checked
  bool after_door_sys = false;           // USERINFO.DAT: start-up has read the DOOR.SYS beside it
};

void PrintTo(const MissingRow& row, std::ostream* os) { *os << row.name; }

class MissingFile : public test::LineDropTest, public ::testing::WithParamInterface<MissingRow> {};

// What may stand at the drop file's name instead of a file to read: each is a missing file.
struct NoFile {
  const char* name;
  std::function<void(const std::string& path)> make;
  bool as_root_too = true;  // false: root reads the file all the same
};

const std::vector<NoFile> no_files = {
    {"nothing", [](const std::string&) {}},
    {"a FIFO nobody writes", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    {"a directory", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); }},
    {"a file without read access",
     [](const std::string& p) {
       const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0200);
       ASSERT_GE(fd, 0);
       ASSERT_EQ(::write(fd, "x\r\n", 3), 3);
       ::close(fd);
     },
     false},
};

TEST_P(MissingFile, IsError53AtTheReadersLocation) {
  const MissingRow& row = GetParam();
  if (row.after_door_sys) {
    place("DOOR.SYS", fixture_lines("userinfo", "DOOR.SYS"));
    read_door_sys(caller, now);
  }
  const std::string path = dir.path() + "/" + row.file;
  for (const NoFile& no_file : no_files) {
    SCOPED_TRACE(no_file.name);
    if (!no_file.as_root_too && ::geteuid() == 0) continue;
    no_file.make(path);
    caller.drop_file_path = path;
    DoorError e = read_error([&] { row.read(caller, now); });
    EXPECT_EQ(e.code, ERR_FILE_NOT_FOUND);
    EXPECT_EQ(e.step, row.location);
    if (row.kind_set) {
      EXPECT_EQ(caller.drop_kind, *row.kind_set);
    }
    std::filesystem::remove(path);
  }
}

const std::vector<MissingRow> missing_rows = {
    {"DoorSysAt30", "DOOR.SYS", read_door_sys, 30, DOOR_SYS},
    {"SfdoorsDatAt120", "SFDOORS.DAT", read_sfdoors_dat, 120, std::nullopt},
    {"CallinfoBbsAt20", "CALLINFO.BBS", read_callinfo_bbs, 20, std::nullopt},
    {"TribbsSysAt73", "TRIBBS.SYS", read_tribbs_sys, 73, std::nullopt},
    {"GtuserBbsAt45", "GTUSER.BBS", read_gtuser_bbs, 45, std::nullopt},
    {"DorinfoDefAt40", "DORINFO1.DEF", read_dorinfo_def, 40, std::nullopt},
    {"ChainTxtAt130", "CHAIN.TXT", read_chain_txt, 130, std::nullopt},
    {"UserinfoDatAt75", "USERINFO.DAT", read_userinfo_dat, 75, std::nullopt, true},
};

INSTANTIATE_TEST_SUITE_P(LineFormats, MissingFile, ::testing::ValuesIn(missing_rows),
                         row_name<MissingRow>);

// --- A round trip ---

struct RoundTripRow {
  std::string name;
  const char* topic;  // the folder under tests/data
  const char* file;
  LineEdits placed;  // changes to the fixture before it is placed (kept as read)
  Reader read;
  SessionChanges session;
  Writer write;
  LineEdits changed;  // the lines the write-back changes, with their new text
};

void PrintTo(const RoundTripRow& row, std::ostream* os) { *os << row.name; }

class RoundTrip : public test::LineDropTest, public ::testing::WithParamInterface<RoundTripRow> {};

TEST_P(RoundTrip, ChangesOnlyWhatTheSessionChanged) {
  const RoundTripRow& row = GetParam();
  std::vector<std::string> original = fixture_lines(row.topic, row.file);
  for (const auto& [n, text] : row.placed) original.at(n - 1) = text;
  const std::string path = place(row.file, original);
  row.read(caller, now);
  row.session(caller);
  row.write(caller, path);
  test::expect_same_lines(written(row.file), test::with_changes(original, row.changed));
}

const std::vector<RoundTripRow> round_trip_rows = {
    {"DoorSys",
     "doorsys",
     "DOOR.SYS",
     {},
     read_door_sys,
     [](CallerRecord& c) {
       c.minutes_left = 45;
       c.security_level = 120;
       c.screen_display = 0;
       c.printer_on = -1;
       c.page_bell = 0;
       c.caller_alarm = -1;
     },
     [](const CallerRecord& c, const std::string& path) { write_door_sys(c, path); },
     {{6, "N"}, {7, "Y"}, {8, "N"}, {9, "Y"}, {15, "120"}, {19, "45"}}},
    // Line 16 (40000) comes back with the number it had.
    {"SfdoorsDat",
     "sfdoors",
     "SFDOORS.DAT",
     {},
     read_sfdoors_dat,
     [](CallerRecord& c) {
       c.minutes_left = 41;
       c.security_level = 20;
       c.printer_on = -1;
       c.caller_alarm = -1;
       c.screen_display = 0;
     },
     own_path<write_sfdoors_dat>(),
     {{7, "41"}, {11, "20"}}},
    {"CallinfoBbs",
     "callinfo",
     "CALLINFO.BBS",
     {},
     read_callinfo_bbs,
     [](CallerRecord& c) {
       c.minutes_left = 33;
       c.minutes_used = 27;
       c.security_level = 150;
       // CALLINFO.BBS has no lines for the sysop toggles: changing them changes nothing.
       c.printer_on = -1;
       c.page_bell = -1;
       c.caller_alarm = -1;
       c.screen_display = 0;
     },
     own_path<write_callinfo_bbs>(),
     {{4, "150"}, {5, "33"}, {9, "27"}}},
    {"TribbsSys",
     "tribbs",
     "TRIBBS.SYS",
     {{15, "  C:\\TRIBBS\\ "}},  // kept as read, blanks and all
     read_tribbs_sys,
     [](CallerRecord& c) {
       c.minutes_left = 12;
       c.security_level = 30;
       c.printer_on = -1;
       c.page_bell = -1;
       c.screen_display = 0;
     },
     own_path<write_tribbs_sys>(),
     {{4, "30"}, {7, "12"}}},
    {"DorinfoDef",
     "dorinfo",
     "DORINFO1.DEF",
     {},
     read_dorinfo_def,
     [](CallerRecord& c) {
       c.local_mode = 0;  // start-up: the speed is not "LOCAL"
       c.minutes_left = 9;
       c.security_level = 10;
       c.printer_on = -1;
       c.screen_display = 0;
     },
     own_path<write_dorinfo_def>(),
     {{11, " 10"}, {12, " 9"}}},
};

INSTANTIATE_TEST_SUITE_P(LineFormats, RoundTrip, ::testing::ValuesIn(round_trip_rows),
                         row_name<RoundTripRow>);

// --- A failed write-back ---

struct FailedWriteRow {
  std::string name;
  const char* topic;
  const char* file;
  Reader read;
  SessionChanges session;  // empty: the record goes back as read
  int err;                 // what the file layer's write fails with
  int16_t code;
  int16_t location;
  Writer write;
};

void PrintTo(const FailedWriteRow& row, std::ostream* os) { *os << row.name; }

class FailedWriteBack : public test::LineDropTest,
                        public ::testing::WithParamInterface<FailedWriteRow> {};

TEST_P(FailedWriteBack, LeavesTheOldFileWhole) {
  const FailedWriteRow& row = GetParam();
  const std::string path = place(row.file, fixture_lines(row.topic, row.file));
  const std::string before = dir.read(row.file);
  row.read(caller, now);
  if (row.session) row.session(caller);
  inject_write_failure(row.err);
  DoorError e = read_error([&] { row.write(caller, path); });
  EXPECT_EQ(e.code, row.code);
  EXPECT_EQ(e.step, row.location);
  EXPECT_EQ(dir.read(row.file), before);
}

void one_minute_left(CallerRecord& c) { c.minutes_left = 1; }

const std::vector<FailedWriteRow> failed_write_rows = {
    {"DoorSys", "doorsys", "DOOR.SYS", read_door_sys, one_minute_left, EACCES,
     ERR_PERMISSION_DENIED, 30,
     [](const CallerRecord& c, const std::string& path) { write_door_sys(c, path); }},
    {"SfdoorsDat",
     "sfdoors",
     "SFDOORS.DAT",
     read_sfdoors_dat,
     {},
     ENOSPC,
     ERR_DISK_FULL,
     120,
     own_path<write_sfdoors_dat>()},
    {"CallinfoBbs", "callinfo", "CALLINFO.BBS", read_callinfo_bbs, one_minute_left, EACCES,
     ERR_PERMISSION_DENIED, 20, own_path<write_callinfo_bbs>()},
    {"TribbsSys",
     "tribbs",
     "TRIBBS.SYS",
     read_tribbs_sys,
     {},
     EACCES,
     ERR_PERMISSION_DENIED,
     73,
     own_path<write_tribbs_sys>()},
    {"DorinfoDef",
     "dorinfo",
     "DORINFO1.DEF",
     read_dorinfo_def,
     {},
     EACCES,
     ERR_PERMISSION_DENIED,
     40,
     own_path<write_dorinfo_def>()},
};

INSTANTIATE_TEST_SUITE_P(LineFormats, FailedWriteBack, ::testing::ValuesIn(failed_write_rows),
                         row_name<FailedWriteRow>);

}  // namespace
}  // namespace tallix

/*
 * Checks what is logged for an evaluated caller, in both forms: a text log that grows by a line
 * per call, and a caller log of 64-byte records, used when the log name is CALLER in capitals. The
 * fixture gives each test a fresh directory and the same caller; a test changes some of it, calls
 * write_activity_log and compares the resulting file. Some checks call the functions that build a
 * line or record directly, with no file between.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "door/door.h"
#include "platform/errors.h"
#include "tests/support/tempdir.h"

namespace tallix {
namespace {

using test::TempDir;

// Works in another directory for one test and goes back.
class InDirectory {
 public:
  // The current directory belongs to the whole process, so it has to be put back for later tests.
  // As a local of the test, this object is destroyed before the fixture's dir.
  explicit InDirectory(const std::string& dir) {
    // An empty old_ marks that the old directory is unknown, also when its path does not fit the
    // buffer; the destructor then changes nothing.
    if (getcwd(old_, sizeof old_) == nullptr) old_[0] = 0;
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  ~InDirectory() {
    if (old_[0] != 0) {
      EXPECT_EQ(chdir(old_), 0);
    }
  }

 private:
  char old_[4096];
};

// One evaluated caller: status 0 with requirements 5 and 0, node 3.
class ActivityLog : public ::testing::Test {
 protected:
  // The byte ratio of 0 is what gives "BYTE:Exempt" in the expected lines, and level 20 with node
  // 3 gives "(20/3)".
  ActivityLog() {
    caller.full_name = "JOHN DOE";
    caller.node = 3;
    req.level = 20;
    req.required_file_ratio = 5;
    req.required_byte_ratio = 0;
    eval.status = 0;
  }
  TempDir dir;
  DoorConfig config;
  CallerRecord caller;
  RequirementRecord req;
  RatioEvaluation eval;
  const LocalTime now{2026, 3, 7, 14, 5, 9};
};

TEST_F(ActivityLog, TextLogLineIsAppendedWhole) {
  config.log_file_name = dir.file("TALLIX.LOG");
  write_activity_log(config, caller, req, eval, now);
  write_activity_log(config, caller, req, eval, now);
  const std::string line = "JOHN DOE (20/3) 03-07-26: Status= FILE:OK /  BYTE:Exempt\r\n";
  EXPECT_EQ(dir.read("TALLIX.LOG"), line + line);
}

TEST_F(ActivityLog, TextLogKeepsWhatWasThere) {
  config.log_file_name = dir.file("TALLIX.LOG");
  dir.write("TALLIX.LOG", "older line\r\n");
  write_activity_log(config, caller, req, eval, now);
  EXPECT_EQ(dir.read("TALLIX.LOG"),
            "older line\r\nJOHN DOE (20/3) 03-07-26: Status= FILE:OK /  BYTE:Exempt\r\n");
}

TEST_F(ActivityLog, TextLogNamesTheLevelOfTheRecordInForce) {
  caller.security_level = 25;  // no record for 25: the last one, level 30, is in force
  req.level = 30;
  config.strict_mode = true;
  req.required_byte_ratio = 3;
  eval.download_allowance = 123456;
  EXPECT_EQ(text_log_line(caller, req, status_text(config, req, eval), LocalTime{1999, 12, 31}),
            "JOHN DOE (30/3) 12-31-99: Status= FILE:OK / BYTE:OK  BYTES:123,456\r\n");
}

// The stem is set as well, to show that it plays no part here. The log name has no directory, so
// the test moves into its own.
TEST_F(ActivityLog, LowerCaseCallerIsATextLog) {
  InDirectory here(dir.path());
  config.log_file_name = "caller";
  caller.caller_log_path = dir.file("CALLER");
  write_activity_log(config, caller, req, eval, now);
  EXPECT_EQ(dir.read("caller"), "JOHN DOE (20/3) 03-07-26: Status= FILE:OK /  BYTE:Exempt\r\n");
}

TEST_F(ActivityLog, CallerLogRecordOffsets) {
  struct Row {
    const char* name;
    size_t existing;
    size_t offset;
  };
  // The offset is existing / 64 * 64: 650 bytes are ten records and ten stray bytes, so the new
  // record goes to 640 and the file ends at 704. SIZE_MAX marks a file that does not exist.
  const Row rows[] = {
      {"missing file is created", SIZE_MAX, 0},
      {"empty file", 0, 0},
      {"ten whole records", 640, 640},
      {"incomplete last record is written over", 650, 640},
      {"one byte short of a record", 63, 0},
  };
  config.log_file_name = "CALLER";
  caller.caller_log_path = dir.file("CALLER");
  // 13 characters of lead, 30 of status and 19 blanks make 62; CR LF brings it to 64.
  const std::string record =
      "      TALLIX Status= FILE:OK /  BYTE:Exempt" + std::string(19, ' ') + "\r\n";
  ASSERT_EQ(record.size(), 64u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string before;
    if (row.existing != SIZE_MAX) {
      for (size_t i = 0; i < row.existing; ++i) before.push_back(static_cast<char>('a' + i % 26));
      dir.write("CALLER3", before);
    } else {
      std::remove(dir.file("CALLER3").c_str());
    }
    write_activity_log(config, caller, req, eval, now);
    std::string after = dir.read("CALLER3");
    ASSERT_EQ(after.size(), row.offset + 64);
    EXPECT_EQ(after.substr(0, row.offset), before.substr(0, row.offset));
    EXPECT_EQ(after.substr(row.offset), record);
  }
}

TEST_F(ActivityLog, CallerLogRecordIsCutAt62) {
  config.log_file_name = "CALLER";
  config.strict_mode = true;
  caller.caller_log_path = dir.file("CALLER");
  eval.status = 6;
  req.required_byte_ratio = 10;
  eval.file_ratio = 2.5f;
  eval.byte_ratio = 11.25f;
  eval.download_allowance = 0;
  const std::string entry = status_text(config, req, eval);
  // The lead takes 13 of the 62 characters, so an entry has to be longer than 49 to be cut; a
  // shorter one would prove nothing.
  ASSERT_GT(entry.size(), 49u);
  write_activity_log(config, caller, req, eval, now);
  const std::string record = dir.read("CALLER3");
  ASSERT_EQ(record.size(), 64u);
  EXPECT_EQ(record.substr(0, 62), ("      TALLIX " + entry).substr(0, 62));
  EXPECT_EQ(record.substr(62), "\r\n");
  // The text log gets the whole entry.
  EXPECT_EQ(text_log_line(caller, req, entry, now), "JOHN DOE (20/3) 03-07-26: " + entry + "\r\n");
}

TEST_F(ActivityLog, CallerLogWithoutStemIsTheNodeNumberInTheCurrentDirectory) {
  InDirectory here(dir.path());
  config.log_file_name = "CALLER";
  caller.caller_log_path = "";
  caller.node = 12;
  write_activity_log(config, caller, req, eval, now);
  EXPECT_EQ(dir.read("12").size(), 64u);
}

TEST_F(ActivityLog, FailuresAreDoorErrors) {
  struct Row {
    const char* name;
    std::string log_name;
    std::string stem;
    int16_t code;
  };
  const Row rows[] = {
      {"empty log name", "", "", ERR_BAD_FILE_NAME},
      {"text log in a missing directory", dir.file("nowhere/TALLIX.LOG"), "", ERR_PATH_NOT_FOUND},
      {"caller log in a missing directory", "CALLER", dir.file("nowhere/CALLER"),
       ERR_PATH_NOT_FOUND},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    config.log_file_name = row.log_name;
    caller.caller_log_path = row.stem;
    try {
      write_activity_log(config, caller, req, eval, now);
      ADD_FAILURE() << "no error";
    } catch (const DoorError& e) {
      EXPECT_EQ(e.code, row.code);
    }
  }
}

// A caller's name is the caller's own text: its control bytes must not start a forged line
// in a shared log or command the terminal of whoever reads it. Each becomes a '?'.
TEST_F(ActivityLog, ControlBytesOfTheNameReachNoLog) {
  struct Row {
    const char* name;
    std::string full_name;
    std::string logged;
  };
  // Literals are split after a hex escape where the next character is a hex digit: "\x9b" and "2J"
  // joined would read as one longer escape. The row with the NUL gives its length, 8, or the
  // string would end after the "a".
  const std::vector<Row> rows = {
      {"CR forging a line", "Pat\rSYSOP (110/1) 12-21-26", "Pat?SYSOP (110/1) 12-21-26"},
      {"CR LF", "Pat\r\nX", "Pat??X"},
      {"window title (OSC 0)", "Pat\x1b]0;owned\x07", "Pat?]0;owned?"},
      {"clipboard (OSC 52)", "P\x1b]52;c;cm0gLXJm\x1b\\", "P?]52;c;cm0gLXJm?\\"},
      {"device control (DCS)", "P\x1bP+q544e\x1b\\", "P?P+q544e?\\"},
      {"8-bit CSI",
       "Pat\x9b"
       "2J",
       "Pat?2J"},
      {"NUL, tab, DEL and ^Z",
       std::string("a\0b\tc\x7f"
                   "d\x1a",
                   8),
       "a?b?c?d?"},
      {"letters above 127 stay",
       "Andr\x82 \x9a"
       "ber",
       "Andr\x82 \x9a"
       "ber"},
  };
  config.log_file_name = dir.file("TALLIX.LOG");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Appending would otherwise leave the lines of earlier rows in front of this one.
    std::remove(dir.file("TALLIX.LOG").c_str());
    caller.full_name = row.full_name;
    write_activity_log(config, caller, req, eval, now);
    EXPECT_EQ(dir.read("TALLIX.LOG"),
              row.logged + " (20/3) 03-07-26: Status= FILE:OK /  BYTE:Exempt\r\n");
  }
}

TEST_F(ActivityLog, CallerLogRecordCarriesNoControlBytes) {
  const std::string record = caller_log_record(
      "Status=\r\n\x1b[2J\x9b"
      "1m");
  ASSERT_EQ(record.size(), 64u);
  EXPECT_EQ(record.substr(0, 29), "      TALLIX Status=???[2J?1m");
  for (size_t i = 0; i < 62; ++i) {
    // Where char is signed, 0x9B would be negative and the comparisons would go wrong. The loop
    // stops at 62 because the closing CR LF are control bytes themselves.
    const auto b = static_cast<unsigned char>(record[i]);
    EXPECT_TRUE(b >= 0x20 && b != 0x7F && b != 0x9B) << "byte " << i;
  }
  EXPECT_EQ(record.substr(62), "\r\n");
}

}  // namespace
}  // namespace tallix

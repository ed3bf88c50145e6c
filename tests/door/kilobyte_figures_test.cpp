// The kinds of drop file that give the caller's transfers in kilobytes and no bytes: the
// byte figures are the kilobyte figures x 1024, and the statistics screen, the verdict,
// the allowance and the log show and judge them as they do the bytes of USERS.SYS. The
// write-back hands no kilobyte line back changed. Each row reads a fixture of tests/data
// through the kind's real reader and runs the door's steps from the evaluation to the log.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "door/door.h"
#include "dropfile/getsys.h"
#include "dropfile/putsys.h"
#include "output/display.h"
#include "platform/text.h"
#include "tests/output/screen_fixture.h"
#include "tests/support/tempdir.h"

namespace tallix {
namespace {

using Lines = std::vector<std::pair<int, std::string>>;  // line number, text

struct KindCase {
  const char* name;
  DropFileKind kind;
  const char* topic;      // tests/data/<topic>/
  const char* drop_file;  // the file that carries the kilobyte lines
  Lines kilobyte_lines;   // with the file counts on their lines (4 up, 8 down: within 5:1)
  std::vector<std::string> screen;  // rows that must be on the screen, blanks trimmed
  std::string log;                  // the status text of the log line
};

std::string whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

const std::string UPLOADED = std::string(6, '\xCD') + "  Uploaded   -  ";

class KilobyteFigures : public test::ScreenTest {
 protected:
  KilobyteFigures() {
    clock.set(LocalTime{2026, 3, 1, 14, 25, 0});
    s.door_start_minute = static_cast<int16_t>(minute_of_day(clock.now()));
    clear_screen(s);
    config.strict_mode = true;
    config.log_file_name = dir.path() + "/TALLIX.LOG";
    req.level = 20;
    req.required_file_ratio = 5;
    req.required_byte_ratio = 3;
    req.description = "Regular callers";
  }

  // Places the fixture of the case with its lines replaced, and reads it as start-up does
  // (USERINFO.DAT: the DOOR.SYS beside it first).
  std::vector<std::string> read_case(const KindCase& c) {
    const std::string data = std::string(TALLIX_SOURCE_DIR) + "/tests/data/" + c.topic + "/";
    std::vector<std::string> lines = read_text_lines(data + c.drop_file);
    for (const auto& [n, text] : c.kilobyte_lines) lines.at(static_cast<size_t>(n - 1)) = text;
    std::string bytes;
    for (const auto& l : lines) bytes += l + "\r\n";
    dir.write(c.drop_file, bytes);
    CallerRecord& caller = s.caller;
    if (c.kind == USERINFO_DAT) {
      dir.write("USERINFO.DAT", whole_file(data + "USERINFO.DAT"));
      caller.drop_file_path = dir.path() + "/DOOR.SYS";
      read_drop_file(caller, DOOR_SYS, clock.now());
      caller.drop_file_path = dir.path() + "/USERINFO.DAT";
      read_drop_file(caller, USERINFO_DAT, clock.now());
    } else {
      caller.drop_file_path = dir.path() + "/" + c.drop_file;
      read_drop_file(caller, c.kind, clock.now());
    }
    caller.security_level = 20;
    caller.ansi_detected = -1;
    caller.local_mode = 0;
    caller.screen_display = -1;
    return lines;
  }

  // The door's steps from the evaluation to the log, in the main flow's order.
  void run_steps() {
    prepare_evaluation(config, s.caller, eval, clock.now());
    decide_status(req, eval, config);
    show_result(s, scr, config, s.caller, req, eval, "The Corner BBS");
    apply_download_limit(s, scr, req, eval, config, s.caller);
    write_activity_log(config, s.caller, req, eval, clock.now());
  }

  std::vector<std::string> screen_rows() {
    std::vector<std::string> rows;
    for (int r = 1; r <= 23; ++r) rows.push_back(trim(console.screen().row_text(r)));
    return rows;
  }

  test::TempDir dir;
  DoorConfig config;
  RequirementRecord req;
  RatioEvaluation eval;
  DoorScreen scr;
};

const std::vector<KindCase>& cases() {
  static const std::vector<KindCase> rows = {
      {"DOOR.SYS, 5 MB up and 3 MB down, 2 MB a day",
       DOOR_SYS,
       "doorsys",
       "DOOR.SYS",
       {{28, "4"}, {29, "8"}, {30, "0"}, {31, "2048"}, {48, "5120"}, {49, "3072"}},
       {"Maximum Daily Download Bytes: 2,097,152", "BYTES:  Downloaded -  3,145,728",
        UPLOADED + "5,242,880", "Ratio      -  .6:1   Req'd Ratio: (3:1)",
        "You are within the required 3:1 Byte Ratio", "You may download 2,097,152 bytes today"},
       "Status= FILE:OK / BYTE:OK  BYTES:2,097,152"},
      {"USERINFO.DAT through its DOOR.SYS, 1 MiB up and 50 MiB down",
       USERINFO_DAT,
       "userinfo",
       "DOOR.SYS",
       {{28, "4"}, {29, "8"}, {30, "0"}, {31, "999999"}, {48, "1024"}, {49, "51200"}},
       {"Maximum Daily Download Bytes: 1,023,998,976", "BYTES:  Downloaded -  52,428,800",
        UPLOADED + "1,048,576", "Ratio      -  50:1   Req'd Ratio: (3:1)",
        "You have exceeded the 3:1 Byte Ratio"},
       "Status= FILE:OK / BYTE: [50:1]  BYTES:0"},
      {"SFDOORS.DAT, 100 KB downloaded today",
       SFDOORS_DAT,
       "sfdoors",
       "SFDOORS.DAT",
       {{12, "4"}, {13, "8"}, {27, "5000"}, {28, "100"}, {29, "1024"}, {30, "2560"}},
       {"Maximum Daily Download Bytes: 5,120,000", "BYTES:  Downloaded -  2,621,440",
        UPLOADED + "1,048,576", "Ratio      -  2.5:1   Req'd Ratio: (3:1)",
        "You are within the required 3:1 Byte Ratio", "You may download 524,288 bytes today"},
       "Status= FILE:OK / BYTE:OK  BYTES:524,288"},
      {"CHAIN.TXT, totals only",
       CHAIN_TXT,
       "chain",
       "CHAIN.TXT",
       {{26, "500"}, {27, "4"}, {28, "12000"}, {29, "8"}},
       {"Maximum Daily Download Bytes: 0", "BYTES:  Downloaded -  12,288,000", UPLOADED + "512,000",
        "Ratio      -  24:1   Req'd Ratio: (3:1)", "You have exceeded the 3:1 Byte Ratio"},
       "Status= FILE:OK / BYTE: [24:1]  BYTES:0"},
      {"CALLINFO.BBS, the day's figures only",
       CALLINFO_BBS,
       "callinfo",
       "CALLINFO.BBS",
       {{14, "2048"}, {15, "100"}, {25, "4"}, {26, "8"}},
       {"Maximum Daily Download Bytes: 2,097,152", "BYTES:  Downloaded -  0", UPLOADED + "0",
        "Ratio      -  0:1   Req'd Ratio: (3:1)",
        "Sysop requires an upload before you may download"},
       "Status= Has not uploaded - may not download  BYTES:0"},
      {"DOOR.SYS, totals past 32 bits: 3 GiB up, 6 GiB down",
       DOOR_SYS,
       "doorsys",
       "DOOR.SYS",
       {{28, "4"}, {29, "8"}, {30, "0"}, {31, "2147483647"}, {48, "3145728"}, {49, "6291456"}},
       {"Maximum Daily Download Bytes: 2,199,023,254,528", "BYTES:  Downloaded -  6,442,450,944",
        UPLOADED + "3,221,225,472", "Ratio      -  2:1   Req'd Ratio: (3:1)",
        "You are within the required 3:1 Byte Ratio", "You may download 3,221,225,472 bytes today"},
       "Status= FILE:OK / BYTE:OK  BYTES:3,221,225,472"},
      {"DOOR.SYS, the largest kilobyte figures",
       DOOR_SYS,
       "doorsys",
       "DOOR.SYS",
       {{28, "4"},
        {29, "8"},
        {30, "2147483647"},
        {31, "2147483647"},
        {48, "2147483647"},
        {49, "2147483647"}},
       {"Maximum Daily Download Bytes: 2,199,023,254,528",
        "BYTES:  Downloaded -  2,199,023,254,528", UPLOADED + "2,199,023,254,528",
        "Ratio      -  1:1   Req'd Ratio: (3:1)", "You are within the required 3:1 Byte Ratio"},
       // Today's downloads are the whole allowance already: nothing is computed.
       "Status= FILE:OK / BYTE:OK  BYTES:0"},
  };
  return rows;
}

TEST_F(KilobyteFigures, BytesAreTheKilobytesTimes1024OnScreenInTheVerdictAndInTheLog) {
  for (const KindCase& c : cases()) {
    SCOPED_TRACE(c.name);
    s.caller = CallerRecord{};
    eval = RatioEvaluation{};
    config.strict_mode = true;
    clear_screen(s);
    std::remove(config.log_file_name.c_str());
    const std::vector<std::string> lines_read = read_case(c);
    run_steps();

    const std::vector<std::string> rows = screen_rows();
    for (const std::string& want : c.screen) {
      bool found = false;
      for (const std::string& r : rows) found = found || r.find(want) != std::string::npos;
      EXPECT_TRUE(found) << "no row with \"" << want << "\" on\n" << console.screen().text();
    }
    const std::string log = dir.read("TALLIX.LOG");
    const std::string head =
        s.caller.full_name + " (20/" + std::to_string(s.caller.node) + ") 03-01-26: ";
    EXPECT_EQ(log, head + c.log + "\r\n");

    // The write-back leaves every kilobyte line as the BBS wrote it.
    ASSERT_TRUE(write_drop_file(s.caller, clock.now()));
    if (c.kind == CHAIN_TXT) continue;  // never written back
    const std::vector<std::string> back = read_text_lines(dir.path() + "/" + c.drop_file);
    for (const auto& [n, text] : c.kilobyte_lines) {
      ASSERT_GE(back.size(), static_cast<size_t>(n));
      EXPECT_EQ(back[static_cast<size_t>(n - 1)], lines_read[static_cast<size_t>(n - 1)])
          << "line " << n;
    }
  }
}

}  // namespace
}  // namespace tallix

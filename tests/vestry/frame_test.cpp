// Start-up's command tail and settings lines, the error trap and the session end.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/errors.h"
#include "platform/files.h"
#include "tests/vestry/harness.h"
#include "vestry/command_tail.h"
#include "vestry/frame.h"
#include "vestry/vestry.h"

namespace tallix::test {
namespace {

TEST(CommandTail, TheSessionTakesTheTailsOptions) {
  struct Row {
    const char* tail;
    std::string path;
    int16_t irq;
    int16_t fossil;
    bool local;
  };
  const std::vector<Row> rows = {
      {"C:\\BBS\\TALLIX.CFG /3 FD", "C:\\BBS\\TALLIX.CFG", 3, 1, false},
      {"c:\\local\\tallix.cfg", "C:\\LOCAL\\TALLIX.CFG", 0, 0, true},
      {"/usr/local/fdoors/tallix.cfg", "/USR/LOCAL/FDOORS/TALLIX.CFG", 0, 0, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.tail);
    Harness h;
    h.s.options = parse_start_options(row.tail, system_env);
    EXPECT_EQ(h.s.options.settings_path, row.path);
    EXPECT_EQ(h.s.options.comm_irq, row.irq);
    EXPECT_EQ(h.s.options.use_fossil, row.fossil);
    EXPECT_EQ(h.s.local_option(), row.local);
  }
}

TEST(StartSession, SettingsFaultsGoToTheTrapWithStepTen) {
  struct Row {
    const char* name;
    const char* content;  // nullptr: no file
    int16_t code;
  };
  // Error 53 is a file not found, 62 input past the end: the second file stops after three lines,
  // one short of the four that the configuration test below supplies.
  const std::vector<Row> rows = {
      {"missing settings file", nullptr, 53},
      {"three lines only", "DOOR.SYS\r\nBBS\r\nJohn\r\n", 62},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Harness h;
    if (row.content) h.dir.write("TALLIX.CFG", row.content);
    try {
      start_session(h.s, "TALLIX.CFG");
      // Without this a start that returns normally would pass, as the checks stand in the handler.
      ADD_FAILURE() << "start-up went on";
    } catch (const DoorError& e) {
      EXPECT_EQ(e.code, row.code);
      EXPECT_EQ(e.step, 10);
    }
  }
}

TEST(StartSession, NoSettingsPathShowsTheErrorBannerAndEnds) {
  Harness h;
  h.s.console_chosen = false;
  // A path of blanks counts as no path at all.
  EXPECT_THROW(start_session(h.s, "   "), ProgramExit);
  const Screen& scr = h.s.console->screen();
  // substr counts from 0, so 19 is column 20; the message is 41 characters long.
  EXPECT_EQ(scr.row_text(20).substr(19, 41), "No Configuration file has been specified!");
  EXPECT_EQ(scr.at(8, 20 + 1).attr, 0xCF);  // a '#' of the blinking white-on-red banner
  EXPECT_EQ(h.clock.slept_ms(), 3000);
}

TEST(StartSession, UnknownDropFileKindIsAConfigurationError) {
  Harness h;
  // All four lines are present, so reading does not stop with error 62 and the unknown file name
  // is what ends the start.
  h.dir.write("TALLIX.CFG", "C:\\BBS\\NOTHING.TXT\r\nBBS\r\nJohn\r\nDoe\r\n");
  EXPECT_THROW(start_session(h.s, "TALLIX.CFG"), ProgramExit);
  EXPECT_NE(h.s.console->screen().text().find(
                "Configuration error!  You must specify the path to one of the following:"),
            std::string::npos);
}

TEST(ErrorTrap, LogLineAndTexts) {
  // Numbers are printed with a place for the sign in front and a blank behind. That is why 10
  // stands after a blank and -1 directly after "Line". The date is month-day-year.
  EXPECT_EQ(error_log_line(53, 10, {1994, 1, 2, 13, 45, 10}),
            "Vestry: ERROR #  53  in Line 10  ON 01-02-1994 AT 13:45:10\r\n");
  EXPECT_EQ(error_log_line(12, -1, {2026, 12, 20, 0, 0, 5}),
            "Vestry: ERROR #  12  in Line-1  ON 12-20-2026 AT 00:00:05\r\n");
  EXPECT_EQ(error_text(53), "File not found");
  EXPECT_EQ(error_text(76), "Path not found");
  EXPECT_EQ(error_text(12), "Undefined error");
}

TEST(ErrorTrap, ShowsTheScreenAppendsToVestryErrAndWaitsTwoSeconds) {
  // The session starts at 13:45:10 but the log line reads 13:45:12, so the line is written after
  // the two-second wait.
  Harness h({1994, 1, 2, 13, 45, 10});
  h.dir.write("VESTRY.ERR", "older line\r\n");
  report_error(h.s, 62, 0);
  EXPECT_EQ(h.dir.read("VESTRY.ERR"),
            "older line\r\nVestry: ERROR #  62  in Line 0  ON 01-02-1994 AT 13:45:12\r\n");
  const Screen& scr = h.s.console->screen();
  EXPECT_EQ(scr.row_text(20).substr(19, 31), "Input Past End  Aborting.......");
  EXPECT_EQ(scr.at(20, 20).attr, 0x8C);  // blinking light red
  // Column 36 is where "Aborting" begins: 20 plus the 14 characters of the error text and two
  // blanks.
  EXPECT_EQ(scr.at(20, 36).attr, 0x0F);
}

TEST(ErrorTrap, AKeyEndsTheWaitEarly) {
  Harness h;
  // The key comes 500 ms into the wait, so the clock must stop well short of 2000.
  h.console.at(500, 'x');
  report_error(h.s, 53, 10);
  EXPECT_LT(h.clock.monotonic_ms(), 1000);
}

TEST(EndSession, LocalOptionWritesNothingBack) {
  Harness h;
  h.local();
  h.s.options.option_text = "X.CFG LOCAL";
  // With no drop file a write-back would fail and show its error screen, as the next test does;
  // LOCAL must skip it.
  h.s.caller.drop_kind = NO_DROP_FILE;
  EXPECT_THROW(end_session(h.s, "Y"), ProgramExit);
  EXPECT_NE(h.s.console->screen().text().find("Returning you to DOS"), std::string::npos);
  EXPECT_EQ(h.clock.slept_ms(), 0) << "no error screen";
}

TEST(EndSession, NoDropFileShowsTheWriteErrorScreen) {
  Harness h;
  h.local();
  h.s.options.option_text = "X.CFG";
  EXPECT_THROW(end_session(h.s, "n"), ProgramExit);
  EXPECT_NE(h.s.console->screen().text().find("Error writing System File!!"), std::string::npos);
  EXPECT_EQ(h.clock.slept_ms(), 4000);
}

TEST(EndSession, FarewellForACallerWithoutAnsiIsCentredWithBlanks) {
  Harness h;
  h.remote();
  h.s.caller.ansi_detected = 0;
  h.s.caller.drop_kind = CHAIN_TXT;
  // The blanks around the name must be trimmed, or the centring below would be off.
  h.s.bbs_name = "  The Board  ";
  EXPECT_THROW(end_session(h.s, "y"), ProgramExit);
  const std::string& sent = h.link.sent;
  // The line is 26 characters long, and (80 - 26) / 2 gives 27 blanks.
  EXPECT_NE(sent.find(std::string(27, ' ') + "Thank you for using TALLIX"), std::string::npos)
      << sent;
  // "PLEASE WAIT WHILE The Board RELOADS." is 36 long: 22 blanks.
  EXPECT_NE(sent.find("\r\n" + std::string(22, ' ') + "Please wait while The Board reloads."),
            std::string::npos)
      << sent;
  // No escape byte may reach a caller without ANSI, so the centring has to be done with blanks.
  EXPECT_EQ(sent.find('\x1b'), std::string::npos);
  EXPECT_FALSE(h.link.is_open());
}

}  // namespace
}  // namespace tallix::test

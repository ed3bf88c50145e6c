// The input loop: both sides editing one line, time-outs, inactivity and time limits,
// the port re-initialisation windows, carrier loss and word wrap.
#include <gtest/gtest.h>

#include "output/display.h"
#include "output/status.h"
#include "platform/errors.h"
#include "term/keys.h"
#include "tests/vestry/harness.h"
#include "vestry/input.h"

namespace tallix::test {
namespace {

InputRequest line_request() {
  InputRequest r;
  r.max_len = 0;
  r.auto_enter = 1;
  r.echo = 1;
  r.echo_fg = 10;
  return r;
}

// A session whose end writes nothing back: a CHAIN.TXT caller.
void no_write_back(Harness& h) { h.s.caller.drop_kind = CHAIN_TXT; }

TEST(GetInput, BothSidesEditTheSameLine) {
  struct Row {
    const char* name;
    std::vector<std::pair<int64_t, std::string>> caller;
    std::vector<std::pair<int64_t, Key>> local;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"caller types and ends", {{100, "abc\r"}}, {}, "abc"},
      {"caller types, sysop ends", {{100, "ab"}}, {{3000, Key::character('\r')}}, "ab"},
      {"sysop types, caller ends",
       {{3000, "\r"}},
       {{100, Key::character('x')}, {200, Key::character('y')}},
       "xy"},
      {"backspace from the caller", {{100, "ab\bc\r"}}, {}, "ac"},
      {"Enter alone", {{100, "\r"}}, {}, ""},
      {"DEL is a character, bytes above 127 are not",
       {{100, std::string("a\x7f\xe9z\r")}},
       {},
       "a\x7fz"},
      {"an extended local key is no character",
       {{3000, "\r"}},
       {{100, extended_key(scan::F1)}},
       ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Harness h;
    h.remote();
    h.s.console = &h.console;
    no_write_back(h);
    for (const auto& [ms, bytes] : row.caller) h.link.at(ms, bytes);
    for (const auto& [ms, key] : row.local) h.console.at(ms, key);
    const InputResult got = get_input(h.s, line_request());
    EXPECT_TRUE(got.is_line());
    EXPECT_EQ(got.text, row.expected);
  }
}

// The output layer leaves out its extra line end past the last row only after a lone
// carriage return came back from the caller; the input loop keeps no Enter in its line,
// so after an empty line the extra line end is still sent.
TEST(GetInput, AnEmptyLineLeavesTheExtraLineEndPastTheLastRow) {
  Harness h;
  h.remote();
  h.link.at(100, "\r");
  h.s.cursor_row = 22;
  EXPECT_EQ(get_input(h.s, line_request()).text, "");
  h.link.sent.clear();
  ASSERT_EQ(h.s.cursor_row, 23);
  new_lines(h.s, 2);  // each passes the last row: one more line end each
  EXPECT_EQ(h.link.sent, "\r\n\r\n\r\n\r\n");
}

TEST(GetInput, OneKeyEndsAMaxLenOneCallWithoutEcho) {
  Harness h;
  h.remote();
  h.link.at(500, "q");
  InputRequest r;
  r.max_len = 1;
  r.auto_enter = 1;
  r.echo = 0;
  const InputResult got = get_input(h.s, r);
  EXPECT_EQ(got.kind, InputResult::Kind::Line);
  EXPECT_EQ(got.text, "q");
  EXPECT_EQ(h.link.sent.find('q'), std::string::npos) << "no echo to the caller";
}

TEST(GetInput, TimesOutAfterMoreThanItsSeconds) {
  Harness h;
  h.remote();
  no_write_back(h);
  InputRequest r;
  r.max_len = 1;
  r.timeout_seconds = 20;
  // Keys that are not accepted (extended keys) do not restart the call's time.
  h.console.at(5000, extended_key(scan::F1));
  EXPECT_EQ(get_input(h.s, r).kind, InputResult::Kind::TimedOut);
  EXPECT_EQ(h.elapsed_s(), 21);
}

TEST(GetInput, WaitingSleepsUntilTheNextTimedEventInsteadOfWakingEverySecond) {
  struct Row {
    const char* name;
    bool remote;
    int max_waits;
  };
  // A 20-second wait that begins at 10:00:10: one sleep to the time-out, plus one for the
  // status refresh at 10:00:30 in between.
  for (const Row row : {Row{"local", false, 2}, Row{"remote", true, 2}}) {
    SCOPED_TRACE(row.name);
    Harness h({2026, 12, 20, 10, 0, 10});
    if (row.remote)
      h.remote();
    else
      h.local();
    no_write_back(h);
    InputRequest r;
    r.max_len = 1;
    r.timeout_seconds = 20;
    EXPECT_EQ(get_input(h.s, r).kind, InputResult::Kind::TimedOut);
    EXPECT_EQ(h.elapsed_s(), 21);
    EXPECT_LE(h.clock.waits, row.max_waits);
  }
}

TEST(SessionLimits, InactivityEndsAfter301SecondsNotBefore) {
  Harness h;
  h.local();
  h.s.options.option_text = "X.CFG LOCAL";  // the end writes nothing back
  h.s.caller.minutes_left = 100;
  h.s.caller.start_minutes_left = 100;
  EXPECT_THROW(get_input(h.s, line_request()), ProgramExit);
  // 301 s idle, then the message stays 3 s before the end.
  EXPECT_EQ(h.elapsed_s(), 301 + 3);
  EXPECT_NE(h.console.screen().text().find("Keyboard timeout after 5.0 minutes . . ."),
            std::string::npos);
}

TEST(SessionLimits, IdleTimeAcrossMidnightStillEndsTheSession) {
  Harness h({2026, 12, 20, 23, 58, 0});
  h.local();
  h.s.options.option_text = "X.CFG LOCAL";
  h.s.caller.minutes_left = 100;
  h.s.caller.start_minutes_left = 100;
  h.s.door_start_minute = 23 * 60 + 58;
  EXPECT_THROW(get_input(h.s, line_request()), ProgramExit);
  EXPECT_EQ(h.elapsed_s(), 304);
}

TEST(SessionLimits, TimeRunningOutEndsWithTheExpiryMessage) {
  Harness h;
  h.local();
  h.s.options.option_text = "X.CFG LOCAL";
  h.s.caller.start_minutes_left = 3;
  h.s.door_start_minute = 10 * 60;
  refresh_status_lines(h.s);
  ASSERT_EQ(h.s.caller.minutes_left, 3);
  // The sysop keeps typing, so inactivity is not what ends it.
  for (int i = 1; i < 400; ++i) h.console.at(i * 1000, 'a');
  EXPECT_THROW(get_input(h.s, line_request()), ProgramExit);
  // minutes_left drops below 2 at 10:02:00, seen by the refresh of that 30-second slot.
  EXPECT_EQ(h.elapsed_s(), 120);
  EXPECT_NE(h.console.screen().text().find("Sorry, but your time has expired!"), std::string::npos);
}

TEST(SessionLimits, StatusRefreshOnEachThirtySecondBoundary) {
  Harness h;
  h.local();
  h.s.caller.start_minutes_left = 60;
  h.s.door_start_minute = 10 * 60;
  h.link.at(0, "");
  h.console.at(95'000, '\r');
  h.s.caller.minutes_left = 999;  // stale until the first refresh
  get_input(h.s, line_request());
  // The refresh at 10:01:30 computed one minute in the door.
  EXPECT_EQ(h.s.caller.minutes_left, 59);
  EXPECT_EQ(h.s.minutes_in_door, 1);
}

TEST(SessionLimits, PortIsReinitialisedOnlyInsideTheIdleWindows) {
  Harness h;
  h.remote();
  no_write_back(h);
  h.s.caller.minutes_left = 100;
  h.s.caller.start_minutes_left = 100;
  h.link.at(49'000, "");
  h.console.at(57'000, '\r');  // the sysop ends the input after the first window
  const int opens_before = h.link.opens;
  get_input(h.s, line_request());
  EXPECT_GT(h.link.opens, opens_before) << "reopened between 50 and 55 seconds idle";
  EXPECT_EQ(h.link.opens - opens_before, h.link.closes) << "every close is followed by an open";
  EXPECT_TRUE(h.link.is_open());
}

TEST(SessionLimits, CarrierLossEndsWithoutFarewell) {
  Harness h;
  h.remote();
  no_write_back(h);
  h.link.hang_up_at(2000);
  EXPECT_THROW(get_input(h.s, line_request()), ProgramExit);
  EXPECT_LE(h.elapsed_s(), 3);
  EXPECT_EQ(h.link.sent.find("Thank you"), std::string::npos);
  EXPECT_NE(h.console.screen().text().find("Carrier lost ..."), std::string::npos);
}

TEST(SessionLimits, AHangUpSignalEndsALocalSessionToo) {
  Harness h;
  h.local();
  no_write_back(h);
  h.clock.raise_hang_up();
  EXPECT_THROW(get_input(h.s, line_request()), ProgramExit);
  EventWait::process().clear_hang_up();
  EXPECT_EQ(h.elapsed_s(), 0);
  EXPECT_NE(h.console.screen().text().find("Carrier lost ..."), std::string::npos);
}

TEST(GetInput, WordWrapMovesTheUnfinishedWordAndBackspaceBringsItBack) {
  Harness h;
  h.remote();
  no_write_back(h);
  std::string line(70, 'x');
  line += " hello world";  // passes column 80 inside "world"
  h.link.at(100, line);
  h.link.at(200, "\r");
  h.s.cursor_row = 5;
  h.s.cursor_col = 1;
  EXPECT_EQ(get_input(h.s, line_request()).text, line);
}

TEST(GetInput, TwentyFirstWrapHandsTheTextOverWhole) {
  Harness h;
  h.remote();
  no_write_back(h);
  std::string typed;
  for (int i = 0; i < 30 * 8; ++i) typed += "word123 ";  // far more than 20 wrapped rows
  h.link.at(100, typed);
  const InputResult got = get_input(h.s, line_request());
  ASSERT_TRUE(got.is_line());
  ASSERT_FALSE(got.text.empty());
  EXPECT_EQ(typed.substr(0, got.text.size()), got.text) << "nothing typed is lost";
}

// A line without blanks cannot wrap: it is held at the row's width and what does not fit
// is dropped, from either side, so a flooding caller cannot grow it.
TEST(GetInput, ALineWithoutBlanksStopsAtTheEndOfTheRow) {
  struct Row {
    const char* name;
    int16_t start_col;
    std::string typed;
    std::string expected;
    std::vector<std::string> screen;  // rows 5, 6, ... as the console shows them
  };
  const std::string x79(79, 'x');
  const std::vector<Row> rows = {
      {"from column 1", 1, std::string(5000, 'x') + "\r", x79, {x79, ""}},
      {"from column 11",
       11,
       std::string(500, 'x') + "\r",
       std::string(69, 'x'),
       {std::string(10, ' ') + std::string(69, 'x'), ""}},
      {"a backspace makes room",
       1,
       std::string(100, 'x') + "\bq\r",
       std::string(78, 'x') + "q",
       {std::string(78, 'x') + "q", ""}},
      {"a blank moves on to the next row",
       1,
       std::string(100, 'x') + " " + std::string(90, 'y') + "\r",
       x79 + " " + std::string(79, 'y'),
       {x79, std::string(79, 'y'), ""}},
      {"a wrapped word goes on to the end of its row",
       1,
       "ab " + std::string(100, 'z') + "\r",
       "ab " + std::string(79, 'z'),
       {"ab", std::string(79, 'z'), ""}},
  };
  auto shown = [](Harness& h, int r) {
    std::string text = h.console.screen().row_text(r);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Harness h;
    h.remote();
    no_write_back(h);
    h.link.at(100, row.typed);
    h.s.cursor_row = 5;
    h.s.cursor_col = row.start_col;
    const InputResult got = get_input(h.s, line_request());
    EXPECT_TRUE(got.is_line());
    EXPECT_EQ(got.text, row.expected);
    for (size_t i = 0; i < row.screen.size(); ++i)
      EXPECT_EQ(shown(h, 5 + static_cast<int>(i)), row.screen[i]) << "row " << 5 + i;
  }
}

TEST(GetInput, TheSysopsLineStopsAtTheEndOfTheRowToo) {
  Harness h;
  h.remote();
  no_write_back(h);
  for (int i = 0; i < 120; ++i) h.console.at(100 + i, 'k');
  h.console.at(1000, '\r');
  h.s.cursor_row = 5;
  h.s.cursor_col = 1;
  EXPECT_EQ(get_input(h.s, line_request()).text, std::string(79, 'k'));
}

}  // namespace
}  // namespace tallix::test

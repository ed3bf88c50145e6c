// The sysop's keys, chat and the screen replay, on the screen model and the fake clock.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "output/display.h"
#include "output/status.h"
#include "platform/errors.h"
#include "term/keys.h"
#include "tests/vestry/harness.h"
#include "vestry/input.h"
#include "vestry/sysop.h"

namespace tallix::test {
namespace {

// The sysop presses an extended key: its action, as the input loop takes it.
SysopNext press(Session& s, uint8_t scan_code) {
  const std::optional<SysopAction> action = sysop_action(extended_key(scan_code));
  EXPECT_TRUE(action.has_value()) << "scan code " << int(scan_code) << " is a sysop key";
  return action ? sysop_act(s, *action) : SysopNext{};
}

TEST(SysopKeys, TheKeyTableGivesEachKeyItsAction) {
  struct Row {
    const char* name;
    Key key;
    std::optional<SysopAction> action;
  };
  const std::vector<Row> rows = {
      {"Up", extended_key(scan::UP), SysopAction::AddTime},
      {"Down", extended_key(scan::DOWN), SysopAction::TakeTime},
      {"Left", extended_key(scan::LEFT), SysopAction::LowerLevel},
      {"Right", extended_key(scan::RIGHT), SysopAction::RaiseLevel},
      {"Home", extended_key(scan::HOME), SysopAction::KeyHelp},
      {"F3", extended_key(scan::F3), SysopAction::TogglePrinter},
      {"F4", extended_key(scan::F4), SysopAction::TogglePageBell},
      {"F5", extended_key(scan::F5), SysopAction::Shell},
      {"F7", extended_key(scan::F7), SysopAction::ToggleCallerAlarm},
      {"F8", extended_key(scan::F8), SysopAction::DropCaller},
      {"F9", extended_key(scan::F9), SysopAction::ToggleLocalDisplay},
      {"F10", extended_key(scan::F10), SysopAction::Chat},
      {"Alt-X", extended_key(scan::ALT_X), SysopAction::ToggleFlagX},
      {"Alt-N", extended_key(scan::ALT_N), SysopAction::ToggleFlagN},
      {"Esc", Key::character('\x1b'), SysopAction::EndChat},
      // Keys of the line editor and extended keys with no sysop meaning.
      {"a letter", Key::character('x'), std::nullopt},
      {"the letter X (not Alt-X)", Key::character('X'), std::nullopt},
      {"Enter", Key::character('\r'), std::nullopt},
      {"Backspace", Key::character('\b'), std::nullopt},
      {"F1", extended_key(scan::F1), std::nullopt},
      {"F2", extended_key(scan::F2), std::nullopt},
      {"F6", extended_key(scan::F6), std::nullopt},
      {"End", extended_key(scan::END), std::nullopt},
      {"Ctrl-F10", extended_key(scan::CTRL_F10), std::nullopt},
      {"the NUL character", Key::character('\0'), std::nullopt},
      {"no key", Key(), std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(sysop_action(row.key), row.action);
  }
}

TEST(SysopKeys, TimeAndLevelKeys) {
  Harness h;
  h.local();
  h.s.caller.start_minutes_left = 30;
  refresh_status_lines(h.s);
  ASSERT_EQ(h.s.caller.minutes_left, 30);
  for (int i = 0; i < 3; ++i) press(h.s, scan::UP);
  EXPECT_EQ(h.s.caller.time_adjustment, -15);
  EXPECT_EQ(h.s.caller.minutes_left, 45);
  press(h.s, scan::DOWN);
  EXPECT_EQ(h.s.caller.minutes_left, 40);

  h.s.caller.security_level = 0;
  press(h.s, scan::LEFT);
  EXPECT_EQ(h.s.caller.security_level, -1);
  press(h.s, scan::RIGHT);
  press(h.s, scan::RIGHT);
  EXPECT_EQ(h.s.caller.security_level, 1);
}

TEST(SysopKeys, PcboardFlagsOnlyForThePcboardKinds) {
  struct Row {
    const char* name;
    int16_t kind;
    int presses;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"PCBOARD.SYS once", PCBOARD_SYS, 1, "X"},
      {"PCBOARD.SYS twice", PCBOARD_SYS, 2, " "},
      {"USERS.SYS once", USERS_SYS, 1, "X"},
      {"DOOR.SYS", DOOR_SYS, 2, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Harness h;
    h.local();
    h.s.caller.drop_kind = row.kind;
    for (int i = 0; i < row.presses; ++i) press(h.s, scan::ALT_X);
    EXPECT_EQ(h.s.caller.pcb_sysop_flag, row.expected);
  }
}

TEST(SysopKeys, TogglesShowTheKeyHelpPageWithTheirMarks) {
  Harness h;
  h.local();
  h.s.caller.drop_kind = DOOR_SYS;
  press(h.s, scan::F3);
  EXPECT_EQ(h.s.caller.printer_on, -1);
  EXPECT_EQ(h.s.key_help_shown, 1);
  EXPECT_EQ(h.console.screen().at(25, 12).ch, 'Y');
  press(h.s, scan::F4);
  press(h.s, scan::F4);
  EXPECT_EQ(h.s.caller.page_bell, 0);
  EXPECT_EQ(h.console.screen().at(25, 24).ch, 'N');
  // ESC outside chat and F10 inside chat ask nothing of the input loop.
  EXPECT_EQ(sysop_act(h.s, SysopAction::EndChat).kind, SysopNext::Kind::Done);
  h.s.chat_active = true;
  EXPECT_EQ(sysop_act(h.s, SysopAction::Chat).kind, SysopNext::Kind::Done);
}

TEST(SysopKeys, F9SwitchesTheLocalDisplayOffAndOn) {
  Harness h;
  h.remote();
  display_text(h.s, {.text = "visible text", .fg = 14});
  press(h.s, scan::F9);
  EXPECT_EQ(h.s.caller.screen_display, 0);
  display_text(h.s, {.text = "hidden text", .fg = 14});
  EXPECT_EQ(h.console.screen().text().find("hidden text"), std::string::npos);
  EXPECT_NE(h.link.sent.find("hidden text"), std::string::npos) << "the caller still gets it";
  press(h.s, scan::F9);
  EXPECT_EQ(h.s.caller.screen_display, -1);
  EXPECT_NE(h.console.screen().row_text(24).find("TALLIX"), std::string::npos);
}

TEST(SysopKeys, F8DropsTheCallerWithTheFarewell) {
  Harness h;
  h.remote();
  h.s.caller.drop_kind = CHAIN_TXT;
  h.s.bbs_name = "Board";
  EXPECT_THROW(press(h.s, scan::F8), ProgramExit);
  EXPECT_NE(h.link.sent.find("Thank you for using "), std::string::npos);
}

TEST(SysopChat, GivesTheChatMinutesBack) {
  struct Row {
    const char* name;
    LocalTime start;
    int64_t chat_ms;
    int16_t given_back;
  };
  const std::vector<Row> rows = {
      {"10:58 to 11:05", {2026, 12, 20, 10, 58, 0}, 7 * 60'000, 7},
      {"across midnight", {2026, 12, 20, 23, 58, 0}, 5 * 60'000, 5},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Harness h(row.start);
    h.remote();
    h.s.caller.drop_kind = CHAIN_TXT;
    // The caller is typing a line at row 5, column 12, when the sysop opens chat.
    h.link.at(100, "typ");
    h.console.at(1000, extended_key(scan::F10));
    // Keep both sides typing so that the inactivity limit does not end the session.
    for (int64_t t = 30'000; t < row.chat_ms; t += 30'000) h.link.at(t, "hi ");
    h.console.at(row.chat_ms, '\x1b');
    h.console.at(row.chat_ms + 1000, '\r');  // the press-Enter prompt after the chat
    h.link.at(row.chat_ms + 2000, "ed\r");   // the interrupted line goes on
    h.s.cursor_row = 5;
    h.s.cursor_col = 12;
    const InputResult got = get_input(h.s, chat_line_request());
    EXPECT_EQ(h.s.caller.time_adjustment, -row.given_back);
    EXPECT_FALSE(h.s.chat_active);
    EXPECT_EQ(got.text, "typed") << "the interrupted input resumes";
    // The cursor went back to the interrupted line: it goes on where it stood.
    EXPECT_EQ(h.console.screen().row_text(5).substr(11, 6), "typed ");
    EXPECT_EQ(h.s.cursor_row, 6) << "the resumed line ended on row 5";
  }
}

// F10 in the Enter wait after a chat opens the next chat inside that wait; once the next
// chat and its own wait are over, the first wait still wants its key, and then the line
// the first chat interrupted goes on.
TEST(SysopChat, AChatOpenedInTheEnterWaitAfterAChat) {
  Harness h({2026, 12, 20, 10, 0, 0});
  h.remote();
  h.s.caller.drop_kind = CHAIN_TXT;
  h.link.at(100, "typ");
  h.console.at(1000, extended_key(scan::F10));
  h.link.at(2000, "one\r");
  h.console.at(60'000, '\x1b');                   // the first chat ends at 10:01
  h.console.at(61'000, extended_key(scan::F10));  // in its Enter wait: the second chat
  h.link.at(62'000, "two\r");
  h.console.at(181'000, '\x1b');  // the second chat ends at 10:03
  h.console.at(182'000, '\r');    // the second chat's Enter wait
  h.console.at(183'000, '\r');    // the first chat's Enter wait
  h.link.at(184'000, "ed\r");     // the interrupted line goes on
  h.s.cursor_row = 5;
  h.s.cursor_col = 12;
  InputRequest r;
  r.echo = 1;
  const InputResult got = get_input(h.s, r);
  EXPECT_EQ(got.text, "typed") << "the chat lines are no part of the interrupted line";
  EXPECT_FALSE(h.s.chat_active);
  EXPECT_EQ(h.s.caller.time_adjustment, -3) << "one minute for the first chat, two for the next";
  // The caller sees both chats one after the other, then the interrupted screen again.
  const std::string& sent = h.link.sent;
  size_t at = 0;
  for (const char* text :
       {"Sysop CHAT active at 10:00", "Sysop CHAT ended at 10:01", "Sysop CHAT active at 10:01",
        "Sysop CHAT ended at 10:03", "Press <", "\x1b[5;12f"}) {
    SCOPED_TRACE(text);
    at = sent.find(text, at);
    ASSERT_NE(at, std::string::npos) << ::testing::PrintToString(sent);
    ++at;
  }
  EXPECT_EQ(h.console.screen().row_text(5).substr(11, 6), "typed ");
}

TEST(ReplaySavedScreen, RunsOfColoursAndBlinkExactly) {
  Harness h;
  h.remote();
  SavedScreen image;
  image.fill(static_cast<int16_t>(0x0720));       // blanks, grey on black
  image[0] = static_cast<int16_t>(0x0E41);        // 'A' yellow
  image[1] = static_cast<int16_t>(0x0E42);        // 'B' yellow
  image[2] = static_cast<int16_t>(0x8C00);        // character 0, blinking light red
  image[23 * 80] = static_cast<int16_t>(0x075A);  // 'Z' on row 24: never replayed
  h.link.sent.clear();
  repaint_saved_screen(h.s, image);
  // The cell with character 0 comes back with its blinking attribute.
  EXPECT_EQ(h.console.screen().at(1, 3).ch, 0);
  EXPECT_EQ(h.console.screen().at(1, 3).attr, 0x8C);
  EXPECT_EQ(h.console.screen().at(1, 1).attr, 0x0E);
  // The caller's bytes of row 1: "AB" as one run in the first cell's colours, then the
  // blinking NUL in its own colours.
  const std::string& sent = h.link.sent;
  const std::string yellow = "\x1b[1;33;40m";
  const std::string blink_red = "\x1b[1;31;40m\x1b[5;31;40m";
  size_t a = sent.find("\x1b[1;1f" + yellow + "AB\x1b[0m");
  ASSERT_NE(a, std::string::npos) << sent;
  size_t nul = sent.find(blink_red + std::string(1, '\0') + "\x1b[0m", a);
  EXPECT_NE(nul, std::string::npos) << "character 0 blinking in light red";
  EXPECT_NE(h.console.screen().at(24, 1).ch, 'Z') << "rows 24 and 25 are not replayed";
  EXPECT_EQ(sent.find('Z'), std::string::npos);
}

// The prompt places the cursor itself: the key that answers it adds no line end, and the
// next line typed ends with its own again.
TEST(PressEnterPrompt, TheAnsweringKeyAddsNoLineEndButTheNextLineDoes) {
  Harness h;
  h.remote();
  h.link.at(1000, "k");
  h.link.at(2000, "line\r");
  h.s.cursor_row = 10;
  press_enter_prompt(h.s);
  EXPECT_EQ(h.link.sent.find("\r\n"), std::string::npos) << "no line end after the key";
  InputRequest r;
  r.echo = 1;
  EXPECT_EQ(get_input(h.s, r).text, "line");
  EXPECT_EQ(h.link.sent.substr(h.link.sent.size() - 2), "\r\n") << "the next line ends as usual";
}

TEST(PressEnterPrompt, AnsiAndPlainForms) {
  {
    Harness h;
    h.remote();
    h.link.at(1000, "\r");
    h.s.cursor_row = 10;
    press_enter_prompt(h.s);
    EXPECT_NE(h.link.sent.find("\x1b[23;"), std::string::npos);
    EXPECT_NE(h.link.sent.find("ENTER"), std::string::npos);
  }
  {
    Harness h;
    h.remote();
    h.s.caller.ansi_detected = 0;
    h.link.at(1000, "k");
    press_enter_prompt(h.s);
    EXPECT_NE(h.link.sent.find(std::string(27, ' ') + " Press <ENTER> to Continue "),
              std::string::npos);
    EXPECT_EQ(h.link.sent.find('\x1b'), std::string::npos);
  }
}

}  // namespace
}  // namespace tallix::test

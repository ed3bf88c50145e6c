/*
 * Turns the sysop's console keys into changes to a live session, and supplies the steps around an
 * interruption. sysop_action maps a key to an action, sysop_act applies it, and its SysopNext
 * tells the input loop whether to open chat, end chat or wait for Enter. A chat or shell first
 * saves the caller's screen and cursor in an Interrupted. After the Enter prompt has been shown
 * and cleared, resume_input replays that image. Flags hold -1 for on and 0 for off, and the saved
 * image depends on screen_display, because a switched-off console is blank.
 */
#include "vestry/sysop.h"

#include "output/clreol.h"
#include "output/display.h"
#include "output/status.h"
#include "platform/errors.h"
#include "term/keys.h"
#include "vestry/attach.h"
#include "vestry/frame.h"
#include "vestry/input.h"
#include "vestry/vestry.h"

namespace tallix {

namespace {

// Flags use -1 for on; a value other than -1 turns on, so the result is 0 or -1 whatever came in.
int16_t toggled(int16_t flag) { return flag == -1 ? 0 : -1; }

// Zeroing the flag first makes the toggle land on "shown", so a changed setting brings the help
// page up even if it was already open.
void show_key_help(Output& s) {
  s.key_help_shown = 0;
  toggle_key_help(s);
}

// The same letter twice clears the flag to a space, while the other letter replaces it: X then N
// leaves N, and N again leaves a space. Other drop-file kinds keep their flag untouched.
void toggle_pcb_flag(Output& s, const char* letter) {
  CallerRecord& c = s.caller;
  if (c.drop_kind == PCBOARD_SYS || c.drop_kind == USERS_SYS)
    c.pcb_sysop_flag = c.pcb_sysop_flag == letter ? " " : letter;
  if (c.screen_display == -1) refresh_status_lines(s);
}

// The screen as it was when the local display last went off.
Screen display_off_screen(const Session& s) {
  // With no copy kept yet, a default Screen stands in, so callers need no null check.
  return s.screen_at_display_off ? *s.screen_at_display_off : Screen{};
}

void local_display_switch(Session& s) {
  CallerRecord& c = s.caller;
  Screen& scr = s.console->screen();
  if (c.screen_display == 0) {
    c.screen_display = -1;
    const Screen off = display_off_screen(s);
    // The console shows the caller's screen again: as it was when the display went off
    // (nothing reaches the caller's screen meanwhile that a shell's replay does not undo).
    for (int row = 1; row <= 23; ++row)
      for (int col = 1; col <= Screen::COLS; ++col) scr.at(row, col) = off.at(row, col);
    // The window opens to the full screen so that the two status bars can be written, then narrows
    // to rows 1 to 23 to keep the caller's text off them.
    scr.set_window(1, Screen::ROWS);
    scr.write_at(24, 1, std::string(80, ' '), 0x70);
    scr.write_at(25, 1, std::string(80, ' '), 0x70);
    scr.set_attr(0x07);
    scr.set_window(1, 23);
    scr.set_cursor(1, 1);
    refresh_status_lines(s);
  } else {
    // The screen must be copied before clear_all below, since that copy is the source for
    // switching back on and for images saved while the display is off. A later switch-off reuses
    // the same storage.
    c.screen_display = 0;
    if (s.screen_at_display_off)
      *s.screen_at_display_off = scr;
    else
      s.screen_at_display_off = std::make_unique<Screen>(scr);
    scr.set_window(1, Screen::ROWS);
    scr.set_attr(0x07);
    scr.set_cursor(1, 1);
    scr.set_cursor_visible(false);
    scr.clear_all(0x07);
  }
  s.console->present();
}

// The caller's screen as a saved image. With the local display off the console is blank,
// so the image is taken from the screen as it was when the display went off; replaying the
// blank console would wipe the caller's screen.
void save_callers_screen(const Session& s, bool display_on, SavedScreen& image) {
  if (display_on) {
    save_screen(s, image);
    return;
  }
  const Screen scr = display_off_screen(s);
  size_t k = 0;
  for (int row = 1; row <= Screen::ROWS; ++row)
    for (int col = 1; col <= Screen::COLS; ++col) {
      const Cell& cell = scr.at(row, col);
      // The attribute goes in the high byte and the character in the low byte: 0x1F and 'A' (0x41)
      // give 0x1F41. Cells run row by row, the order repaint_saved_screen indexes.
      image[k++] = static_cast<int16_t>(static_cast<uint16_t>((cell.attr << 8) | cell.ch));
    }
}

// The cursor comes from the session's own fields, not from the console, so it is right even while
// the local display is off.
Interrupted interrupt_input(const Session& s, bool display_on) {
  Interrupted it;
  save_callers_screen(s, display_on, it.image);
  it.row = s.cursor_row;
  it.col = s.cursor_col;
  return it;
}

// The whole console, status rows included, cleared for what comes next.
void clear_whole_console(Output& s) {
  Screen& scr = s.console->screen();
  scr.set_window(1, Screen::ROWS);
  scr.clear_all(0x07);
  s.console->present();
}

// The chat's minutes are given back to the caller.
void give_chat_time_back(Output& s, int start_minute) {
  // Only the minute of the day is kept, so a chat from 23:50 (1430) to 00:05 (5) gives -1425, and
  // adding 1440 makes it 15. The adjustment goes down by that, because a lower value means more
  // time for the caller.
  int length = minute_of_day(s.clock->now()) - start_minute;
  if (length < 0) length += 1440;  // a chat across midnight still gives its minutes back
  s.caller.time_adjustment = static_cast<int16_t>(s.caller.time_adjustment - length);
  refresh_status_lines(s);
}

// The sysop's shell on the node's own console. Gives what to put back after the Enter
// wait that follows it; none when the console cannot run a shell.
std::optional<Interrupted> sysop_shell(Session& s) {
  if (!s.console->is_sysop() || s.console->headless()) return std::nullopt;
  // The image has to be taken before the message below is written, or the message would come back
  // with the caller's screen.
  Interrupted it = interrupt_input(s, s.caller.screen_display == -1);
  new_lines(s, 1);
  display_text(s, {.text = "Sysop has exited to DOS ...", .fg = 12});
  new_lines(s, 1);
  clear_whole_console(s);
  while_in_shell(s, [&] { s.console->run_shell(); });
  Screen& scr = s.console->screen();
  scr.clear_all(0x07);
  scr.set_window(1, 23);
  // The last-key time restarts here, so the time spent in the shell does not count as time without
  // a key.
  s.last_key_seconds = s.seconds_now();
  clear_screen(s);
  new_lines(s, 2);
  display_text(s, {.text = "I'm back. Thanks for waiting!", .fg = 11, .centre = true});
  return it;
}

struct KeyAction {
  Key key;
  SysopAction action;
};

constexpr KeyAction key_actions[] = {
    {extended_key(scan::UP), SysopAction::AddTime},
    {extended_key(scan::DOWN), SysopAction::TakeTime},
    {extended_key(scan::LEFT), SysopAction::LowerLevel},
    {extended_key(scan::RIGHT), SysopAction::RaiseLevel},
    {extended_key(scan::HOME), SysopAction::KeyHelp},
    {extended_key(scan::F3), SysopAction::TogglePrinter},
    {extended_key(scan::F4), SysopAction::TogglePageBell},
    {extended_key(scan::F5), SysopAction::Shell},
    {extended_key(scan::F7), SysopAction::ToggleCallerAlarm},
    {extended_key(scan::F8), SysopAction::DropCaller},
    {extended_key(scan::F9), SysopAction::ToggleLocalDisplay},
    {extended_key(scan::F10), SysopAction::Chat},
    {extended_key(scan::ALT_X), SysopAction::ToggleFlagX},
    {extended_key(scan::ALT_N), SysopAction::ToggleFlagN},
    {Key::character('\x1b'), SysopAction::EndChat},
};

}  // namespace

// A key without an entry gives no action. Esc is found whether or not a chat runs; sysop_act
// decides if it has an effect.
std::optional<SysopAction> sysop_action(Key key) {
  for (const KeyAction& k : key_actions)
    if (k.key == key) return k.action;
  return std::nullopt;
}

SysopNext sysop_act(Session& s, SysopAction action) {
  CallerRecord& c = s.caller;
  switch (action) {
    case SysopAction::AddTime:
      // The adjustment counts against the caller's time, so adding five minutes subtracts 5 here.
      c.time_adjustment = static_cast<int16_t>(c.time_adjustment - 5);
      refresh_status_lines(s);
      break;
    case SysopAction::TakeTime:
      c.time_adjustment = static_cast<int16_t>(c.time_adjustment + 5);
      refresh_status_lines(s);
      break;
    case SysopAction::LowerLevel:
      c.security_level -= 1;
      refresh_status_lines(s);
      break;
    case SysopAction::RaiseLevel:
      c.security_level += 1;
      refresh_status_lines(s);
      break;
    case SysopAction::KeyHelp:
      toggle_key_help(s);
      break;
    case SysopAction::TogglePrinter:
      c.printer_on = toggled(c.printer_on);
      show_key_help(s);
      break;
    case SysopAction::TogglePageBell:
      c.page_bell = toggled(c.page_bell);
      show_key_help(s);
      break;
    case SysopAction::Shell:
      // Without a shell there is nothing to put back, so the action falls through to the plain
      // Done result and the input goes on undisturbed.
      if (std::optional<Interrupted> it = sysop_shell(s))
        return {.kind = SysopNext::Kind::AwaitEnter, .resume = *it};
      break;
    case SysopAction::ToggleCallerAlarm:
      c.caller_alarm = toggled(c.caller_alarm);
      show_key_help(s);
      break;
    case SysopAction::DropCaller:
      s.end_reason = SessionEnd::SysopDrop;
      // end_session never returns, it throws ProgramExit, so control does not run into the next
      // case. The reason must be set before the call.
      end_session(s, "Y");
    case SysopAction::ToggleLocalDisplay:
      local_display_switch(s);
      break;
    case SysopAction::Chat:
      // Opening is refused during a chat, as a second open_chat would save the chat screen in
      // place of the caller's.
      if (!s.chat_active) return {.kind = SysopNext::Kind::OpenChat};
      break;
    case SysopAction::ToggleFlagX:
      toggle_pcb_flag(s, "X");
      break;
    case SysopAction::ToggleFlagN:
      toggle_pcb_flag(s, "N");
      break;
    case SysopAction::EndChat:
      if (s.chat_active) return {.kind = SysopNext::Kind::EndChat};
      break;
  }
  return {};
}

// The display setting is remembered before it is forced on, and the image is chosen by the
// remembered value: if the display was off, the console holds only a blank screen.
OpenedChat open_chat(Session& s) {
  OpenedChat chat;
  chat.saved_display = s.caller.screen_display;
  s.caller.screen_display = -1;
  chat.resume = interrupt_input(s, chat.saved_display == -1);
  clear_screen(s);
  display_text(s, {.text = "Sysop CHAT active at " + time_hhmm(s.clock->now()), .fg = 15});
  chat.start_minute = minute_of_day(s.clock->now());
  s.chat_active = true;
  s.cursor_row = 3;
  s.cursor_col = 1;
  return chat;
}

InputRequest chat_line_request() {
  InputRequest req;
  req.echo_fg = 10;
  req.prompt_fg = 11;
  req.echo = 1;
  return req;
}

// The minutes are given back while the display is still forced on. Only then does the old setting
// return, and if that was off the console is blanked again, status rows included.
Interrupted close_chat(Session& s, const OpenedChat& chat) {
  new_lines(s, 2);
  display_text(s, {.text = "Sysop CHAT ended at " + time_hhmm(s.clock->now()), .fg = 15});
  give_chat_time_back(s, chat.start_minute);
  s.chat_active = false;
  s.caller.screen_display = chat.saved_display;
  if (chat.saved_display == 0) clear_whole_console(s);
  return chat.resume;
}

void resume_input(Session& s, const Interrupted& it) {
  repaint_saved_screen(s, it.image);
  s.cursor_row = it.row;
  s.cursor_col = it.col;
  // The empty text carries the row and column, so the position also goes through display_text
  // instead of being set in the session fields alone.
  display_text(s, {.text = "", .fg = 15, .row = it.row, .col = it.col, .new_line = false});
}

EnterPrompt show_enter_prompt(Session& s) {
  return at_step(STEP_PRESS_ENTER, [&] {
    // The ANSI prompt sits on row 23. A cursor already there moves on by a new line, so its text
    // is not overwritten; otherwise row 23 is cleared. The cursor is recorded after this step.
    if (s.cursor_row == 23)
      new_lines(s, 1);
    else
      clear_to_eol(s, 23, 1, 0);
    EnterPrompt prompt{
        .ansi = s.caller.ansi_detected == -1, .row = s.cursor_row, .col = s.cursor_col};
    if (prompt.ansi) {
      display_text(s, {.text = " Press <%}ENTER}> to Continue ",
                       .fg = 12,
                       .row = 23,
                       .col = 1,
                       .new_line = false,
                       .centre = true});
    } else {
      if (s.cursor_row < 23) new_lines(s, 1);
      // The 27 spaces centre the 27-character text by hand: it ends at column 54, leaving 26
      // columns on the right.
      display_text(s, {.text = std::string(27, ' ') + " Press <ENTER> to Continue ", .fg = 15});
    }
    return prompt;
  });
}

InputRequest enter_prompt_request() {
  InputRequest req;
  req.max_len = 1;
  req.echo_fg = 10;
  req.prompt_fg = 11;
  return req;
}

void clear_enter_prompt(Session& s, const EnterPrompt& prompt) {
  at_step(STEP_PRESS_ENTER, [&] {
    // Only the ANSI form is taken away and its cursor put back; the plain form stays as an
    // ordinary line of output.
    if (prompt.ansi) {
      clear_to_eol(s, 23, 1, 0);
      s.cursor_row = prompt.row;
      s.cursor_col = prompt.col;
    }
  });
}

namespace {

// The colours of a saved cell: the attribute's foreground, background and blink bit.
struct CellColours {
  int16_t fg = 0, bg = 0;
  bool blink = false;
  // All three fields count, so a change of blink alone starts a new run.
  bool operator==(const CellColours&) const = default;
};

CellColours colours_of(int16_t cell) {
  CellColours c;
  // The cast to unsigned before the shift keeps the sign out: cell 0x9F41 is negative as int16_t,
  // yet must give attribute 0x9F. A foreground above 15 carries blink, so 30 becomes colour 14
  // with blink.
  split_attribute(static_cast<int16_t>(static_cast<uint16_t>(cell) >> 8), c.fg, c.bg);
  c.blink = c.fg > 15;
  if (c.blink) c.fg = static_cast<int16_t>(c.fg - 16);
  return c;
}

char character_of(int16_t cell) { return static_cast<char>(static_cast<uint16_t>(cell) & 0xFF); }

void print_run(Output& s, const std::string& text, const CellColours& c, bool line_end) {
  display_text(s, {.text = text,
                   .fg = c.fg,
                   .bg = c.bg,
                   .new_line = line_end,
                   .blink = c.blink,
                   .colour_codes = false});
}

}  // namespace

// Cells of equal colours are gathered and sent as one run. At a change the run goes out in the old
// colours and the new cell on its own, so "AAABB" with a new colour at B prints "AAA", "B", and
// then "B" at the row's end. The colours carry over from one row to the next.
void repaint_saved_screen(Output& s, const SavedScreen& image) {
  at_step(STEP_REPAINT, [&] {
    clear_screen(s);
    // The previous colours start as the first cell's, without blink.
    CellColours previous = colours_of(image[0]);
    // If the first cell blinks it now differs from the start value, so it is printed alone after
    // an empty run.
    previous.blink = false;
    std::string run;
    for (int row = 1; row <= 23; ++row) {
      CellColours current = previous;
      for (int col = 1; col <= 80; ++col) {
        // Screen positions count from 1 and the image from 0: row 2, column 1 is index 80, and row
        // 23, column 80 is 1839.
        const int16_t cell = image[static_cast<size_t>((row - 1) * 80 + (col - 1))];
        current = colours_of(cell);
        if (current == previous) {
          run.push_back(character_of(cell));
        } else {
          print_run(s, run, previous, false);
          print_run(s, std::string(1, character_of(cell)), current, false);
          run.clear();
        }
        previous = current;
      }
      // The rest of the row goes out here, possibly empty. Row 23 gets no line end, which keeps
      // the finished picture from moving up.
      print_run(s, run, current, row <= 22);
      run.clear();
    }
  });
}

}  // namespace tallix

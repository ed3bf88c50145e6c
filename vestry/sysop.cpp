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

int16_t toggled(int16_t flag) { return flag == -1 ? 0 : -1; }

void show_key_help(Output& s) {
  s.key_help_shown = 0;
  toggle_key_help(s);
}

void toggle_pcb_flag(Output& s, const char* letter) {
  CallerRecord& c = s.caller;
  if (c.drop_kind == PCBOARD_SYS || c.drop_kind == USERS_SYS)
    c.pcb_sysop_flag = c.pcb_sysop_flag == letter ? " " : letter;
  if (c.screen_display == -1) refresh_status_lines(s);
}

void local_display_switch(Session& s) {
  CallerRecord& c = s.caller;
  Screen& scr = s.console->screen();
  if (c.screen_display == 0) {
    c.screen_display = -1;
    // The console shows the caller's screen again: as it was when the display went off
    // (nothing reaches the caller's screen meanwhile that a shell's replay does not undo).
    for (int row = 1; row <= 23; ++row)
      for (int col = 1; col <= Screen::COLS; ++col)
        scr.at(row, col) = s.screen_at_display_off.at(row, col);
    scr.set_window(1, Screen::ROWS);
    scr.write_at(24, 1, std::string(80, ' '), 0x70);
    scr.write_at(25, 1, std::string(80, ' '), 0x70);
    scr.set_attr(0x07);
    scr.set_window(1, 23);
    scr.set_cursor(1, 1);
    refresh_status_lines(s);
  } else {
    c.screen_display = 0;
    s.screen_at_display_off = scr;
    scr.set_window(1, Screen::ROWS);
    scr.set_attr(0x07);
    scr.set_cursor(1, 1);
    scr.set_cursor_visible(false);
    scr.clear_all(0x07);
  }
  s.console->present();
}

// What a chat or a shell puts back for the input it interrupted: the caller's screen and
// the cursor. The interrupted line itself stays with the get_input call that was running.
struct Interrupted {
  SavedScreen image{};
  int16_t row = 1, col = 1;
};

// The caller's screen as a saved image. With the local display off the console is blank,
// so the image is taken from the screen as it was when the display went off; replaying the
// blank console would wipe the caller's screen.
void save_callers_screen(const Session& s, bool display_on, SavedScreen& image) {
  if (display_on) {
    save_screen(s, image);
    return;
  }
  const Screen& scr = s.screen_at_display_off;
  size_t k = 0;
  for (int row = 1; row <= Screen::ROWS; ++row)
    for (int col = 1; col <= Screen::COLS; ++col) {
      const Cell& cell = scr.at(row, col);
      image[k++] = static_cast<int16_t>(static_cast<uint16_t>((cell.attr << 8) | cell.ch));
    }
}

Interrupted interrupt_input(const Session& s, bool display_on) {
  Interrupted it;
  save_callers_screen(s, display_on, it.image);
  it.row = s.cursor_row;
  it.col = s.cursor_col;
  return it;
}

void resume_input(Session& s, const Interrupted& it) {
  press_enter_prompt(s);
  repaint_saved_screen(s, it.image);
  s.cursor_row = it.row;
  s.cursor_col = it.col;
  display_text(s, {.text = "", .fg = 15, .row = it.row, .col = it.col, .new_line = false});
}

InputRequest chat_line_request() {
  InputRequest req;
  req.echo_fg = 10;
  req.prompt_fg = 11;
  req.echo = 1;
  return req;
}

// Chat lines, typed by both sides, until the sysop ends the chat.
void chat_lines(Session& s) {
  bool ended = false;
  for (;;) {
    s.console->screen().set_cursor(s.cursor_row, s.cursor_col);
    if (ended) return;
    ended = get_input(s, chat_line_request()).kind == InputResult::Kind::ChatEnded;
  }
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
  int length = minute_of_day(s.clock->now()) - start_minute;
  if (length < 0) length += 1440;  // a chat across midnight still gives its minutes back
  s.caller.time_adjustment = static_cast<int16_t>(s.caller.time_adjustment - length);
  refresh_status_lines(s);
}

}  // namespace

SysopKeyEffect sysop_key_dispatch(Session& s, int16_t code) {
  CallerRecord& c = s.caller;
  switch (code) {
    case scan::UP * 256:
      c.time_adjustment = static_cast<int16_t>(c.time_adjustment - 5);
      refresh_status_lines(s);
      break;
    case scan::DOWN * 256:
      c.time_adjustment = static_cast<int16_t>(c.time_adjustment + 5);
      refresh_status_lines(s);
      break;
    case scan::LEFT * 256:
      c.security_level -= 1;
      refresh_status_lines(s);
      break;
    case scan::RIGHT * 256:
      c.security_level += 1;
      refresh_status_lines(s);
      break;
    case scan::HOME * 256:
      toggle_key_help(s);
      break;
    case scan::F3 * 256:
      c.printer_on = toggled(c.printer_on);
      show_key_help(s);
      break;
    case scan::F4 * 256:
      c.page_bell = toggled(c.page_bell);
      show_key_help(s);
      break;
    case scan::F5 * 256:
      sysop_shell(s);
      break;
    case scan::F7 * 256:
      c.caller_alarm = toggled(c.caller_alarm);
      show_key_help(s);
      break;
    case scan::F8 * 256:
      s.end_reason = SessionEnd::SysopDrop;
      end_session(s, "Y");
    case scan::F9 * 256:
      local_display_switch(s);
      break;
    case scan::F10 * 256:
      if (!s.chat_active) sysop_chat(s);
      break;
    case scan::ALT_X * 256:
      toggle_pcb_flag(s, "X");
      break;
    case scan::ALT_N * 256:
      toggle_pcb_flag(s, "N");
      break;
    case 27:
      if (s.chat_active) return SysopKeyEffect::EndsChat;
      break;
    default:
      break;
  }
  return SysopKeyEffect::None;
}

void sysop_chat(Session& s) {
  const int16_t saved_display = s.caller.screen_display;
  s.caller.screen_display = -1;
  Interrupted it = interrupt_input(s, saved_display == -1);
  clear_screen(s);
  display_text(s, {.text = "Sysop CHAT active at " + time_hhmm(s.clock->now()), .fg = 15});
  const int start_minute = minute_of_day(s.clock->now());
  s.chat_active = true;
  s.cursor_row = 3;
  s.cursor_col = 1;
  chat_lines(s);
  new_lines(s, 2);
  display_text(s, {.text = "Sysop CHAT ended at " + time_hhmm(s.clock->now()), .fg = 15});
  give_chat_time_back(s, start_minute);
  s.chat_active = false;
  s.caller.screen_display = saved_display;
  if (saved_display == 0) clear_whole_console(s);
  resume_input(s, it);
}

void sysop_shell(Session& s) {
  if (!s.console->is_sysop() || s.console->headless()) return;
  Interrupted it = interrupt_input(s, s.caller.screen_display == -1);
  new_lines(s, 1);
  display_text(s, {.text = "Sysop has exited to DOS ...", .fg = 12});
  new_lines(s, 1);
  clear_whole_console(s);
  while_in_shell(s, [&] { s.console->run_shell(); });
  Screen& scr = s.console->screen();
  scr.clear_all(0x07);
  scr.set_window(1, 23);
  s.last_key_seconds = s.seconds_now();
  clear_screen(s);
  new_lines(s, 2);
  display_text(s, {.text = "I'm back. Thanks for waiting!", .fg = 11, .centre = true});
  resume_input(s, it);
}

void press_enter_prompt(Session& s) {
  at_step(STEP_PRESS_ENTER, [&] {
    if (s.cursor_row == 23)
      new_lines(s, 1);
    else
      clear_to_eol(s, 23, 1, 0);
    const bool ansi = s.caller.ansi_detected == -1;
    int16_t row = s.cursor_row, col = s.cursor_col;
    if (ansi) {
      display_text(s, {.text = " Press <%}ENTER}> to Continue ",
                       .fg = 12,
                       .row = 23,
                       .col = 1,
                       .new_line = false,
                       .centre = true});
    } else {
      if (s.cursor_row < 23) new_lines(s, 1);
      display_text(s, {.text = std::string(27, ' ') + " Press <ENTER> to Continue ", .fg = 15});
    }
    // The prompt has taken care of its line: the key that answers it adds no line end.
    s.omit_next_line_end();
    InputRequest req;
    req.max_len = 1;
    req.echo_fg = 10;
    req.prompt_fg = 11;
    get_input(s, req);
    if (ansi) {
      clear_to_eol(s, 23, 1, 0);
      s.cursor_row = row;
      s.cursor_col = col;
    }
  });
}

namespace {

// The colours of a saved cell: the attribute's foreground, background and blink bit.
struct CellColours {
  int16_t fg = 0, bg = 0;
  bool blink = false;
  bool operator==(const CellColours&) const = default;
};

CellColours colours_of(int16_t cell) {
  CellColours c;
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

void repaint_saved_screen(Output& s, const SavedScreen& image) {
  at_step(STEP_REPAINT, [&] {
    clear_screen(s);
    // The previous colours start as the first cell's, without blink.
    CellColours previous = colours_of(image[0]);
    previous.blink = false;
    std::string run;
    for (int row = 1; row <= 23; ++row) {
      CellColours current = previous;
      for (int col = 1; col <= 80; ++col) {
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
      print_run(s, run, current, row <= 22);
      run.clear();
    }
  });
}

}  // namespace tallix

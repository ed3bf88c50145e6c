// The input loop: one line editor shared by caller and sysop, with the session limits,
// the status refresh and the carrier watch on every pass.
#include "vestry/input.h"

#include <algorithm>
#include <vector>

#include "platform/errors.h"
#include "output/display.h"
#include "output/local_edit.h"
#include "output/status.h"
#include "vestry/attach.h"
#include "vestry/frame.h"
#include "vestry/sysop.h"
#include "vestry/vestry.h"

namespace tallix {

namespace {

constexpr int16_t STEP_INPUT = 9906;
constexpr int16_t STEP_LIMITS = 9908;
constexpr size_t WRAP_STORE_LINES = 20;

// Seconds from `from` to `to` on the clock of the day; an interval across midnight is
// counted forward, so that an idle time spanning midnight still ends the session.
int32_t seconds_between(int32_t from, int32_t to) {
  int32_t d = to - from;
  if (d < 0) d += 86400;
  return d;
}

void print_echo(Session& s, const InputRequest& req, const std::string& text) {
  s.raw_next_output = true;
  DisplayRequest d;
  d.text = text;
  d.fg = req.echo_fg;
  d.bg = req.echo_bg;
  d.new_line = 0;
  display_text(s, d);
}

// Places the cursor on both sides at (row, col) by printing nothing there.
void place_cursor(Session& s, int16_t row, int16_t col) {
  DisplayRequest d;
  d.fg = 15;
  d.row = row;
  d.col = col;
  d.new_line = 0;
  display_text(s, d);
}

// Seconds from now until the next moment at which a pass of the loop has something to do
// without input: the status refresh at each 30-second boundary, the call's time-out, the
// inactivity limit and the port re-initialisation windows. Waiting exactly that long keeps
// the door asleep while it waits, instead of waking every second.
int32_t seconds_to_next_event(Session& s, int32_t call_start, int32_t timeout_seconds) {
  const int32_t now = s.seconds_now();
  const int32_t idle = seconds_between(s.last_key_seconds, now);
  int32_t wait = 30 - now % 30;
  auto at_idle = [&](int32_t mark) {
    if (mark > idle) wait = std::min(wait, mark - idle);
  };
  at_idle((s.inactivity_limit < 60 ? 300 : s.inactivity_limit) + 1);
  if (s.caller.local_mode == 0) {
    if ((idle >= 50 && idle <= 55) || (idle >= 110 && idle <= 115)) wait = 1;
    at_idle(50);
    at_idle(110);
  }
  if (timeout_seconds != 0) {
    const int32_t left = std::abs(timeout_seconds) + 1 - seconds_between(call_start, now);
    wait = std::min(wait, std::max(left, 1));
  }
  return std::max(wait, 1);
}

// Waits in poll on link and keyboard until input arrives or the next timed event is due.
void wait_for_input(Session& s, int32_t call_start, int32_t timeout_seconds) {
  // A byte the carrier check has already read in is no longer on the descriptor: poll
  // would sleep past it.
  if (s.caller.local_mode == 0 && s.link->char_waiting()) return;
  std::vector<pollfd> fds;
  if (s.caller.local_mode == 0) {
    if (s.link->poll_fd() >= 0) fds.push_back({s.link->poll_fd(), POLLIN, 0});
    // Output held back by a stopped line goes on as soon as the line takes it again.
    if (s.link->write_poll_fd() >= 0) fds.push_back({s.link->write_poll_fd(), POLLOUT, 0});
    // A carrier-loss signal that came after this pass looked at the carrier ends the wait.
    const int wake = s.carrier_watch ? s.link->signal_wake_fd() : -1;
    if (wake >= 0) fds.push_back({wake, POLLIN, 0});
  }
  const bool poll_console = !s.console_gone && s.console->poll_fd() >= 0;
  if (poll_console) fds.push_back({s.console->poll_fd(), POLLIN, 0});
  int timeout;
  if (s.console->key_pending()) {
    timeout = 60;  // a lone Esc is released after a short wait
  } else {
    // Wake just after the second boundary, so that no second is skipped.
    timeout = seconds_to_next_event(s, call_start, timeout_seconds) * 1000 -
              s.clock->ms_into_second() + 5;
  }
  s.clock->wait_fds(fds, std::max(timeout, 1));
  if (poll_console) {
    const short r = fds.back().revents;
    // A console terminal that hung up would wake every poll at once: leave it out.
    if (r & (POLLHUP | POLLERR | POLLNVAL)) s.console_gone = true;
  }
}

// Sleeps `seconds`, but only until a carrier-loss signal (SIGHUP, SIGTERM) arrives: a BBS
// that sends one waits for the door to end, and the door has nothing left to wait for.
void delay_unless_signalled(Session& s, int seconds) {
  constexpr int64_t SLICE_MS = 100;
  const int64_t end = s.clock->monotonic_ms() + int64_t{seconds} * 1000;
  while (!carrier_signal_raised()) {
    const int64_t left = end - s.clock->monotonic_ms();
    if (left <= 0) return;
    s.clock->sleep_ms(static_cast<int>(std::min(left, SLICE_MS)));
  }
}

}  // namespace

void check_carrier(Session& s) {
  if (s.ending) return;
  if (s.caller.local_mode != 0) {
    // No link: SIGHUP or SIGTERM from the BBS still ends a local session in order.
    if (carrier_signal_raised()) carrier_lost(s);
    return;
  }
  if (!s.carrier_watch) return;
  if (carrier_signal_raised() || s.link->carrier_lost()) carrier_lost(s);
}

void carrier_lost(Session& s) {
  s.carrier_watch = false;
  if (s.caller.screen_display == -1) {
    // The caller is gone: the message is for the sysop's screen only.
    Screen& scr = s.console->screen();
    scr.clear_window(0x07);
    local_text(s, 10, 20, "Carrier lost ...", 0x0C);
    Screen& sc = s.console->screen();
    int col = sc.cursor_col();
    local_text(s, 10, col, " Loading ", 0x0B);
    local_text(s, 10, sc.cursor_col(), s.bbs_name, 0x07);
    s.console->present();
  }
  end_session(s, "N");
}

bool check_session_limits(Session& s, int32_t& last_key_seconds) {
  bool reinitialised = false;
  at_step(STEP_LIMITS, [&] {
    const int32_t now = s.seconds_now();
    if (last_key_seconds < 1) last_key_seconds = now;
    const int32_t idle = seconds_between(last_key_seconds, now);
    if (s.inactivity_limit < 60) s.inactivity_limit = 300;
    if (idle > s.inactivity_limit) {
      new_lines(s, 2);
      std::string text = "Keyboard timeout after " + std::to_string(s.inactivity_limit / 60) + "." +
                         std::to_string((s.inactivity_limit % 60) * 100 / 60) + " minutes . . .";
      display_text(s, {.text = text, .fg = 12, .centre = true, .beep = true});
      delay_unless_signalled(s, 3);
      end_session(s, "Y");
    }
    if (s.caller.minutes_left < 2) {
      new_lines(s, 1);
      display_text(
          s, {.text = "Sorry, but your time has expired!", .fg = 12, .centre = true, .beep = true});
      end_session(s, "Y");
    }
    s.console->screen().set_cursor(s.cursor_row, s.cursor_col);
    if (s.caller.local_mode == 0 && ((idle >= 50 && idle <= 55) || (idle >= 110 && idle <= 115))) {
      // Re-initialise the port, as for a modem that needs waking. The line keeps the modes
      // the door gave it while the port is closed: a key typed meanwhile is neither echoed
      // by the system nor turned into a signal.
      s.carrier_watch = false;
      reinitialised = true;
      s.link->close_for_reinit();
      delay_unless_signalled(s, 2);
      if (carrier_signal_raised()) carrier_lost(s);
      try {
        open_caller_link(s);
      } catch (const DoorError&) {
        carrier_lost(s);  // the caller's device is gone: the call is over
      }
      if (!s.link->carrier_lost() && !carrier_signal_raised()) {
        s.carrier_watch = true;
        s.caller.local_mode = 0;
      } else {
        carrier_lost(s);
      }
    }
  });
  return reinitialised;
}

void get_input(Session& s, const InputRequest& req) {
  struct StoredLine {
    std::string text;
  };
  std::vector<StoredLine> store;
  size_t stored_length = 0;
  int32_t refreshed_slot = -1;  // the 30-second boundary whose refresh has run
  int pending_caller = -1;      // a caller byte held over from a pass the local key won
  bool busy = false;

  at_step(STEP_INPUT, [&] {
    s.input_text.clear();
    s.last_key_seconds = s.seconds_now();
    const int32_t call_start = s.last_key_seconds;
    const int16_t start_col = s.cursor_col;
    {
      DisplayRequest d;
      d.text = req.prompt;
      d.fg = req.prompt_fg;
      d.bg = req.prompt_bg;
      d.row = req.row;
      d.col = req.col;
      d.new_line = 0;
      display_text(s, d);
    }

    auto finish = [&] {
      if (s.suppress_input_newline == 1)
        s.suppress_input_newline = 0;
      else
        new_lines(s, 1);
      if (!store.empty()) {
        std::string joined;
        for (const auto& l : store) joined += l.text;
        s.input_text = joined + s.input_text;
      }
    };

    for (;;) {
      // A pass that re-initialised the port, or whose refresh changed the minutes left, is
      // followed by the next pass at once: the next window pass, the time limit, are due now.
      const bool reinitialised = check_session_limits(s, s.last_key_seconds);
      const int16_t minutes_checked = s.caller.minutes_left;
      const int32_t t = s.seconds_now();
      if (t % 30 == 0 && t != refreshed_slot) {
        refresh_status_lines(s);
        refreshed_slot = t;
      }

      int caller_byte = 0;
      check_carrier(s);
      if (s.caller.local_mode == 0) {
        if (pending_caller >= 0) {
          caller_byte = pending_caller;
          pending_caller = -1;
        } else {
          caller_byte = s.link->get_char();
        }
        check_carrier(s);
      }
      PcKey local = s.console->read_key();
      // A key of an attached console (tallix-console) is a key of the sysop's console.
      bool attached_key = false;
      if (local.empty()) {
        local = attached_console_key(s);
        attached_key = !local.empty();
      }
      busy = caller_byte != 0 || !local.empty();

      const uint8_t local_byte = local.empty() ? 0 : static_cast<uint8_t>(local[0]);
      const bool local_extended = local.size() >= 2 && local[0] == '\0';

      // Backspace from either side
      if (caller_byte == 8 || (!local_extended && local_byte == 8)) {
        if (!s.input_text.empty()) {
          if (s.caller.screen_display == -1) {
            int16_t r = 0, c = 0;
            local_backspace(s, r, c);
            s.cursor_row = r;
            s.cursor_col = c;
          }
          if (s.caller.local_mode == 0) s.link->send("\b \b");
          s.input_text.pop_back();
          s.console->screen().set_cursor(s.cursor_row, s.cursor_col);
          s.console->present();
        }
        if (s.input_text.empty() && !store.empty()) {
          const bool first = store.size() == 1;
          s.input_text = store.back().text;
          stored_length -= store.back().text.size();
          store.pop_back();
          s.cursor_col = static_cast<int16_t>(s.input_text.size() + (first ? start_col : 1));
          s.cursor_row = static_cast<int16_t>(s.cursor_row - 1);
          place_cursor(s, s.cursor_row, s.cursor_col);
        }
      }

      if (caller_byte == 13 || (!local_extended && local_byte == 13)) {
        finish();
        return;
      }

      // Printable characters: a byte above 127 from either side spoils the pass.
      const bool high = caller_byte > 127 || (!local_extended && local_byte > 127);
      int accepted = -1;
      if (!high) {
        const bool local_printable = !local_extended && local_byte > 31;
        const bool caller_printable = caller_byte > 31;
        if (local_printable) {
          accepted = local_byte;
          if (caller_printable) pending_caller = caller_byte;  // kept for the next pass
        } else if (caller_printable) {
          accepted = caller_byte;
        }
      }
      if (accepted >= 0) {
        s.last_key_seconds = s.seconds_now();
        const size_t typed = s.input_text.size() + stored_length;
        if (req.auto_enter == 0 && static_cast<int>(typed) == req.max_len) {
          DisplayRequest d;
          d.fg = 15;
          d.beep = 1;
          d.new_line = 0;
          display_text(s, d);
        } else if (req.echo == 1 && s.cursor_col >= 80 && !s.input_text.empty() &&
                   accepted != ' ') {
          // The row is full and holds no blank to wrap at: a character that does not fit
          // on it is dropped, so a line without blanks cannot grow past the row (chat has
          // no max_len). A blank still wraps to the next row.
        } else {
          const std::string ch(1, static_cast<char>(accepted));
          if (req.echo == 1) print_echo(s, req, ch);
          s.input_text += ch;
          if (s.cursor_col >= 80) {
            size_t k = s.input_text.rfind(' ');
            if (k != std::string::npos) {
              if (store.size() >= WRAP_STORE_LINES) {
                // The store is full: the line so far is handed over whole, as Enter would.
                finish();
                return;
              }
              std::string fragment = s.input_text.substr(k + 1);
              store.push_back({s.input_text.substr(0, k + 1)});
              stored_length += k + 1;
              s.cursor_col = static_cast<int16_t>(s.cursor_col - fragment.size());
              print_echo(s, req, std::string(fragment.size(), ' '));
              new_lines(s, 1);
              print_echo(s, req, fragment);
              s.input_text = fragment;
            }
          }
          if (req.max_len > 0 && req.auto_enter == 1 &&
              static_cast<int>(s.input_text.size() + stored_length) >= req.max_len) {
            finish();
            return;
          }
        }
      }

      if (!local.empty()) {
        s.last_key_seconds = s.seconds_now();
        s.last_key_code = key_code(local);
        if (s.console->is_sysop() || attached_key) {
          sysop_key_dispatch(s, s.last_key_code);
          if (s.chat_active == 1 && s.input_text == "\x1b") return;  // the sysop ended chat
        }
      }
      if (s.chat_active == 1 && s.console_gone && s.console->is_sysop()) {
        // The sysop's console hung up: the ESC that ends chat can never come, so the chat
        // ends as if the sysop had left it and the caller is not kept in it.
        s.input_text = "\x1b";
        return;
      }

      if (req.timeout_seconds != 0 &&
          seconds_between(call_start, s.seconds_now()) > std::abs(req.timeout_seconds)) {
        s.input_text = "-1";
        return;
      }
      if (!busy && !reinitialised && s.caller.minutes_left == minutes_checked)
        wait_for_input(s, call_start, req.timeout_seconds);
    }
  });
}

}  // namespace tallix

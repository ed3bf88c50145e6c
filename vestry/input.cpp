// The input loop: one line editor shared by caller and sysop, with the session limits,
// the status refresh and the carrier watch on every pass.
#include "vestry/input.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "output/display.h"
#include "output/local_edit.h"
#include "output/status.h"
#include "platform/errors.h"
#include "vestry/attach.h"
#include "vestry/frame.h"
#include "vestry/line_editor.h"
#include "vestry/sysop.h"
#include "vestry/vestry.h"

namespace tallix {

namespace {

// Seconds from `from` to `to` on the clock of the day; an interval across midnight is
// counted forward, so that an idle time spanning midnight still ends the session.
int32_t seconds_between(int32_t from, int32_t to) {
  int32_t d = to - from;
  if (d < 0) d += 86400;
  return d;
}

void print_echo(Output& s, const InputRequest& req, const std::string& text) {
  s.raw_next_output = true;
  display_text(s, {.text = text, .fg = req.echo_fg, .bg = req.echo_bg, .new_line = false});
}

// Places the cursor on both sides at (row, col) by printing nothing there.
void place_cursor(Output& s, int16_t row, int16_t col) {
  display_text(s, {.text = "", .fg = 15, .row = row, .col = col, .new_line = false});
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
  s.clock->wait(fds, std::max(timeout, 1));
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
  while (!s.clock->hung_up()) {
    const int64_t left = end - s.clock->monotonic_ms();
    if (left <= 0) return;
    s.clock->sleep_ms(static_cast<int>(std::min(left, SLICE_MS)));
  }
}

}  // namespace

namespace {

// Whether the call is over: the hang-up of the wait, or the link's carrier.
bool call_gone(Session& s) {
  if (s.ending) return false;
  // No link: SIGHUP or SIGTERM from the BBS still ends a local session in order.
  if (s.caller.local_mode != 0) return s.clock->hung_up();
  return s.carrier_watch && (s.clock->hung_up() || s.link->carrier_lost());
}

}  // namespace

void check_carrier(Session& s) {
  if (call_gone(s)) carrier_lost(s);
}

void carrier_lost(Session& s) {
  s.carrier_watch = false;
  s.end_reason = SessionEnd::HangUp;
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

bool check_session_limits(Session& s) {
  bool reinitialised = false;
  at_step(STEP_LIMITS, [&] {
    const int32_t now = s.seconds_now();
    if (s.last_key_seconds < 1) s.last_key_seconds = now;
    const int32_t idle = seconds_between(s.last_key_seconds, now);
    if (s.inactivity_limit < 60) s.inactivity_limit = 300;
    if (idle > s.inactivity_limit) {
      new_lines(s, 2);
      std::string text = "Keyboard timeout after " + std::to_string(s.inactivity_limit / 60) + "." +
                         std::to_string((s.inactivity_limit % 60) * 100 / 60) + " minutes . . .";
      display_text(s, {.text = text, .fg = 12, .centre = true, .beep = true});
      delay_unless_signalled(s, 3);
      s.end_reason = SessionEnd::TimedOut;
      end_session(s, "Y");
    }
    if (s.caller.minutes_left < 2) {
      new_lines(s, 1);
      display_text(
          s, {.text = "Sorry, but your time has expired!", .fg = 12, .centre = true, .beep = true});
      s.end_reason = SessionEnd::TimedOut;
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
      if (s.clock->hung_up()) carrier_lost(s);
      try {
        open_caller_link(s);
      } catch (const DoorError&) {
        carrier_lost(s);  // the caller's device is gone: the call is over
      }
      if (!s.link->carrier_lost() && !s.clock->hung_up()) {
        s.carrier_watch = true;
        s.caller.local_mode = 0;
      } else {
        carrier_lost(s);
      }
    }
  });
  return reinitialised;
}

namespace {

// What one pass of the loop read: at most one byte from the caller and one key from the
// sysop's side.
struct PassInput {
  int caller_byte = 0;    // 0: none
  Key local;              // none: no key
  bool attached = false;  // the local key came from an attached console (tallix-console)
  bool hang_up = false;   // the call is over: nothing else was read

  bool busy() const { return caller_byte != 0 || !local.none(); }
};

// The editor's keys of one pass, in the order they act: a backspace from either side, then
// Enter from either side or one character.
struct PassKeys {
  std::array<EditKey, 2> keys{};
  size_t count = 0;
  int held_caller = -1;  // the caller's character when the local one won the pass

  void add(EditKey k) { keys[count++] = k; }
};

// Both sides type into the same line. When both typed a character in one pass the local
// one is taken and the caller's is held over for the next pass; a byte above 127 from
// either side spoils the pass's character. An extended local key is no key of the editor.
PassKeys keys_of(const PassInput& in) {
  PassKeys out;
  const int caller = in.caller_byte;
  const int local = static_cast<uint8_t>(in.local.ch());
  if (caller == 8 || local == 8) out.add(EditKey::backspace());
  if (caller == 13 || local == 13) {
    out.add(EditKey::enter());
    return out;
  }
  if (caller > 127 || local > 127) return out;
  if (local > 31) {
    out.add(EditKey::character(static_cast<char>(local)));
    if (caller > 31) out.held_caller = caller;
  } else if (caller > 31) {
    out.add(EditKey::character(static_cast<char>(caller)));
  }
  return out;
}

// The input of one call: the caller's link, the sysop's console and an attached console,
// read once a pass, and the wait until one of them has something or a timed event is due.
class InputSource {
 public:
  InputSource(Session& s, int32_t call_start, int32_t timeout_seconds)
      : s_(s), call_start_(call_start), timeout_seconds_(timeout_seconds) {}

  // A hang-up, before the pass or found by reading the caller's byte, is the pass's one
  // event: nothing more is read.
  PassInput read() {
    PassInput in;
    in.hang_up = call_gone(s_);
    if (in.hang_up) return in;
    if (s_.caller.local_mode == 0) {
      in.caller_byte = held_ >= 0 ? std::exchange(held_, -1) : s_.link->get_char();
      in.hang_up = call_gone(s_);
      if (in.hang_up) return in;
    }
    in.local = s_.console->read_key();
    // A key of an attached console is a key of the sysop's console.
    if (in.local.none()) {
      in.local = attached_console_key(s_);
      in.attached = !in.local.none();
    }
    return in;
  }
  void hold(int caller_byte) {
    if (caller_byte >= 0) held_ = caller_byte;
  }
  void wait() { wait_for_input(s_, call_start_, timeout_seconds_); }

 private:
  Session& s_;
  int32_t call_start_;
  int32_t timeout_seconds_;
  int held_ = -1;  // a caller byte held over from a pass the local key won
};

LineRules rules_of(const InputRequest& req) {
  return {.max_len = req.max_len,
          .end_at_max = req.auto_enter == 1,
          .refuse_past_max = req.auto_enter == 0,
          .echo = req.echo == 1};
}

// The character left of the cursor is taken back on both sides.
void erase_left(Output& s) {
  if (s.caller.screen_display == -1) {
    int16_t r = 0, c = 0;
    local_backspace(s, r, c);
    s.cursor_row = r;
    s.cursor_col = c;
  }
  if (s.caller.local_mode == 0) s.link->send("\b \b");
  s.console->screen().set_cursor(s.cursor_row, s.cursor_col);
  s.console->present();
}

// The bell to the caller: a refused character.
void beep_to_caller(Output& s) {
  display_text(s, {.text = "", .fg = 15, .new_line = false, .beep = true});
}

// The unfinished word is blanked at the end of its row and shown again on the next row.
void move_word_down(Output& s, const InputRequest& req, const std::string& fragment) {
  s.cursor_col = static_cast<int16_t>(s.cursor_col - fragment.size());
  print_echo(s, req, std::string(fragment.size(), ' '));
  new_lines(s, 1);
  print_echo(s, req, fragment);
}

// How one line request of the loop ended.
struct RequestEnd {
  enum class Kind {
    Line,       // a line was completed
    TimedOut,   // its time-out ran out
    ChatEnded,  // in chat: the sysop ended the chat, or nobody is left to end it
  };
  Kind kind = Kind::Line;
  std::string text;  // Line: the typed text

  static RequestEnd with(Kind k) { return {k, {}}; }
};

// One line request of the loop: the caller's own, a chat line, or the answer to the
// "Press <ENTER> to Continue" prompt after a chat or a shell. Each has its line editor,
// its input source and its time-out, counted from when it was asked.
struct LineRequest {
  enum class Kind { Call, ChatLine, AwaitEnter };

  LineRequest(Session& s, Kind k, const InputRequest& r)
      : kind(k),
        req(r),
        call_start(s.seconds_now()),
        editor(rules_of(r), s.cursor_col),
        source(s, call_start, r.timeout_seconds) {
    s.last_key_seconds = call_start;
    display_text(s, {.text = req.prompt,
                     .fg = req.prompt_fg,
                     .bg = req.prompt_bg,
                     .row = req.row,
                     .col = req.col,
                     .new_line = false});
  }

  const Kind kind;
  const InputRequest req;
  const int32_t call_start;
  LineEditor editor;
  InputSource source;
  int32_t refreshed_slot = -1;  // the 30-second boundary whose refresh has run
  // A sysop key of this request's pass started other requests (chat, the Enter wait): the
  // rest of that pass runs once they are over.
  bool rest_of_pass_due = false;
  // AwaitEnter: the prompt to take away, and what to put back after it (none when the wait
  // was asked for by itself).
  EnterPrompt prompt{};
  std::unique_ptr<const Interrupted> resume;
};

// The one input loop: the line requests in progress, innermost last, and the modes they
// stand for. A sysop key that opens chat or runs the shell adds requests on top of the one
// it came in; when they are over, that request goes on where its pass left off.
class InputLoop {
 public:
  explicit InputLoop(Session& s) : s_(s) {}

  void ask_line(const InputRequest& req) { push(LineRequest::Kind::Call, req); }
  // `resume`: what to put back once the key came (none: nothing).
  void await_enter(const Interrupted* resume) {
    const EnterPrompt prompt = show_enter_prompt(s_);
    // The prompt has taken care of its line: the key that answers it adds no line end.
    omit_line_end_ = true;
    LineRequest& r = push(LineRequest::Kind::AwaitEnter, enter_prompt_request());
    r.prompt = prompt;
    if (resume) r.resume = std::make_unique<const Interrupted>(*resume);
  }

  InputResult run() {
    for (;;) {
      LineRequest& r = *requests_.back();
      std::optional<RequestEnd> end;
      if (r.rest_of_pass_due) {
        r.rest_of_pass_due = false;
        end = rest_of_pass(r, true, {});
      } else {
        end = pass(r);
      }
      if (!end) continue;
      std::optional<InputResult> done = finish(*end);
      if (done) return *done;
    }
  }

 private:
  struct PassStart {
    bool reinitialised = false;
    int16_t minutes_left = 0;  // as the limits saw them
  };

  LineRequest& push(LineRequest::Kind kind, const InputRequest& req) {
    requests_.push_back(std::make_unique<LineRequest>(s_, kind, req));
    return *requests_.back();
  }

  // One pass of the innermost request: the session limits and the status refresh, the
  // input read, the editor fed, the sysop's key acted on.
  std::optional<RequestEnd> pass(LineRequest& r) {
    const PassStart start = begin_pass(r);
    const PassInput in = r.source.read();
    if (in.hang_up) carrier_lost(s_);
    const PassKeys keys = keys_of(in);
    r.source.hold(keys.held_caller);
    if (auto line = edit(r, keys)) return line;
    if (!in.local.none()) {
      s_.last_key_seconds = s_.seconds_now();
      s_.last_key_code = in.local.code();
      if (s_.console->is_sysop() || in.attached) {
        if (const std::optional<SysopAction> action = sysop_action(in.local)) {
          std::optional<RequestEnd> end;
          if (act(r, *action, end)) return end;
        }
      }
    }
    return rest_of_pass(r, in.busy(), start);
  }

  // Acts on the sysop's key of a pass. True when that ends the pass, with `end` its result
  // (none: the requests the action started run first). Out of line: the saved screens of
  // what it does are on the stack only while a sysop key acts, not under every wait.
  [[gnu::noinline]] bool act(LineRequest& r, SysopAction action, std::optional<RequestEnd>& end) {
    const SysopNext next = sysop_act(s_, action);
    switch (next.kind) {
      case SysopNext::Kind::Done:
        return false;
      case SysopNext::Kind::EndChat:
        end = RequestEnd::with(RequestEnd::Kind::ChatEnded);
        return true;
      case SysopNext::Kind::OpenChat:
        r.rest_of_pass_due = true;
        chat_ = std::make_unique<const OpenedChat>(open_chat(s_));
        ask_chat_line();
        return true;
      case SysopNext::Kind::AwaitEnter:
        r.rest_of_pass_due = true;
        await_enter(&next.resume);
        return true;
    }
    return false;
  }

  // The pass after the sysop's key: the chat that ends when nobody is left to end it, the
  // time-out, the wait when the pass had nothing to do.
  std::optional<RequestEnd> rest_of_pass(LineRequest& r, bool busy, PassStart start) {
    if (s_.chat_active && s_.console_gone && s_.console->is_sysop()) {
      // The sysop's console hung up: the ESC that ends chat can never come, so the chat
      // ends as if the sysop had left it and the caller is not kept in it.
      return RequestEnd::with(RequestEnd::Kind::ChatEnded);
    }
    if (timed_out(r)) return RequestEnd::with(RequestEnd::Kind::TimedOut);
    // A pass that re-initialised the port, or whose refresh changed the minutes left, is
    // followed by the next pass at once: the next window pass, the time limit, are due now.
    if (!busy && !start.reinitialised && s_.caller.minutes_left == start.minutes_left)
      r.source.wait();
    return std::nullopt;
  }

  PassStart begin_pass(LineRequest& r) {
    PassStart start;
    start.reinitialised = check_session_limits(s_);
    start.minutes_left = s_.caller.minutes_left;
    const int32_t t = s_.seconds_now();
    if (t % 30 == 0 && t != r.refreshed_slot) {
      refresh_status_lines(s_);
      r.refreshed_slot = t;
    }
    return start;
  }

  std::optional<RequestEnd> edit(LineRequest& r, const PassKeys& keys) {
    for (size_t i = 0; i < keys.count; ++i) {
      const EditKey key = keys.keys[i];
      if (key.kind == EditKey::Kind::Char) s_.last_key_seconds = s_.seconds_now();
      const Edit e = r.editor.feed(key, s_.cursor_col);
      show(r, e);
      if (e.outcome == EditOutcome::Done) return complete_line(r);
    }
    return std::nullopt;
  }

  void show(const LineRequest& r, const Edit& e) {
    if (e.erased) erase_left(s_);
    if (e.rejoined_col) {
      s_.cursor_col = *e.rejoined_col;
      s_.cursor_row = static_cast<int16_t>(s_.cursor_row - 1);
      place_cursor(s_, s_.cursor_row, s_.cursor_col);
    }
    if (e.outcome == EditOutcome::Beep) beep_to_caller(s_);
    if (!e.echo.empty()) print_echo(s_, r.req, e.echo);
    if (e.wrapped) move_word_down(s_, r.req, *e.wrapped);
  }

  // The line end after a completed line, unless the prompt before it (the Enter prompt)
  // placed the cursor itself; that holds until some line is completed.
  RequestEnd complete_line(const LineRequest& r) {
    if (!std::exchange(omit_line_end_, false)) new_lines(s_, 1);
    return RequestEnd{.kind = RequestEnd::Kind::Line, .text = r.editor.line()};
  }

  bool timed_out(const LineRequest& r) const {
    return r.req.timeout_seconds != 0 &&
           seconds_between(r.call_start, s_.seconds_now()) > std::abs(r.req.timeout_seconds);
  }

  void ask_chat_line() {
    s_.console->screen().set_cursor(s_.cursor_row, s_.cursor_col);
    push(LineRequest::Kind::ChatLine, chat_line_request());
  }

  // The innermost request is over: what its mode does next. The result of the loop when
  // it was the outermost.
  std::optional<InputResult> finish(const RequestEnd& end) {
    std::unique_ptr<LineRequest> r = std::move(requests_.back());
    requests_.pop_back();
    switch (r->kind) {
      case LineRequest::Kind::ChatLine:
        if (end.kind != RequestEnd::Kind::ChatEnded) {
          ask_chat_line();
        } else {
          s_.console->screen().set_cursor(s_.cursor_row, s_.cursor_col);
          const Interrupted resume = close_chat(s_, *chat_);
          chat_.reset();
          await_enter(&resume);
        }
        return std::nullopt;
      case LineRequest::Kind::AwaitEnter:
        clear_enter_prompt(s_, r->prompt);
        if (r->resume) resume_input(s_, *r->resume);
        break;
      case LineRequest::Kind::Call:
        break;
    }
    if (!requests_.empty()) return std::nullopt;
    if (end.kind == RequestEnd::Kind::TimedOut) return InputResult::timed_out();
    return InputResult::line(end.text);
  }

  Session& s_;
  std::vector<std::unique_ptr<LineRequest>> requests_;
  std::unique_ptr<const OpenedChat> chat_;  // chat mode: the chat that is open
  bool omit_line_end_ = false;
};

}  // namespace

InputResult get_input(Session& s, const InputRequest& req) {
  return at_step(STEP_INPUT, [&] {
    InputLoop loop(s);
    loop.ask_line(req);
    return loop.run();
  });
}

void press_enter_prompt(Session& s) {
  at_step(STEP_INPUT, [&] {
    InputLoop loop(s);
    loop.await_enter(nullptr);
    loop.run();
  });
}

}  // namespace tallix

// The one input loop of the door: caller and sysop keys, session limits, carrier watch.
#pragma once
#include <cstdint>
#include <string>
#include <utility>

#include "vestry/session.h"

namespace tallix {

// The eleven parameters of get_input.
struct InputRequest {
  int16_t max_len = 0;
  int32_t timeout_seconds = 0;  // 0: none
  int16_t echo_fg = 0;
  int16_t echo_bg = 0;
  int16_t auto_enter = 1;
  std::string prompt;
  int16_t prompt_fg = 0;
  int16_t prompt_bg = 0;
  int16_t row = 0;
  int16_t col = 0;
  int16_t echo = 0;
};

// How a call of get_input ended.
struct InputResult {
  enum class Kind {
    Line,      // a line was completed (Enter, max_len or a full wrap store)
    TimedOut,  // timeout_seconds ran out
  };
  Kind kind = Kind::Line;
  std::string text;  // Line: the typed text without the Enter; empty otherwise

  bool is_line() const { return kind == Kind::Line; }
  static InputResult line(std::string typed) { return {Kind::Line, std::move(typed)}; }
  static InputResult timed_out() { return {Kind::TimedOut, {}}; }
};

// Reads a line. The sysop's keys act on the session meanwhile; chat, and the wait for
// Enter after a chat or a shell, run as modes of the same loop before the line goes on.
InputResult get_input(Session& s, const InputRequest& req);
// Shows "Press <ENTER> to Continue" and waits for one key from either side.
void press_enter_prompt(Session& s);

// One pass of the session limits; true when the pass re-initialised the caller's port (the
// next pass is due at once).
bool check_session_limits(Session& s);
// The carrier-loss handler: ends the program (does not return).
[[noreturn]] void carrier_lost(Session& s);

}  // namespace tallix

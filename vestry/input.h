// The one input loop of the door: caller and sysop keys, session limits, carrier watch.
#pragma once
#include <cstdint>
#include <string>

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

// Result in s.input_text: the typed text, "-1" on time-out, ESC when the sysop ended chat.
void get_input(Session& s, const InputRequest& req);

// True when the pass re-initialised the caller's port (the next pass is due at once).
bool check_session_limits(Session& s, int32_t& last_key_seconds);
// The carrier-loss handler: ends the program (does not return).
[[noreturn]] void carrier_lost(Session& s);

}  // namespace tallix

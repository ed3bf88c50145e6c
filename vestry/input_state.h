// The input loop's part of the session: what outlives one call of get_input.
#pragma once
#include <cstdint>
#include <utility>

namespace tallix {

struct InputState {
  int32_t last_key_seconds = 0;  // seconds since midnight of the last key: the idle reference
  int16_t inactivity_limit = 0;  // seconds; below 60 means 300
  int16_t last_key_code = 0;     // key_code of the last key from the sysop's side
  bool chat_active = false;      // sysop chat runs

  // The next line that is completed ends without its line end: the prompt before it has
  // placed the cursor itself. Holds until a line is completed.
  void omit_next_line_end() { omit_line_end_ = true; }
  // Whether the line being completed ends without its line end (and the request is used up).
  bool take_omit_line_end() { return std::exchange(omit_line_end_, false); }

 private:
  bool omit_line_end_ = false;
};

}  // namespace tallix

// The input loop's part of the session: what outlives one call of get_input.
#pragma once
#include <cstdint>

namespace tallix {

struct InputState {
  int32_t last_key_seconds = 0;  // seconds since midnight of the last key: the idle reference
  int16_t inactivity_limit = 0;  // seconds; below 60 means 300
  int16_t last_key_code = 0;     // key_code of the last key from the sysop's side
  // Chat mode of the input loop (set by open_chat, cleared by close_chat): the node list
  // shows it, and an attached console that leaves while nobody else can end the chat ends it.
  bool chat_active = false;
};

}  // namespace tallix

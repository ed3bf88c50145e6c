// The sysop's keys on a live session, chat and the shell.
#pragma once
#include <cstdint>

#include "output/scrsave.h"
#include "vestry/session.h"

namespace tallix {

// What a sysop key means for the input it came in.
enum class SysopKeyEffect {
  None,
  EndsChat,  // ESC while chat runs: the chat line in progress ends the chat
};

// Acts on a key code from the sysop's console (never called for caller bytes).
SysopKeyEffect sysop_key_dispatch(Session& s, int16_t code);
void sysop_chat(Session& s);
void sysop_shell(Session& s);
// Waits for one key or Enter from either side.
void press_enter_prompt(Session& s);
// Replays rows 1 to 23 of a saved screen to console and caller.
void repaint_saved_screen(Output& s, const SavedScreen& image);

}  // namespace tallix

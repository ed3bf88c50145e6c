// The sysop's keys on a live session as actions, and the session's side of chat, the shell
// and the "Press <ENTER> to Continue" wait. The input loop (vestry/input.cpp) runs the
// line requests these ask for; nothing here waits for a key itself.
#pragma once
#include <cstdint>
#include <optional>

#include "output/scrsave.h"
#include "term/keys.h"
#include "vestry/input.h"
#include "vestry/session.h"

namespace tallix {

// What a key of the sysop's console does on a live session.
enum class SysopAction {
  AddTime,             // Up: five minutes more
  TakeTime,            // Down: five minutes less
  LowerLevel,          // Left: security level down by one
  RaiseLevel,          // Right: security level up by one
  KeyHelp,             // Home: the key-help page on or off
  TogglePrinter,       // F3
  TogglePageBell,      // F4
  Shell,               // F5
  ToggleCallerAlarm,   // F7
  DropCaller,          // F8
  ToggleLocalDisplay,  // F9
  Chat,                // F10: opens chat (while chat runs: nothing)
  ToggleFlagX,         // Alt-X
  ToggleFlagN,         // Alt-N
  EndChat,             // Esc: ends chat (outside chat: nothing)
};

// The sysop key table: the action of a key of the sysop's console, or none.
std::optional<SysopAction> sysop_action(Key key);

// What a chat or a shell puts back for the input it interrupted: the caller's screen and
// the cursor. The interrupted line itself stays with the line request that was running.
struct Interrupted {
  SavedScreen image{};
  int16_t row = 1, col = 1;
};

// What the input loop does after an action, besides what the action did to the session.
struct SysopNext {
  enum class Kind {
    Done,        // nothing more
    OpenChat,    // chat begins: the loop enters chat mode
    EndChat,     // the chat line in progress ends the chat
    AwaitEnter,  // the shell is over: the loop waits for Enter, then puts `resume` back
  };
  Kind kind = Kind::Done;
  Interrupted resume{};
};

// Applies an action to the session (never called for caller bytes).
SysopNext sysop_act(Session& s, SysopAction action);

// A chat that is open: what its end gives back.
struct OpenedChat {
  int16_t saved_display = 0;
  int start_minute = 0;
  Interrupted resume{};
};
// Opens chat: the caller's screen saved, the chat screen shown, chat_active set.
OpenedChat open_chat(Session& s);
// The request for each chat line, typed by both sides.
InputRequest chat_line_request();
// Closes chat: its end line, the minutes given back, the local display as it was. Gives
// what to put back once the Enter wait after it is over.
Interrupted close_chat(Session& s, const OpenedChat& chat);

// The shown "Press <ENTER> to Continue" prompt: what taking it away needs.
struct EnterPrompt {
  bool ansi = false;
  int16_t row = 1, col = 1;  // the cursor before the prompt (ANSI form)
};
EnterPrompt show_enter_prompt(Session& s);
// The request that answers the prompt: one key from either side. Its line ends without a
// line end (the prompt has taken care of its line).
InputRequest enter_prompt_request();
void clear_enter_prompt(Session& s, const EnterPrompt& prompt);
// After the Enter wait: the caller's screen and the cursor as they were.
void resume_input(Session& s, const Interrupted& it);

// Replays rows 1 to 23 of a saved screen to console and caller.
void repaint_saved_screen(Output& s, const SavedScreen& image);

}  // namespace tallix

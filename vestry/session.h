// The long-lived state of one run of the door, built of parts that each have one owner.
// Output (output/output.h) brings Services (clock, console, link: set up by start-up), the
// caller record (read and written back by the frame, changed by the door and the sysop's
// keys), TextCursor (display_text, new_lines, clear_screen) and StatusLines (status.cpp).
// FrameState (vestry/frame_state.h) is the frame's own state, InputState
// (vestry/input_state.h) the input loop's. A function takes the narrowest part it uses, so
// a Session passes straight in.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "dropfile/caller_record.h"
#include "output/output.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/link.h"
#include "vestry/frame_state.h"
#include "vestry/input_state.h"

namespace tallix {

class ConsoleSocket;
class Clock;

struct Session : Output, FrameState, InputState {
  using Output::Output;

  // The attachable console (tallix-console): offered once the console is chosen when
  // `offer_console` is set; while offered, the program's wait (platform/wait.h) serves it.
  bool offer_console = false;
  std::shared_ptr<ConsoleSocket> console_socket;
  // What the door is doing, for the node list: "probe", "screen", "pause", "shell", "other".
  const char* activity = "other";

  // What the local screen showed when the sysop switched the local display off: the
  // caller's screen as far as the door drew it, replayed to the caller after a shell or chat.
  // None before the first switch: a blank screen.
  std::unique_ptr<Screen> screen_at_display_off;
};

}  // namespace tallix

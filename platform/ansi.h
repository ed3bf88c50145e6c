// The local console's ANSI interpreter: turns the door's output bytes into changes
// of the Screen, as the console driver did on the PC.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "platform/screen.h"

namespace tallix {

class AnsiInterpreter {
 public:
  explicit AnsiInterpreter(Screen& screen) : screen_(screen) {}
  // Feeds bytes; sequences may be split across calls.
  void feed(std::string_view bytes);
  // Called with the whole sequence of every escape sequence the interpreter drops.
  std::function<void(std::string_view)> unhandled;
  // Called for each BEL byte.
  std::function<void()> bell;

 private:
  Screen& screen_;
  std::string pending_;  // an unfinished escape sequence
  // SGR state: bold (bright), blink, reverse, foreground and background colour numbers.
  bool bold_ = false, blink_ = false, reverse_ = false;
  int fg_ = 7, bg_ = 0;
  int saved_row_ = 1, saved_col_ = 1;
  void apply_sgr_attr();
  void csi(std::string_view params, char final_byte, std::string_view whole);
  void control(uint8_t b);
};

}  // namespace tallix

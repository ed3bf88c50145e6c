// The local console's ANSI interpreter: turns the door's output bytes into changes
// of the Screen, as the console driver did on the PC.
#pragma once
#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "term/screen.h"

namespace tallix {

class AnsiInterpreter {
 public:
  // The longest sequence kept: a longer one is not one the door sends, and is dropped
  // rather than kept growing.
  static constexpr size_t kMaxSequence = 64;

  explicit AnsiInterpreter(Screen& screen) : screen_(screen) {}
  // Feeds bytes; sequences may be split across calls.
  void feed(std::string_view bytes);
  // Called with the whole sequence of every escape sequence the interpreter drops.
  std::function<void(std::string_view)> unhandled;
  // Called for each BEL byte.
  std::function<void()> bell;

 private:
  // The numeric parameters of one control sequence (an empty one is -1: "default"), as
  // many as a sequence of kMaxSequence bytes can hold, kept without allocating.
  class Params {
   public:
    void push_back(int v) { values_[count_++] = v; }
    size_t size() const { return count_; }
    int operator[](size_t n) const { return values_[n]; }
    const int* begin() const { return values_.data(); }
    const int* end() const { return values_.data() + count_; }

   private:
    std::array<int, kMaxSequence> values_;
    size_t count_ = 0;
  };
  using Handler = void (AnsiInterpreter::*)(const Params&);
  struct CsiEntry {
    char final_byte;
    Handler handler;
  };
  static const CsiEntry kCsiTable[];

  Screen& screen_;
  std::string pending_;      // an unfinished escape sequence, from its ESC
  bool discarding_ = false;  // inside an overlong sequence, dropped up to its final byte
  // SGR state: bold (bright), blink, reverse, foreground and background colour numbers
  // (PC colour numbers 0..7).
  bool bold_ = false, blink_ = false, reverse_ = false;
  int fg_ = 7, bg_ = 0;
  int applied_attr_ = 0x07;  // the attribute the SGR state last gave the screen
  int saved_row_ = 1, saved_col_ = 1;
  void apply_sgr_attr();
  void adopt_screen_attr();
  void csi(std::string_view params, char final_byte, std::string_view whole);
  // The length of the control sequence `bytes` begins with when it is whole there and
  // would be taken byte by byte without a control character or a drop; else 0.
  static size_t whole_sequence(std::string_view bytes);
  void control(uint8_t b);
  void byte(uint8_t b);
  void drop(std::string_view whole);

  void cursor_position(const Params& p);
  void cursor_up(const Params& p);
  void cursor_down(const Params& p);
  void cursor_forward(const Params& p);
  void cursor_back(const Params& p);
  void erase_display(const Params& p);
  void erase_line(const Params& p);
  void select_graphic_rendition(const Params& p);
  void save_cursor(const Params& p);
  void restore_cursor(const Params& p);
  void device_status_report(const Params& p);
};

}  // namespace tallix

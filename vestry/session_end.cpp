// The orderly end of a session and the error trap.
#include <cmath>

#include "dropfile/putsys.h"
#include "output/display.h"
#include "platform/errors.h"
#include "platform/rounding.h"
#include "vestry/frame.h"
#include "vestry/vestry.h"

namespace tallix {

namespace {

struct ErrorEntry {
  int16_t code;
  const char* text;
};

constexpr ErrorEntry error_table[] = {
    {1, "NEXT without FOR"},    {2, "Syntax Error"},           {3, "RETURN without GOSUB"},
    {4, "Out of DATA"},         {5, "Illegal Function Call"},  {6, "Overflow"},
    {7, "Out of Memory"},       {9, "Subscript out of range"}, {10, "Duplicate Definition"},
    {11, "Division by Zero"},   {13, "Type Mismatch"},         {14, "Out of String Space"},
    {24, "Device Timeout"},     {26, "FOR without NEXT"},      {29, "WHILE without WEND"},
    {30, "WEND without WHILE"}, {50, "FIELD overflow"},        {52, "Bad File Number"},
    {53, "File not found"},     {54, "Bad File Mode"},         {55, "File already OPEN"},
    {57, "Device I/O Error"},   {58, "File Already Exists"},   {61, "Disk Full"},
    {62, "Input Past End"},     {63, "Bad record number"},     {64, "Bad file name"},
    {68, "Device unavailable"}, {70, "Permission denied"},     {75, "Path/File access error"},
    {76, "Path not found"},
};

// A number with a leading blank (minus sign when negative) and a trailing blank.
std::string signed_field(int v) { return (v < 0 ? "" : " ") + std::to_string(v) + " "; }

// (80 - L) / 2 rounded to the nearest whole number, halves to the even neighbour.
int centring_blanks(std::string twin) {
  if (twin.size() > 78) twin.resize(78);
  return static_cast<int>(whole_nearest_even((80.0 - static_cast<double>(twin.size())) / 2.0));
}

void farewell(Session& s) {
  const bool ansi = s.caller.ansi_detected == -1;
  const std::string bbs = trim(s.bbs_name);
  new_lines(s, 1);
  std::string thanks = "Thank you for using ^" + s.door_title + "^";
  if (!ansi)
    thanks = std::string(centring_blanks("Thank YOU FOR USING " + s.door_title), ' ') + thanks;
  display_text(s, {.text = thanks, .fg = 14, .centre = ansi});
  new_lines(s, 1);
  std::string wait = "Please wait while |" + bbs + "| reloads.";
  if (!ansi)
    wait = std::string(centring_blanks("PLEASE WAIT WHILE " + bbs + " RELOADS."), ' ') + wait;
  display_text(s, {.text = wait, .fg = 11, .new_line = false, .centre = ansi});
  display_text(s, {.text = " ", .fg = 15});
}

}  // namespace

std::string error_text(int16_t code) {
  for (const auto& e : error_table)
    if (e.code == code) return e.text;
  return "Undefined error";
}

std::string error_log_line(int16_t code, int16_t step, const LocalTime& now) {
  return "Vestry: ERROR # " + signed_field(code) + " in Line" + signed_field(step) + " ON " +
         date_mmddyyyy(now) + " AT " + time_hhmmss(now) + "\r\n";
}

Screen& error_banner(Session& s) {
  use_early_console(s);
  Screen& scr = s.console->screen();
  scr.set_window(1, Screen::ROWS);
  scr.clear_all(0x07);
  s.console->ring();
  // Blinking bright white on red.
  draw_big_text(scr, "ERROR!", "#", 8, 20, static_cast<uint8_t>(make_attribute(31, 4)));
  return scr;
}

void local_text(Services& s, int row, int col, const std::string& text, uint8_t attr) {
  Screen& scr = s.console->screen();
  scr.write_at(row, col, text, attr);
  int end = col + static_cast<int>(text.size());
  scr.set_cursor(row, end > Screen::COLS ? Screen::COLS : end);
}

void end_session(Session& s, std::string mode) {
  s.carrier_watch = false;
  s.ending = true;
  at_step(STEP_SESSION_END, [&] {
    s.settings_channel.close();
    mode = to_upper(mode);
    if (s.local_option()) {
      s.console->write("\r\nReturning you to DOS\r\n");
    } else {
      if (mode == "Y") farewell(s);
      if (!write_drop_file(s.caller, s.clock->now())) {
        Screen& scr = error_banner(s);
        scr.write_at(20, 20, "Error writing System File!!", 0x07);
        s.console->present();
        delay_seconds(*s.clock, 4);
      }
    }
    if (s.caller.local_mode == 0) s.link->close();
  });
  throw ProgramExit{};
}

void report_error(Session& s, int16_t code, int16_t step) {
  s.carrier_watch = false;
  s.ending = true;
  Screen& scr = error_banner(s);
  std::string text = error_text(code);
  scr.write_at(20, 20, text, 0x8C);
  scr.write_at(20, 20 + static_cast<int>(text.size()), "  Aborting.......", 0x0F);
  scr.set_cursor(21, 1);
  s.console->present();
  wait_seconds_or_key(*s.console, *s.clock, 2);
  try {
    append_line("VESTRY.ERR", error_log_line(code, step, s.clock->now()));
  } catch (const DoorError&) {
    // The error log itself cannot be written (a read-only directory): nothing is left to
    // report to; the program still ends with 0.
  }
  if (s.link->is_open()) s.link->close();
}

}  // namespace tallix

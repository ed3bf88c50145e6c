// TRIBBS.SYS: 18 lines taken as read (not trimmed) except where a row says so. A speed
// of "0" is the local keyboard.
#include "dropfile/getsys.h"
#include "dropfile/linefiles.h"
#include "dropfile/putsys.h"
#include "platform/errors.h"
#include "platform/text.h"

namespace tallix {

namespace {

constexpr int16_t TRIBBS_LOCATION = 73;
constexpr int TRIBBS_LINES = 18;

using R = CallerRecord;

// Lines are not trimmed, but a "0 " with a stray blank is still the number 0 here: a
// local session must not turn into one that opens a serial port.
bool is_zero_word(const std::string& s) { return trim(s) == "0"; }

// Line 2: the full name; the first name is the text before its first blank.
void read_name(R& c, const LineIn& in) {
  c.full_name = in.text;
  size_t blank = in.text.find(' ');
  if (blank != std::string::npos) c.first_name = in.text.substr(0, blank);
}

// Line 13: the connect speed, "0" for local, both ways.
Conversion connect_speed() {
  return {[](R& c, const LineIn& in) {
            c.connect_speed = is_zero_word(in.text) ? std::string("LOCAL") : in.text;
          },
          [](const R& c, int) {
            return c.connect_speed == "LOCAL" ? std::string("0") : c.connect_speed;
          }};
}

// Line 14: the port speed; "0" means the connect speed (read after line 13).
Conversion port_speed() {
  return {
      [](R& c, const LineIn& in) {
        c.port_speed = is_zero_word(in.text) ? c.connect_speed : in.text;
      },
      [](const R& c, int) { return c.port_speed == "LOCAL" ? std::string("0") : c.port_speed; }};
}

// A yes/no line compared after trimming; written back "Y" or "N".
Conversion trimmed_yes_no(Int16Field f) {
  return {[f](R& c, const LineIn& in) { c.*f = trim(in.text) == "Y" ? -1 : 0; },
          [f](const R& c, int) { return std::string(c.*f != 0 ? "Y" : "N"); }};
}

// A text line trimmed as it is read.
Conversion trimmed_text(TextField f) {
  return {[f](R& c, const LineIn& in) { c.*f = trim(in.text); },
          [f](const R& c, int) { return c.*f; }};
}

const LineTable& tribbs_table() {
  static const LineTable table = {
      {1, number(&R::user_record)},
      {2, {read_name, text(&R::full_name).write}},
      {3, text(&R::password)},
      {4, number(&R::security_level)},
      {5, trimmed_text(&R::expert_mode)},
      {6, trimmed_yes_no(&R::ansi_detected)},
      {7, read_write(number(&R::start_minutes_left), number(&R::minutes_left))},
      {8, text(&R::home_phone)},
      {9, text(&R::city)},
      {10, text(&R::birth_date)},
      {11, number(&R::node)},
      {12, number(&R::com_port)},
      {13, connect_speed()},
      {14, port_speed()},
      {15, kept()},
      {16, trimmed_yes_no(&R::error_correcting)},
      {17, text(&R::system_name)},
      // A file without line 18 leaves the sysop's name from the settings file.
      {18, when_present(trimmed_text(&R::sysop_full_name))},
  };
  return table;
}

void after_rows(CallerRecord& caller, const DropLines& in) {
  caller.screen_display = -1;
  set_logon_now(caller, in.now);
  caller.times_on = 1;
  caller.last_call_date = "01-01-80";
}

}  // namespace

// Values keep their blanks (lines are not trimmed).
const LineFormat& tribbs_sys_format() {
  static const LineFormat format{TRIBBS_SYS,      TRIBBS_LOCATION, TRIBBS_LINES, false,
                                 &tribbs_table(), nullptr,         after_rows};
  return format;
}

void write_tribbs_sys(const CallerRecord& caller) {
  at_step(TRIBBS_LOCATION, [&] {
    write_line_file(caller.drop_file_path, render_lines(tribbs_table(), caller, TRIBBS_LINES));
  });
}

}  // namespace tallix

// DORINFOx.DEF: 13 lines, trimmed; x in the file name is the node. Written back with 12
// lines, or 13 when its line 13 had something.
#include "dropfile/getsys.h"
#include "dropfile/linefiles.h"
#include "dropfile/putsys.h"
#include "platform/errors.h"
#include "platform/text.h"

namespace tallix {

namespace {

constexpr int16_t DORINFO_LOCATION = 40;
constexpr int DORINFO_LINES = 13;

using R = CallerRecord;

// Line 5 (kept): "2400 BAUD,N,8,1" gives the speed 2400; a line without a blank leaves
// the speed as it was.
void read_speed(R& c, const LineIn& in) {
  size_t blank = in.text.find(' ');
  if (blank != std::string::npos) c.connect_speed = in.text.substr(0, blank);
}

// Line 4: "COM0" is the local keyboard, "COM1".."COM4" a port; anything else is port 1.
// Written back as "COM0" for a local session.
Conversion port() {
  return {
      [](R& c, const LineIn& in) {
        c.com_port_name = in.text;
        if (in.text == "COM0") {
          c.com_port = 1;
          c.connect_speed = "LOCAL";
          return;
        }
        int16_t n = com_port_number(in.text, Colon::NONE);
        c.com_port = n == 0 ? 1 : n;
      },
      [](const R& c, int) { return c.local_mode == 1 ? std::string("COM0") : c.com_port_name; }};
}

// Line 10: colour unless the line is "0".
void read_graphics(R& c, const LineIn& in) {
  c.graphics_mode = in.text;
  c.color_graphics = trim_left(in.text) == "0" ? 0 : -1;
}

const LineTable& dorinfo_table() {
  static const LineTable table = {
      {1, {text(&R::system_name).read, [](const R& c, int) { return trim(c.system_name); }}},
      {2, kept()},
      {3, kept()},
      // Line 5 comes before line 4, so that "COM0" always makes the speed "LOCAL".
      {5, also(kept(), read_speed)},
      {4, port()},
      {6, kept()},
      {7, text(&R::first_name)},
      {8, text(&R::last_name)},
      {9, text(&R::city)},
      {10, {read_graphics, text(&R::graphics_mode).write}},
      {11, number_with_blank(&R::security_level)},
      {12, read_write(number(&R::start_minutes_left), number_with_blank(&R::minutes_left))},
      {13, kept(), WriteWhen::NOT_EMPTY},
  };
  return table;
}

// The node: the x of DORINFOx.DEF (the 8th of the path's last 12 characters), 1 when
// that is no positive number (DORINFO.DEF).
int16_t node_of_path(std::string_view path) {
  std::string last12 = right(path, 12);
  int16_t n = parse_int16(mid(last12, 8, 1));
  return n <= 0 ? 1 : n;
}

void after_rows(CallerRecord& caller, const DropLines& in) {
  caller.full_name = caller.first_name + " " + caller.last_name;
  caller.node = node_of_path(in.file_name);
  caller.screen_display = -1;
  caller.port_speed = caller.connect_speed;
  set_logon_now(caller, in.now);
  caller.times_on = 1;
  caller.last_call_date = "01-01-80";
}

}  // namespace

const LineFormat& dorinfo_def_format() {
  static const LineFormat format{DORINFO_DEF,      DORINFO_LOCATION, DORINFO_LINES, true,
                                 &dorinfo_table(), nullptr,          after_rows};
  return format;
}

void write_dorinfo_def(const CallerRecord& caller) {
  at_step(DORINFO_LOCATION, [&] {
    write_line_file(caller.drop_file_path, render_lines(dorinfo_table(), caller, DORINFO_LINES));
  });
}

}  // namespace tallix

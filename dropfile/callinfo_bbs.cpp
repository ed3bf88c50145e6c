// CALLINFO.BBS: 36 lines, trimmed; the connect speed travels as a one-digit code.
#include <algorithm>
#include <array>
#include <utility>

#include "dropfile/getsys.h"
#include "dropfile/linefiles.h"
#include "dropfile/putsys.h"
#include "platform/errors.h"
#include "platform/text.h"

namespace tallix {

namespace {

constexpr int16_t CALLINFO_LOCATION = 20;
constexpr int CALLINFO_LINES = 36;

using R = CallerRecord;

// Speed codes of line 2, both ways; a speed not in the list travels as its own text.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> SPEED_CODES = {{
    {"0", "2400"},
    {"1", "300"},
    {"2", "1200"},
    {"3", "9600"},
    {"4", "19200"},
    {"5", "LOCAL"},
}};

Conversion speed_code() {
  return {[](R& c, const LineIn& in) {
            c.connect_speed = in.text;
            for (auto [code, speed] : SPEED_CODES)
              if (in.text == code) c.connect_speed = speed;
          },
          [](const R& c, int) {
            for (auto [code, speed] : SPEED_CODES)
              if (c.connect_speed == speed) return std::string(code);
            return c.connect_speed;
          }};
}

// Line 6: colour when the line is exactly "COLOR".
void read_graphics(R& c, const LineIn& in) {
  c.graphics_mode = in.text;
  c.color_graphics = in.text == "COLOR" ? -1 : 0;
}

// Line 11 (kept): HH:MM of logon in its first five characters. Without one the logon is
// now: a logon at minute 0 would count every minute since midnight as used.
void read_logon(R& c, const LineIn& in) {
  std::string hhmm = trim(left(in.text, 5));
  if (hhmm.empty()) {
    set_logon_now(c, in.now);
    return;
  }
  c.logon_time = hhmm;
  c.logon_minute = minute_of_hhmm(hhmm);
}

// Line 18 (kept): the date of the last call, MM/DD/YY or MM-DD-YY.
void read_last_call(R& c, const LineIn& in) {
  std::string d = left(in.text, 8);
  std::replace(d.begin(), d.end(), '/', '-');
  c.last_call_date = d;
}

// Line 28 (kept): "LOCAL" in any case makes the session local.
void read_local_word(R& c, const LineIn& in) {
  if (to_upper(in.text) == "LOCAL") c.connect_speed = "LOCAL";
}

// Line 29: "COM1".."COM4" with or without the colon; anything else is a local session.
void read_port(R& c, const LineIn& in) {
  c.com_port_name = in.text;
  c.com_port = com_port_number(in.text, Colon::OPTIONAL);
  if (c.com_port == 0) c.connect_speed = "LOCAL";
}

// Line 33 (kept): an "MNP" connection is error-correcting.
void read_mnp(R& c, const LineIn& in) {
  if (in.text.find("MNP") != std::string::npos) c.error_correcting = -1;
}

// Line 35: the node, 1 when missing or not positive.
void read_node(R& c, const LineIn& in) {
  int16_t n = in.text.empty() ? 1 : parse_int16(in.text);
  c.node = n <= 0 ? 1 : n;
}

const LineTable& callinfo_table() {
  static const LineTable table = {
      {1, text(&R::full_name)},
      {2, speed_code()},
      {3, text(&R::city)},
      {4, number(&R::security_level)},
      {5, read_write(number(&R::start_minutes_left), number(&R::minutes_left))},
      {6, {read_graphics, text(&R::graphics_mode).write}},
      {7, text(&R::password)},
      {8, number(&R::user_record)},
      {9, number(&R::minutes_used)},
      {10, kept()},
      {11, also(kept(), read_logon)},
      {12, kept()},
      {13, number(&R::today_downloads)},
      {14, number(&R::daily_download_kbytes)},
      {15, number(&R::today_download_kbytes)},
      {16, kept_number32()},
      {17, text(&R::home_phone)},
      {18, also(kept(), read_last_call)},
      {19, text(&R::expert_mode)},
      {20, text(&R::protocol)},
      {21, text(&R::last_scan_date)},
      {22, number(&R::times_on)},
      {23, number(&R::page_length)},
      {24, kept()},
      {25, number(&R::uploads)},
      {26, number(&R::downloads)},
      {27, kept()},
      // Lines 28 and 29 come after line 2, so either can turn its speed into "LOCAL".
      {28, also(kept(), read_local_word)},
      {29, {read_port, text(&R::com_port_name).write}},
      {30, text(&R::birth_date)},
      {31,
       {[](R& c, const LineIn& in) {
          if (!in.text.empty()) c.port_speed = in.text;
        },
        text(&R::port_speed).write}},
      {32, kept()},
      {33, also(kept(), read_mnp)},
      {34, kept()},
      {35, {read_node, number(&R::node).write}},
      {36, kept()},
  };
  return table;
}

void after_rows(CallerRecord& caller, const DropLines&) {
  bytes_from_kilobytes(caller);
  caller.screen_display = -1;
}

}  // namespace

const LineFormat& callinfo_bbs_format() {
  static const LineFormat format{CALLINFO_BBS,      CALLINFO_LOCATION, CALLINFO_LINES, true,
                                 &callinfo_table(), nullptr,           after_rows};
  return format;
}

void write_callinfo_bbs(const CallerRecord& caller) {
  at_step(CALLINFO_LOCATION, [&] {
    write_line_file(caller.drop_file_path, render_lines(callinfo_table(), caller, CALLINFO_LINES));
  });
}

}  // namespace tallix

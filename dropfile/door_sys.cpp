// DOOR.SYS: 52 lines, one value each, trimmed. Written back whole, with lines 33 to 52
// only as far as the file had them.
#include "dropfile/getsys.h"
#include "dropfile/linefiles.h"
#include "dropfile/putsys.h"
#include "platform/errors.h"
#include "platform/text.h"

namespace tallix {

namespace {

constexpr int16_t DOOR_SYS_LOCATION = 30;
constexpr int DOOR_SYS_LINES = 52;

using R = CallerRecord;

// Line 1: the port as named, "COM1:".."COM4:" or the same without the colon (as some
// BBSes write it for every remote caller); anything else is a local session. The name is
// written back as read.
void read_port(CallerRecord& c, const LineIn& in) {
  c.com_port_name = in.text;
  c.com_port = com_port_number(in.text, Colon::OPTIONAL);
  if (c.com_port == 0) c.connect_speed = "LOCAL";
}

// True for MM/DD/YY, MM-DD-YY, MM/DD/YYYY and MM-DD-YYYY: two digits, a separator, two
// digits, the same separator, then two or four digits.
bool date_shaped(std::string_view t) {
  auto digits = [&](size_t from, size_t count) {
    for (size_t i = from; i < from + count; ++i)
      if (t[i] < '0' || t[i] > '9') return false;
    return true;
  };
  if (t.size() != 8 && t.size() != 10) return false;
  const char sep = t[2];
  return (sep == '/' || sep == '-') && t[5] == sep && digits(0, 2) && digits(3, 2) &&
         digits(6, t.size() - 6);
}

// Line 17: a date, as MM/DD/YY or MM-DD-YYYY, becomes MM-DD-YY. Any other text ("Never."
// for a caller without an earlier call, an empty line) stays as read, on the status line
// and in the write-back, where cutting it up would hand the BBS a corrupted line.
void read_last_call(CallerRecord& c, const LineIn& in) {
  c.last_call_date = date_shaped(in.text)
                         ? mid(in.text, 1, 2) + "-" + mid(in.text, 4, 2) + "-" + right(in.text, 2)
                         : in.text;
}

// Line 20: colour when the line is "GR".
void read_graphics(CallerRecord& c, const LineIn& in) {
  c.graphics_mode = in.text;
  c.color_graphics = in.text == "GR" ? -1 : 0;
}

// Line 44: HH:MM of logon; the current time when the line is empty.
void read_logon(CallerRecord& c, const LineIn& in) {
  if (in.text.empty()) {
    set_logon_now(c, in.now);
    return;
  }
  c.logon_time = in.text;
  c.logon_minute = minute_of_hhmm(in.text);
}

// Line 38 reads 1 / 0 (not -1); written "Y" for any error-correcting connection.
Conversion error_correction() {
  return {
      [](CallerRecord& c, const LineIn& in) { c.error_correcting = in.text == "Y" ? 1 : 0; },
      [](const CallerRecord& c, int) { return std::string(c.error_correcting != 0 ? "Y" : "N"); }};
}

const LineTable& door_sys_table() {
  static const LineTable table = {
      // Line 2 comes before line 1: a line 1 without a COM port makes the speed "LOCAL"
      // whatever line 2 says.
      {2, also(kept(), [](R& c, const LineIn& in) { c.connect_speed = in.text; })},
      {1, {read_port, text(&R::com_port_name).write}},
      {3, kept_number16()},
      {4, number(&R::node)},
      {5, text(&R::port_speed)},
      {6, yes_no(&R::screen_display)},
      {7, yes_no(&R::printer_on)},
      {8, yes_no(&R::page_bell)},
      {9, yes_no(&R::caller_alarm)},
      {10, text(&R::full_name)},
      {11, text(&R::city)},
      {12, text(&R::home_phone)},
      {13, text(&R::data_phone)},
      {14, text(&R::password)},
      {15, number(&R::security_level)},
      {16, number(&R::times_on)},
      {17, {read_last_call, text(&R::last_call_date).write}},
      {18, kept()},  // written as read, not recomputed
      {19, read_write(number(&R::start_minutes_left), number(&R::minutes_left))},
      {20, {read_graphics, text(&R::graphics_mode).write}},
      {21, number(&R::page_length)},
      {22, text(&R::expert_mode)},
      {23, kept()},
      {24, {kept().read, [](const R& c, int) { return trim_left(c.kept(24)); }}},
      {25, text(&R::expiration_date)},
      {26, number(&R::user_record)},
      {27, text(&R::protocol)},
      {28, number(&R::uploads)},
      {29, number(&R::downloads)},
      {30, number(&R::today_download_kbytes)},
      {31, number(&R::daily_download_kbytes)},
      {32, text(&R::birth_date)},
      // Lines 33 to 52 are written only as far as the file had them (write_door_sys).
      {33, kept()},
      {34, kept()},
      {35, kept()},
      {36, text(&R::alias_name)},
      {37, kept()},
      {38, error_correction()},
      {39, kept()},
      {40, kept()},
      {41, kept_number16()},
      {42, kept_number16()},
      {43, text(&R::last_scan_date)},
      {44, {read_logon, text(&R::logon_time).write}},
      {45, kept()},
      {46, kept_number16()},
      {47, number(&R::today_downloads)},
      {48, number(&R::upload_kbytes)},
      {49, number(&R::download_kbytes)},
      {50, text(&R::comment)},
      {51, kept_number16()},
      {52, kept_number16()},
  };
  return table;
}

}  // namespace

const LineFormat& door_sys_format() {
  static const LineFormat format{
      DOOR_SYS,
      DOOR_SYS_LOCATION,
      DOOR_SYS_LINES,
      true,
      &door_sys_table(),
      nullptr,
      [](CallerRecord& c, const DropLines&) { bytes_from_kilobytes(c); }};
  return format;
}

void write_door_sys(const CallerRecord& caller, const std::string& path) {
  at_step(DOOR_SYS_LOCATION, [&] {
    std::vector<std::string> lines = render_lines(door_sys_table(), caller, DOOR_SYS_LINES);
    // Lines 1 to 32 always; 33 to 37 up to the first empty one; 38 to 52 only when all of
    // 33 to 37 were written. So a short DOOR.SYS comes back short.
    size_t count = 32;
    while (count < 37 && !lines[count].empty()) ++count;
    if (count == 37) count = DOOR_SYS_LINES;
    lines.resize(count);
    write_line_file(path, lines);
  });
}

}  // namespace tallix

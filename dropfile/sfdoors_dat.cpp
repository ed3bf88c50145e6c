// SFDOORS.DAT: 33 lines, trimmed; the logon time is in seconds since midnight. Written
// back with 32 lines, or 33 when its line 33 had something.
#include "dropfile/getsys.h"
#include "dropfile/linefiles.h"
#include "dropfile/putsys.h"
#include "platform/errors.h"
#include "platform/text.h"

namespace tallix {

namespace {

constexpr int16_t SFDOORS_LOCATION = 120;
constexpr int SFDOORS_LINES = 33;

using R = CallerRecord;

// Line 5: the speed, written "0" for a local caller; a line that parses as 0 is local.
Conversion speed() {
  return {[](R& c, const LineIn& in) {
            c.connect_speed = parse_int32(in.text) == 0 ? std::string("LOCAL") : in.text;
          },
          [](const R& c, int) {
            return c.connect_speed == "LOCAL" ? std::string("0") : c.connect_speed;
          }};
}

// Line 10 (kept): "TRUE" in any case means an ANSI terminal.
void read_ansi(R& c, const LineIn& in) {
  if (to_upper(in.text) == "TRUE") {
    c.ansi_detected = -1;
    c.color_graphics = -1;
  }
}

// Line 15 (kept number): logon in seconds since midnight, shown as H:M without leading
// zeros (33300 gives "9:15", 32700 "9:5"). logon_minute keeps the current time.
void read_logon(R& c, const LineIn& in) {
  int32_t s = parse_int32(in.text);
  c.logon_time = plain_decimal(s / 3600) + ":" + plain_decimal(s % 3600 / 60);
}

// Line 21: "TRUE" in any case is an error-correcting connection; anything else leaves it.
Conversion error_correction() {
  return {[](R& c, const LineIn& in) {
            if (to_upper(in.text) == "TRUE") c.error_correcting = 1;
          },
          [](const R& c, int) { return std::string(c.error_correcting != 0 ? "TRUE" : "FALSE"); }};
}

const LineTable& sfdoors_table() {
  static const LineTable table = {
      {1, number(&R::user_record)},
      {2, text(&R::full_name)},
      {3, text(&R::password)},
      {4, text(&R::first_name)},
      {5, speed()},
      {6, number(&R::com_port)},
      {7, read_write(number(&R::start_minutes_left), number(&R::minutes_left))},
      {8, kept_number32()},
      {9, kept()},
      {10, also(kept(), read_ansi)},
      {11, number(&R::security_level)},
      {12, number(&R::uploads)},
      {13, number(&R::downloads)},
      {14, kept_number16()},
      {15, also(kept_number32(), read_logon)},
      // A 32-bit kept number, so that a large value comes back as it was.
      {16, kept_number32()},
      {17, kept()},
      {18, kept()},
      {19, kept()},
      {20, kept()},
      {21, error_correction()},
      {22, kept()},
      {23, kept()},
      {24, number(&R::node)},
      {25, kept_number32()},
      {26, number(&R::today_downloads)},
      {27, number(&R::daily_download_kbytes)},
      {28, number(&R::today_download_kbytes)},
      {29, number(&R::upload_kbytes)},
      {30, number(&R::download_kbytes)},
      {31, text(&R::home_phone)},
      {32, text(&R::city)},
      {33, kept(), WriteWhen::NOT_EMPTY},
  };
  return table;
}

// Set before the rows; line 15 replaces the logon time.
void before_rows(CallerRecord& caller, const DropLines& in) {
  std::string today = date_mmddyyyy(in.now);
  caller.screen_display = -1;
  caller.last_call_date = today.substr(0, 6) + today.substr(8, 2);
  set_logon_now(caller, in.now);
  caller.times_on = 1;
}

void after_rows(CallerRecord& caller, const DropLines&) { bytes_from_kilobytes(caller); }

}  // namespace

const LineFormat& sfdoors_dat_format() {
  static const LineFormat format{SFDOORS_DAT,      SFDOORS_LOCATION, SFDOORS_LINES, true,
                                 &sfdoors_table(), before_rows,      after_rows};
  return format;
}

void write_sfdoors_dat(const CallerRecord& caller) {
  at_step(SFDOORS_LOCATION, [&] {
    write_line_file(caller.drop_file_path, render_lines(sfdoors_table(), caller, SFDOORS_LINES));
  });
}

}  // namespace tallix

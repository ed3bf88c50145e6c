// CHAIN.TXT: 29 lines, trimmed. Read only: nothing is written back for this kind, so no
// line is kept. Times are in seconds.
#include "dropfile/getsys.h"
#include "dropfile/linefiles.h"
#include "platform/errors.h"
#include "platform/text.h"

namespace tallix {

namespace {

constexpr int16_t CHAIN_LOCATION = 130;
constexpr int CHAIN_LINES = 29;

using R = CallerRecord;

// Whole minutes of a 32-bit count of seconds (the remainder dropped).
int16_t minutes_of_seconds(std::string_view text) {
  int32_t m = parse_int32(text) / 60;
  return static_cast<int16_t>(m > 32767 ? 32767 : m < -32768 ? -32768 : m);
}

const LineTable& chain_table() {
  static const LineTable table = {
      {1, read_only(number(&R::user_record))},
      {3, read_only(text(&R::full_name))},
      {8, read_only(text(&R::last_call_date))},  // as read
      {10, read_only(number(&R::page_length))},
      {11, read_only(number(&R::security_level))},
      {14,
       {[](R& c, const LineIn& in) {
          if (in.text.find('1') != std::string::npos) c.color_graphics = -1;
        },
        {}}},
      {16,
       {[](R& c, const LineIn& in) { c.start_minutes_left = minutes_of_seconds(in.text); }, {}}},
      // A speed given in kilobytes ("KB") is the local keyboard.
      {20,
       {[](R& c, const LineIn& in) {
          c.connect_speed = in.text.find("KB") != std::string::npos ? "LOCAL" : in.text;
        },
        {}}},
      {21, read_only(number(&R::com_port))},
      {25, {[](R& c, const LineIn& in) { c.minutes_used = minutes_of_seconds(in.text); }, {}}},
      {26, read_only(number(&R::upload_kbytes))},
      {27, read_only(number(&R::uploads))},
      {28, read_only(number(&R::download_kbytes))},
      {29, read_only(number(&R::downloads))},
      // Lines 2, 4 to 7, 9, 12, 13, 15, 17 to 19 and 22 to 24 are not used.
  };
  return table;
}

void after_rows(CallerRecord& caller, const DropLines&) {
  bytes_from_kilobytes(caller);
  // CHAIN.TXT gives no logon time: logon_time stays empty and logon_minute 0.
  caller.node = 1;
  caller.screen_display = -1;
}

}  // namespace

const LineFormat& chain_txt_format() {
  static const LineFormat format{CHAIN_TXT,      CHAIN_LOCATION, CHAIN_LINES, true,
                                 &chain_table(), nullptr,        after_rows};
  return format;
}

}  // namespace tallix

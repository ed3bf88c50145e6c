// The one record of the current caller, filled from the BBS drop file and written back.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dropfile/kind.h"

namespace tallix {

inline constexpr size_t PCB_SYS_RECORD_SIZE = 128;
inline constexpr size_t PCB_USER_RECORD_SIZE = 400;
inline constexpr size_t USERS_SYS_RECORD_SIZE = 258;

struct CallerRecord {
  // Identity and account
  std::string full_name, first_name, last_name, alias_name;
  std::string password;  // carried for the write-back only: never shown, logged or compared
  int16_t user_record = 0;
  std::string city, home_phone, data_phone, birth_date, comment, system_name;
  std::string sysop_full_name;

  // Access, time and dates
  int32_t security_level = 0;
  int32_t expired_security_level = 0;
  std::string expiration_date;
  int16_t start_minutes_left = 0;
  int16_t minutes_left = 0;
  int16_t minutes_used = 0;
  int16_t time_adjustment = 0;
  int16_t minutes_used_today = 0;
  std::string logon_time;
  int16_t logon_minute = 0;
  std::string last_call_date;
  std::string last_scan_date;
  int16_t times_on = 0;

  // Transfer statistics
  int32_t uploads = 0, downloads = 0;
  // Bytes in 64 bits: the kinds that give kilobytes give up to 2^31 - 1 of them, and
  // their byte figures are those times 1024.
  int64_t upload_bytes = 0, download_bytes = 0;
  int64_t today_download_bytes = 0, daily_download_bytes = 0;
  int32_t upload_kbytes = 0, download_kbytes = 0;
  int32_t today_download_kbytes = 0, daily_download_kbytes = 0;
  int32_t today_downloads = 0;

  // Connection and terminal
  std::string connect_speed, port_speed;
  int16_t com_port = 0;
  std::string com_port_name;
  int16_t local_mode = 0;  // 1 or 0
  int16_t node = 0;
  int16_t page_length = 0;
  int16_t error_correcting = 0;
  int16_t color_graphics = 0;  // -1 yes, 0 no
  std::string graphics_mode;
  int16_t ansi_detected = 0;   // -1 yes
  int16_t screen_display = 0;  // -1: the local screen shows the session
  int16_t printer_on = 0, page_bell = 0, caller_alarm = 0;
  std::string pcb_sysop_flag;
  std::string expert_mode;
  std::string protocol;

  // Session bookkeeping
  int16_t drop_kind = NO_DROP_FILE;
  std::string drop_file_path;
  std::string pcboard_dat_path, users_file_path, caller_log_path;
  // Lines that only the format's own writer uses, by line number, kept as read
  // (trimmed where the format trims).
  std::map<int, std::string> kept_lines;
  // Byte images of the PCBoard records read (empty for the other kinds).
  std::vector<uint8_t> pcb_sys_image;    // 128 bytes
  std::vector<uint8_t> pcb_user_image;   // 400 bytes
  std::vector<uint8_t> users_sys_image;  // 258 bytes

  // The kept line n ("" when absent).
  std::string kept(int line) const {
    auto it = kept_lines.find(line);
    return it == kept_lines.end() ? std::string() : it->second;
  }
};

// The byte figures of a kind that gives kilobytes and no bytes: the total uploaded and
// downloaded, today's downloads and the daily allowance, each its kilobyte figure x 1024.
// The kilobyte fields stay as read, since they are what the write-back hands back.
void bytes_from_kilobytes(CallerRecord& caller);

// Minutes since logon, from the minute of the day of the logon and of now. A logon up to
// LOGON_AHEAD_LIMIT minutes ahead of now is a logon just made on a clock that runs ahead
// of the door's (a BBS on its own clock or in another time zone): 0 minutes. Only a logon
// further ahead is yesterday's, from before midnight.
//
// The minute of the day cannot tell a logon H hours ahead from one 24 - H hours ago, so the
// split goes where both readings are equally far-fetched: 12 hours. Every call shorter
// than 12 hours (every caller whose daily limit is below 720 minutes) still gets the
// midnight rule, and every clock up to 12 hours ahead (time zones, daylight saving, a
// clock set to the wrong half of the day) no longer costs the caller a whole day. Reading
// "ahead" as "a day ago" ends the call at once; the other mistake only forgives the time
// of a call longer than half a day.
inline constexpr int LOGON_AHEAD_LIMIT = 12 * 60;
int minutes_since_logon(int now_minute, int logon_minute);

}  // namespace tallix

// PCBoard's drop files: PCBOARD.SYS, USERS.SYS, the users file and PCBOARD.DAT, read into
// the caller record and written back in place from the byte images kept at reading.
#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <optional>

#include "dropfile/bytes.h"
#include "dropfile/getsys.h"
#include "dropfile/putsys.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/text.h"

namespace tallix {

namespace {

constexpr int16_t PCBOARD_SYS_LOCATION = 50;
constexpr int16_t USERS_SYS_LOCATION = 51;

constexpr bool all_fit(std::initializer_list<ByteField> fields, size_t record_size) {
  for (ByteField f : fields)
    if (!fits_in(f, record_size)) return false;
  return true;
}

// PcbSysRecord: record 1 of PCBOARD.SYS.
namespace pcb_sys {
constexpr ByteField SCREEN_DISPLAY{0, 2};  // "-1" yes, anything else no
constexpr ByteField PRINTER_ON{2, 2};
constexpr ByteField PAGE_BELL{4, 2};
constexpr ByteField CALLER_ALARM{6, 2};
constexpr ByteField SYSOP_FLAG{8, 1};        // " ", "N" or "X"
constexpr ByteField ERROR_CORRECTING{9, 2};  // "-1" yes
constexpr ByteField GRAPHICS{11, 1};         // "Y" colour graphics
constexpr ByteField PORT_SPEED{13, 5};
constexpr ByteField CONNECT_SPEED{18, 5};
constexpr ByteField USER_RECORD{23, 2};  // int16
constexpr ByteField FIRST_NAME{25, 15};
constexpr ByteField PASSWORD{40, 12};
constexpr ByteField LOGON_MINUTE{52, 2};  // int16, minute of the day
constexpr ByteField MINUTES_USED{54, 2};  // int16
constexpr ByteField LOGON_TIME{56, 5};    // HH:MM
constexpr ByteField DAILY_KBYTES{63, 2};  // int16, kilobytes per day
constexpr ByteField CARRIED_80{80, 4};    // not ours: re-padded on the write-back
constexpr ByteField FULL_NAME{84, 25};
constexpr ByteField MINUTES_LEFT{109, 2};  // int16
constexpr ByteField NODE{111, 1};          // byte
constexpr ByteField COM_PORT{125, 1};      // digit
static_assert(PCB_SYS_RECORD_SIZE == 128);
static_assert(all_fit({SCREEN_DISPLAY,   PRINTER_ON, PAGE_BELL,    CALLER_ALARM,  SYSOP_FLAG,
                       ERROR_CORRECTING, GRAPHICS,   PORT_SPEED,   CONNECT_SPEED, USER_RECORD,
                       FIRST_NAME,       PASSWORD,   LOGON_MINUTE, MINUTES_USED,  LOGON_TIME,
                       DAILY_KBYTES,     CARRIED_80, FULL_NAME,    MINUTES_LEFT,  NODE,
                       COM_PORT},
                      PCB_SYS_RECORD_SIZE));
}  // namespace pcb_sys

// PcbUserRecord: record `user_record` of the users file.
namespace pcb_user {
constexpr ByteField CITY{25, 24};
constexpr ByteField DATA_PHONE{61, 13};
constexpr ByteField HOME_PHONE{74, 13};
constexpr ByteField LAST_CALL_DATE{87, 6};  // YYMMDD
constexpr ByteField EXPERT_MODE{98, 1};
constexpr ByteField PROTOCOL{99, 1};
constexpr ByteField LAST_SCAN_DATE{101, 6};
constexpr ByteField SECURITY_LEVEL{107, 1};  // byte
constexpr ByteField TIMES_ON{108, 2};        // int16
constexpr ByteField PAGE_LENGTH{110, 1};     // byte
constexpr ByteField UPLOADS{111, 2};         // int16
constexpr ByteField DOWNLOADS{113, 2};       // int16
constexpr ByteField COMMENT{123, 30};
constexpr ByteField EXPIRATION_DATE{185, 6};  // YYMMDD
static_assert(PCB_USER_RECORD_SIZE == 400);
static_assert(all_fit({CITY, DATA_PHONE, HOME_PHONE, LAST_CALL_DATE, EXPERT_MODE, PROTOCOL,
                       LAST_SCAN_DATE, SECURITY_LEVEL, TIMES_ON, PAGE_LENGTH, UPLOADS, DOWNLOADS,
                       COMMENT, EXPIRATION_DATE},
                      PCB_USER_RECORD_SIZE));
}  // namespace pcb_user

// UsersSysRecord: the first 258 bytes of USERS.SYS. "zf" text may hold NULs.
namespace users_sys {
constexpr ByteField WRITTEN_FLAG{39, 1};  // the write-back stores 1
constexpr ByteField FULL_NAME{40, 26};    // zf
constexpr ByteField CITY{66, 25};         // zf
constexpr ByteField PASSWORD{91, 13};     // zf
constexpr ByteField DATA_PHONE{104, 14};
constexpr ByteField HOME_PHONE{118, 14};
constexpr ByteField TIME_STAMP{134, 6};   // the write-back stores the time HH:MM
constexpr ByteField EXPERT_MODE{140, 1};  // byte 1: expert
constexpr ByteField PROTOCOL{141, 1};
constexpr ByteField SECURITY_LEVEL{145, 2};          // int16
constexpr ByteField TIMES_ON{147, 2};                // int16
constexpr ByteField PAGE_LENGTH{149, 1};             // byte
constexpr ByteField UPLOADS{150, 2};                 // int16
constexpr ByteField DOWNLOADS{152, 2};               // int16
constexpr ByteField TODAY_DOWNLOAD_BYTES{154, 4};    // int32
constexpr ByteField COMMENT{158, 31};                // zf
constexpr ByteField MINUTES_USED_TODAY{220, 2};      // int16
constexpr ByteField EXPIRED_SECURITY_LEVEL{224, 2};  // int16
constexpr ByteField DOWNLOAD_BYTES{228, 4};          // int32
constexpr ByteField UPLOAD_BYTES{232, 4};            // int32
static_assert(USERS_SYS_RECORD_SIZE == 258);
static_assert(all_fit({WRITTEN_FLAG,   FULL_NAME,          CITY,
                       PASSWORD,       DATA_PHONE,         HOME_PHONE,
                       TIME_STAMP,     EXPERT_MODE,        PROTOCOL,
                       SECURITY_LEVEL, TIMES_ON,           PAGE_LENGTH,
                       UPLOADS,        DOWNLOADS,          TODAY_DOWNLOAD_BYTES,
                       COMMENT,        MINUTES_USED_TODAY, EXPIRED_SECURITY_LEVEL,
                       DOWNLOAD_BYTES, UPLOAD_BYTES},
                      USERS_SYS_RECORD_SIZE));
}  // namespace users_sys

// PCBOARD.DAT lines: the users file and the caller-log stem.
constexpr size_t PCBOARD_DAT_USERS_LINE = 29;
constexpr size_t PCBOARD_DAT_CALLER_LOG_LINE = 30;

std::string trimmed(const ByteReader& r, ByteField f) { return trim(r.text(f)); }

// A zero-filled text field: every NUL becomes a blank, then the blanks are trimmed.
std::string zero_filled(const ByteReader& r, ByteField f) {
  std::string s = r.text(f);
  for (char& c : s)
    if (c == '\0') c = ' ';
  return trim(s);
}

int16_t toggle(const ByteReader& r, ByteField f) { return r.text(f) == "-1" ? -1 : 0; }

// A yes/no toggle as PCBOARD.SYS stores it: "-1" or " 0".
std::string toggle_text(int16_t v) { return v < 0 ? std::to_string(v) : " " + std::to_string(v); }

// YYMMDD as stored -> MM-DD-YY. A field that is not six characters (a caller who never
// called before, a damaged record) is kept as it is rather than taken apart.
std::string last_call_from_stored(const std::string& yymmdd) {
  if (yymmdd.size() != 6) return yymmdd;
  return yymmdd.substr(2, 2) + "-" + yymmdd.substr(4, 2) + "-" + yymmdd.substr(0, 2);
}

// MM-DD-YY -> YYMMDD; nothing for text of another shape, which leaves the stored bytes alone.
std::optional<std::string> last_call_to_stored(const std::string& date) {
  if (date.size() != 8 || date[2] != '-' || date[5] != '-') return std::nullopt;
  return date.substr(6, 2) + date.substr(0, 2) + date.substr(3, 2);
}

// PCBOARD.DAT may carry blanks around a name; DOS ignored them when opening the file.
std::string openable(const std::string& name) { return trim(name); }

// The part of PCBOARD.SYS that both kinds read.
void take_call_fields(CallerRecord& c, const std::vector<uint8_t>& image) {
  ByteReader r(image);
  c.port_speed = trimmed(r, pcb_sys::PORT_SPEED);
  c.connect_speed = to_upper(trimmed(r, pcb_sys::CONNECT_SPEED));
  c.screen_display = toggle(r, pcb_sys::SCREEN_DISPLAY);
  c.printer_on = toggle(r, pcb_sys::PRINTER_ON);
  c.page_bell = toggle(r, pcb_sys::PAGE_BELL);
  c.caller_alarm = toggle(r, pcb_sys::CALLER_ALARM);
  c.pcb_sysop_flag = trimmed(r, pcb_sys::SYSOP_FLAG);
  c.error_correcting = r.text(pcb_sys::ERROR_CORRECTING) == "-1" ? 1 : 0;
  const bool colour = r.text(pcb_sys::GRAPHICS) == "Y";
  c.graphics_mode = colour ? "Y" : "N";
  c.color_graphics = colour ? -1 : 0;
  c.user_record = r.int16(pcb_sys::USER_RECORD.offset);
  c.first_name = trimmed(r, pcb_sys::FIRST_NAME);
  c.logon_minute = r.int16(pcb_sys::LOGON_MINUTE.offset);
  c.logon_time = r.text(pcb_sys::LOGON_TIME);
  c.daily_download_bytes = int64_t{r.int16(pcb_sys::DAILY_KBYTES.offset)} * 1024;
  c.start_minutes_left = r.int16(pcb_sys::MINUTES_LEFT.offset);
  c.node = r.byte(pcb_sys::NODE.offset);
  c.com_port = parse_int16(r.text(pcb_sys::COM_PORT));
}

// Without a connect speed the BBS has no caller for the door, and the door ends at once,
// leaving every file as it was: nothing is written back.
void take_call_state(CallerRecord& c, const std::vector<uint8_t>& image,
                     const std::string& sys_path) {
  if (trimmed(ByteReader(image), pcb_sys::CONNECT_SPEED).empty())
    throw NoConnectSpeed{{}, sys_path};
  take_call_fields(c, image);
}

// What only a PCBOARD_SYS session takes from PCBOARD.SYS.
void take_pcboard_sys_own_fields(CallerRecord& c, const std::vector<uint8_t>& image) {
  ByteReader r(image);
  c.password = trimmed(r, pcb_sys::PASSWORD);
  c.minutes_used = r.int16(pcb_sys::MINUTES_USED.offset);
  c.full_name = trimmed(r, pcb_sys::FULL_NAME);
}

// The users-file fields that both kinds take from the users file.
void take_user_dates(CallerRecord& c, const ByteReader& r) {
  c.last_call_date = last_call_from_stored(trimmed(r, pcb_user::LAST_CALL_DATE));
  c.last_scan_date = r.text(pcb_user::LAST_SCAN_DATE);
  c.expiration_date = r.text(pcb_user::EXPIRATION_DATE);
}

// The users-file fields of a PCBOARD_SYS session.
void take_users_file_fields(CallerRecord& c, const std::vector<uint8_t>& image) {
  ByteReader u(image);
  c.city = trimmed(u, pcb_user::CITY);
  c.data_phone = trimmed(u, pcb_user::DATA_PHONE);
  c.home_phone = trimmed(u, pcb_user::HOME_PHONE);
  c.expert_mode = u.text(pcb_user::EXPERT_MODE);
  c.protocol = u.text(pcb_user::PROTOCOL);
  c.security_level = u.byte(pcb_user::SECURITY_LEVEL.offset);
  c.times_on = u.int16(pcb_user::TIMES_ON.offset);
  c.page_length = u.byte(pcb_user::PAGE_LENGTH.offset);
  c.uploads = u.int16(pcb_user::UPLOADS.offset);
  c.downloads = u.int16(pcb_user::DOWNLOADS.offset);
  c.comment = u.text(pcb_user::COMMENT);
  take_user_dates(c, u);
}

// The fields of a USERS_SYS session that USERS.SYS gives.
void take_users_sys_fields(CallerRecord& c, const std::vector<uint8_t>& image) {
  ByteReader d(image);
  c.full_name = zero_filled(d, users_sys::FULL_NAME);
  c.city = zero_filled(d, users_sys::CITY);
  c.password = zero_filled(d, users_sys::PASSWORD);
  c.data_phone = trimmed(d, users_sys::DATA_PHONE);
  c.home_phone = trimmed(d, users_sys::HOME_PHONE);
  c.expert_mode = d.byte(users_sys::EXPERT_MODE.offset) == 1 ? "Y" : "N";
  c.protocol = d.text(users_sys::PROTOCOL);
  c.security_level = d.int16(users_sys::SECURITY_LEVEL.offset);
  c.times_on = d.int16(users_sys::TIMES_ON.offset);
  c.page_length = d.byte(users_sys::PAGE_LENGTH.offset);
  c.uploads = d.int16(users_sys::UPLOADS.offset);
  c.downloads = d.int16(users_sys::DOWNLOADS.offset);
  c.today_download_bytes = d.int32(users_sys::TODAY_DOWNLOAD_BYTES.offset);
  c.comment = zero_filled(d, users_sys::COMMENT);
  c.minutes_used_today = d.int16(users_sys::MINUTES_USED_TODAY.offset);
  c.expired_security_level = d.int16(users_sys::EXPIRED_SECURITY_LEVEL.offset);
  c.download_bytes = d.int32(users_sys::DOWNLOAD_BYTES.offset);
  c.upload_bytes = d.int32(users_sys::UPLOAD_BYTES.offset);
}

// The caller's values as the session read them: the record with every field that the
// readers take from the kept images taken from them again.
CallerRecord as_read(const CallerRecord& c) {
  CallerRecord r = c;
  take_call_fields(r, c.pcb_sys_image);
  if (c.drop_kind == USERS_SYS) {
    take_user_dates(r, ByteReader(c.pcb_user_image));
    take_users_sys_fields(r, c.users_sys_image);
  } else {
    take_pcboard_sys_own_fields(r, c.pcb_sys_image);
    take_users_file_fields(r, c.pcb_user_image);
  }
  return r;
}

std::vector<uint8_t> read_users_file_record(CallerRecord& c) {
  return read_record(openable(c.users_file_path), PCB_USER_RECORD_SIZE, c.user_record);
}

void require_image(const std::vector<uint8_t>& image, size_t size, const char* what) {
  if (image.size() != size)
    throw DoorError(ERR_BAD_FILE_NUMBER, std::string("no ") + what + " record was read");
}

// A value that must go into one unsigned byte of a record.
uint8_t as_byte(int32_t v, const char* what) {
  if (v < 0 || v > 255)
    throw DoorError(ERR_OVERFLOW,
                    std::string(what) + " " + std::to_string(v) + " does not fit a byte");
  return static_cast<uint8_t>(v);
}

int16_t as_int16(int64_t v, const char* what) {
  if (v < std::numeric_limits<int16_t>::min() || v > std::numeric_limits<int16_t>::max())
    throw DoorError(ERR_OVERFLOW,
                    std::string(what) + " " + std::to_string(v) + " does not fit 16 bits");
  return static_cast<int16_t>(v);
}

// The byte figures of the PCBoard kinds came from 32-bit fields and stay within them; a
// value that would not fit is refused rather than cut.
int32_t as_int32(int64_t v, const char* what) {
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    throw DoorError(ERR_OVERFLOW,
                    std::string(what) + " " + std::to_string(v) + " does not fit 32 bits");
  return static_cast<int32_t>(v);
}

int16_t low16(int32_t v) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFF));
}

std::vector<uint8_t> users_file_image(const CallerRecord& c) {
  std::vector<uint8_t> img = c.pcb_user_image;
  ByteWriter w(img);
  w.text(pcb_user::CITY, c.city);
  w.text(pcb_user::DATA_PHONE, c.data_phone);
  w.text(pcb_user::HOME_PHONE, c.home_phone);
  w.text(pcb_user::EXPERT_MODE, c.expert_mode);
  w.text(pcb_user::PROTOCOL, c.protocol);
  w.text(pcb_user::LAST_SCAN_DATE, c.last_scan_date);
  w.byte(pcb_user::SECURITY_LEVEL.offset, as_byte(c.security_level, "security level"));
  w.int16(pcb_user::TIMES_ON.offset, c.times_on);
  w.byte(pcb_user::PAGE_LENGTH.offset, as_byte(c.page_length, "page length"));
  w.int16(pcb_user::UPLOADS.offset, low16(c.uploads));
  w.int16(pcb_user::DOWNLOADS.offset, low16(c.downloads));
  w.text(pcb_user::COMMENT, c.comment);
  w.text(pcb_user::EXPIRATION_DATE, c.expiration_date);
  if (auto stored = last_call_to_stored(c.last_call_date))
    w.text(pcb_user::LAST_CALL_DATE, *stored);
  return img;
}

std::vector<uint8_t> pcboard_sys_image(const CallerRecord& c, bool users_sys_kind) {
  std::vector<uint8_t> img = c.pcb_sys_image;
  const std::string carried_80 = trim(ByteReader(img).text(pcb_sys::CARRIED_80));
  ByteWriter w(img);
  w.text(pcb_sys::SCREEN_DISPLAY, toggle_text(c.screen_display));
  w.text(pcb_sys::PRINTER_ON, toggle_text(c.printer_on));
  w.text(pcb_sys::PAGE_BELL, toggle_text(c.page_bell));
  w.text(pcb_sys::CALLER_ALARM, toggle_text(c.caller_alarm));
  w.text(pcb_sys::SYSOP_FLAG, c.pcb_sysop_flag);
  w.text(pcb_sys::GRAPHICS, c.graphics_mode);
  w.int16(pcb_sys::MINUTES_USED.offset, c.minutes_used);
  w.int16(pcb_sys::DAILY_KBYTES.offset, as_int16(c.daily_download_bytes / 1024, "daily kilobytes"));
  w.int16(pcb_sys::MINUTES_LEFT.offset, c.minutes_left);
  if (!users_sys_kind) w.text(pcb_sys::CARRIED_80, carried_80);
  return img;
}

std::vector<uint8_t> users_sys_image(const CallerRecord& c, const LocalTime& now) {
  std::vector<uint8_t> img = c.users_sys_image;
  ByteWriter w(img);
  w.byte(users_sys::WRITTEN_FLAG.offset, 1);
  w.text(users_sys::TIME_STAMP, time_hhmm(now));
  w.text(users_sys::PROTOCOL, c.protocol);
  w.int16(users_sys::SECURITY_LEVEL.offset, low16(c.security_level));
  w.byte(users_sys::PAGE_LENGTH.offset, as_byte(c.page_length, "page length"));
  w.int16(users_sys::UPLOADS.offset, low16(c.uploads));
  w.int16(users_sys::DOWNLOADS.offset, low16(c.downloads));
  w.int32(users_sys::TODAY_DOWNLOAD_BYTES.offset,
          as_int32(c.today_download_bytes, "today's download bytes"));
  w.int16(users_sys::MINUTES_USED_TODAY.offset,
          as_int16(int32_t{c.minutes_used_today} + c.time_adjustment, "minutes used today"));
  w.int32(users_sys::DOWNLOAD_BYTES.offset, as_int32(c.download_bytes, "download bytes"));
  w.int32(users_sys::UPLOAD_BYTES.offset, as_int32(c.upload_bytes, "upload bytes"));
  return img;
}

// --- Merging into a record that the BBS may have changed during the session ---

// Whose a written field is when the file no longer holds what the session read.
enum class Owner {
  SESSION,     // the session's time accounting: always written
  IF_CHANGED,  // written when the session changed its value, or the file still holds it as read
};

struct WrittenField {
  ByteField field;
  Owner owner;
};

using WrittenFields = std::vector<WrittenField>;

const WrittenFields& users_file_fields() {
  using namespace pcb_user;
  static const WrittenFields fields = {
      {CITY, Owner::IF_CHANGED},           {DATA_PHONE, Owner::IF_CHANGED},
      {HOME_PHONE, Owner::IF_CHANGED},     {LAST_CALL_DATE, Owner::IF_CHANGED},
      {EXPERT_MODE, Owner::IF_CHANGED},    {PROTOCOL, Owner::IF_CHANGED},
      {LAST_SCAN_DATE, Owner::IF_CHANGED}, {SECURITY_LEVEL, Owner::IF_CHANGED},
      {TIMES_ON, Owner::IF_CHANGED},       {PAGE_LENGTH, Owner::IF_CHANGED},
      {UPLOADS, Owner::IF_CHANGED},        {DOWNLOADS, Owner::IF_CHANGED},
      {COMMENT, Owner::IF_CHANGED},        {EXPIRATION_DATE, Owner::IF_CHANGED},
  };
  return fields;
}

const WrittenFields& pcboard_sys_fields() {
  using namespace pcb_sys;
  static const WrittenFields fields = {
      {SCREEN_DISPLAY, Owner::IF_CHANGED},   {PRINTER_ON, Owner::IF_CHANGED},
      {PAGE_BELL, Owner::IF_CHANGED},        {CALLER_ALARM, Owner::IF_CHANGED},
      {SYSOP_FLAG, Owner::IF_CHANGED},       {GRAPHICS, Owner::IF_CHANGED},
      {ByteField{12, 1}, Owner::IF_CHANGED}, {MINUTES_USED, Owner::SESSION},
      {DAILY_KBYTES, Owner::IF_CHANGED},     {MINUTES_LEFT, Owner::SESSION},
      {CARRIED_80, Owner::IF_CHANGED},
  };
  return fields;
}

const WrittenFields& users_sys_fields() {
  using namespace users_sys;
  static const WrittenFields fields = {
      {WRITTEN_FLAG, Owner::SESSION},       {TIME_STAMP, Owner::SESSION},
      {PROTOCOL, Owner::IF_CHANGED},        {SECURITY_LEVEL, Owner::IF_CHANGED},
      {PAGE_LENGTH, Owner::IF_CHANGED},     {UPLOADS, Owner::IF_CHANGED},
      {DOWNLOADS, Owner::IF_CHANGED},       {TODAY_DOWNLOAD_BYTES, Owner::IF_CHANGED},
      {MINUTES_USED_TODAY, Owner::SESSION}, {DOWNLOAD_BYTES, Owner::IF_CHANGED},
      {UPLOAD_BYTES, Owner::IF_CHANGED},
  };
  return fields;
}

bool same_field(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, ByteField f) {
  return std::equal(a.begin() + static_cast<long>(f.offset),
                    a.begin() + static_cast<long>(f.offset + f.width),
                    b.begin() + static_cast<long>(f.offset));
}

// One record to write back: the image as read at start-up, the image the write-back would
// make of the values as read (so that re-padding a field is no change of the session's),
// and the session's image.
struct RecordWrite {
  std::vector<uint8_t> read;
  std::vector<uint8_t> unchanged;
  std::vector<uint8_t> ours;
  const WrittenFields* fields;

  // The record to write over `current`, what the file holds now: the bytes the write-back
  // does not name stay as they are now; a named field takes the session's value when the
  // session changed it (or owns it), and otherwise keeps a value the BBS gave it meanwhile.
  std::vector<uint8_t> merged_with(const std::vector<uint8_t>& current) const {
    std::vector<uint8_t> out = current;
    for (const WrittenField& w : *fields) {
      const bool session_changed =
          w.owner == Owner::SESSION || !same_field(ours, unchanged, w.field);
      const bool file_changed = !same_field(current, read, w.field);
      if (session_changed || !file_changed)
        std::copy_n(ours.begin() + static_cast<long>(w.field.offset), w.field.width,
                    out.begin() + static_cast<long>(w.field.offset));
    }
    return out;
  }
};

// The image that `make` builds from the values as read; when those do not make a record
// (a level that does not fit its byte), the bytes as read stand in for it.
template <class Make>
std::vector<uint8_t> unchanged_image(const std::vector<uint8_t>& read, Make make) {
  try {
    return make();
  } catch (const DoorError&) {
    return read;
  }
}

}  // namespace

std::string pcboard_sys_path_beside_users_sys(const std::string& users_sys_path) {
  return users_sys_path.substr(0, users_sys_path.size() >= 9 ? users_sys_path.size() - 9 : 0) +
         "PCBOARD.SYS";
}

void find_pcboard_dat(CallerRecord& caller) {
  const char* env = std::getenv("PCBDAT");
  caller.pcboard_dat_path = env != nullptr ? env : "";
  if (caller.pcboard_dat_path.empty()) {
    if (caller.drop_kind == USERS_SYS) {
      const std::string& p = caller.drop_file_path;
      caller.pcboard_dat_path = p.substr(0, p.size() >= 9 ? p.size() - 9 : 0) + "PCBOARD.DAT";
    } else {
      std::string p = trim(caller.drop_file_path);
      caller.pcboard_dat_path = p.substr(0, p.size() >= 3 ? p.size() - 3 : 0) + "DAT";
    }
  }
  std::vector<std::string> lines =
      read_text_lines(openable(caller.pcboard_dat_path), PCBOARD_DAT_CALLER_LOG_LINE);
  if (lines.size() < PCBOARD_DAT_CALLER_LOG_LINE)
    throw DoorError(ERR_INPUT_PAST_END, caller.pcboard_dat_path + " has " +
                                            std::to_string(lines.size()) + " lines, not 30");
  caller.users_file_path = lines[PCBOARD_DAT_USERS_LINE - 1];
  caller.caller_log_path = lines[PCBOARD_DAT_CALLER_LOG_LINE - 1];
}

void read_pcboard_sys(CallerRecord& caller) {
  caller.drop_kind = PCBOARD_SYS;
  at_step(PCBOARD_SYS_LOCATION, [&] {
    std::vector<uint8_t> sys = open_drop_file(caller.drop_file_path, PCBOARD_SYS_LOCATION)
                                   .read_record(PCB_SYS_RECORD_SIZE, 1);
    take_call_state(caller, sys, caller.drop_file_path);
    take_pcboard_sys_own_fields(caller, sys);
    caller.pcb_sys_image = std::move(sys);

    find_pcboard_dat(caller);
    std::vector<uint8_t> user = read_users_file_record(caller);
    take_users_file_fields(caller, user);
    caller.pcb_user_image = std::move(user);
  });
}

void read_users_sys(CallerRecord& caller) {
  caller.drop_kind = USERS_SYS;
  at_step(USERS_SYS_LOCATION, [&] {
    const std::string sys_path = pcboard_sys_path_beside_users_sys(caller.drop_file_path);
    OpenedFile sys_file = open_to_read(sys_path);
    if (sys_file.size() < static_cast<int64_t>(PCB_SYS_RECORD_SIZE)) {
      throw ShortPcboardSys(sys_path);
    }
    std::vector<uint8_t> sys = sys_file.read_record(PCB_SYS_RECORD_SIZE, 1);
    take_call_state(caller, sys, sys_path);
    caller.pcb_sys_image = std::move(sys);

    find_pcboard_dat(caller);
    std::vector<uint8_t> user = read_users_file_record(caller);
    take_user_dates(caller, ByteReader(user));
    caller.pcb_user_image = std::move(user);

    std::vector<uint8_t> dsys = read_record(caller.drop_file_path, USERS_SYS_RECORD_SIZE, 1);
    take_users_sys_fields(caller, dsys);
    caller.users_sys_image = std::move(dsys);
  });
}

void write_pcboard(const CallerRecord& caller, const LocalTime& now) {
  const bool users_sys_kind = caller.drop_kind == USERS_SYS;
  at_step(users_sys_kind ? USERS_SYS_LOCATION : PCBOARD_SYS_LOCATION, [&] {
    require_image(caller.pcb_user_image, PCB_USER_RECORD_SIZE, "users-file");
    require_image(caller.pcb_sys_image, PCB_SYS_RECORD_SIZE, "PCBOARD.SYS");
    if (users_sys_kind) require_image(caller.users_sys_image, USERS_SYS_RECORD_SIZE, "USERS.SYS");

    // Every image is built, and every value checked, before the first byte is written: a
    // value that does not fit leaves all the BBS's files as they were.
    const CallerRecord before = as_read(caller);
    const RecordWrite user{
        caller.pcb_user_image,
        unchanged_image(caller.pcb_user_image, [&] { return users_file_image(before); }),
        users_file_image(caller), &users_file_fields()};
    const RecordWrite sys{
        caller.pcb_sys_image,
        unchanged_image(caller.pcb_sys_image,
                        [&] { return pcboard_sys_image(before, users_sys_kind); }),
        pcboard_sys_image(caller, users_sys_kind), &pcboard_sys_fields()};
    RecordWrite dsys{{}, {}, {}, &users_sys_fields()};
    if (users_sys_kind)
      dsys = RecordWrite{
          caller.users_sys_image,
          unchanged_image(caller.users_sys_image, [&] { return users_sys_image(before, now); }),
          users_sys_image(caller, now), &users_sys_fields()};

    // Each record is read again under a lock on its bytes and merged, so that a change the
    // BBS or another node made during the session is kept.
    auto write = [](const std::string& path, size_t size, int64_t number, const RecordWrite& w) {
      update_record(path, size, number,
                    [&](const std::vector<uint8_t>& current) { return w.merged_with(current); });
    };
    write(openable(caller.users_file_path), PCB_USER_RECORD_SIZE, caller.user_record, user);
    const std::string sys_path = users_sys_kind
                                     ? pcboard_sys_path_beside_users_sys(caller.drop_file_path)
                                     : caller.drop_file_path;
    write(sys_path, PCB_SYS_RECORD_SIZE, 1, sys);
    if (users_sys_kind) write(caller.drop_file_path, USERS_SYS_RECORD_SIZE, 1, dsys);
  });
}

}  // namespace tallix

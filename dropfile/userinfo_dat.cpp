// USERINFO.DAT: 19 lines read over a DOOR.SYS of the same directory (start-up reads that
// first). Its values replace the DOOR.SYS ones and are written back into the DOOR.SYS;
// the file itself is never rewritten.
#include "dropfile/getsys.h"
#include "dropfile/linefiles.h"
#include "platform/errors.h"
#include "platform/text.h"

namespace tallix {

namespace {

constexpr int16_t USERINFO_LOCATION = 75;
constexpr int USERINFO_LINES = 19;

using R = CallerRecord;

// Line 6: the first five characters are the logon time. An empty line keeps the DOOR.SYS
// logon time (itself the current time when DOOR.SYS had none), so that a blank here does
// not wipe the time written back to DOOR.SYS line 44.
void read_logon(CallerRecord& c, const LineIn& in) {
  std::string hhmm = trim(left(in.text, 5));
  if (hhmm.empty()) return;
  c.logon_time = hhmm;
  c.logon_minute = minute_of_hhmm(hhmm);
}

// Every row is when_present: a USERINFO.DAT that ends early leaves the DOOR.SYS values
// of its missing lines in place instead of blanking them in the DOOR.SYS write-back.
const LineTable& userinfo_table() {
  static const LineTable table = {
      {1, when_present(read_only(text(&R::full_name)))},
      {2, when_present(read_only(text(&R::connect_speed)))},
      // Replaces the kept DOOR.SYS line 39.
      {4, when_present({[](R& c, const LineIn& in) { c.kept_lines[39] = in.text; }, {}})},
      {5, when_present(
              {[](R& c, const LineIn& in) { c.error_correcting = in.text == "Y" ? 1 : 0; }, {}})},
      {6, when_present({read_logon, {}})},
      {8, when_present(read_only(number(&R::start_minutes_left)))},
      {15, when_present(read_only(text(&R::alias_name)))},
      {19, when_present(read_only(text(&R::last_scan_date)))},
      // Lines 3, 7, 9 to 14 and 16 to 18 are not used.
  };
  return table;
}

}  // namespace

const LineFormat& userinfo_dat_format() {
  static const LineFormat format{USERINFO_DAT,      USERINFO_LOCATION, USERINFO_LINES, true,
                                 &userinfo_table(), nullptr,           nullptr};
  return format;
}

}  // namespace tallix

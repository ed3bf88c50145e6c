/*
 * Fills in a caller's byte totals and works out the minutes since logon.
 */
#include "dropfile/caller_record.h"

namespace tallix {

void bytes_from_kilobytes(CallerRecord& c) {
  // 64 bits wide, so the int32_t counts multiply without overflow.
  constexpr int64_t KB = 1024;
  c.upload_bytes = c.upload_kbytes * KB;
  c.download_bytes = c.download_kbytes * KB;
  c.today_download_bytes = c.today_download_kbytes * KB;
  c.daily_download_bytes = c.daily_download_kbytes * KB;
}

int minutes_since_logon(int now_minute, int logon_minute) {
  constexpr int DAY = 24 * 60;
  // Logon 1430, now 10: -1420 + 1440 gives 20.
  const int since = ((now_minute - logon_minute) % DAY + DAY) % DAY;
  return since > DAY - LOGON_AHEAD_LIMIT ? 0 : since;
}

}  // namespace tallix

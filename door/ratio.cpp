// The ratio arithmetic, the expiry rule, excluded levels, the status and the day's limit.
#include <algorithm>
#include <cmath>
#include <string>

#include "door/door.h"
#include "platform/rounding.h"
#include "platform/text.h"

namespace tallix {

namespace {

// A two-digit-year date YYMMDD as YYYYMMDD, with years 80..99 in the 1900s and 00..79 in
// the 2000s, or 0 when the number is no such date. Comparing the bare six digits would
// put 991231 after 260101 and keep an expired subscription alive forever.
int64_t full_date(int64_t yymmdd) {
  if (yymmdd <= 0 || yymmdd > 999999) return 0;
  int64_t yy = yymmdd / 10000, mm = yymmdd / 100 % 100, dd = yymmdd % 100;
  if (mm < 1 || mm > 12 || dd < 1 || dd > 31) return 0;
  int64_t year = yy < 80 ? 2000 + yy : 1900 + yy;
  return year * 10000 + mm * 100 + dd;
}

}  // namespace

void prepare_evaluation(const DoorConfig& config, CallerRecord& caller, RatioEvaluation& eval,
                        const LocalTime& today) {
  eval.effective_upload_bytes =
      std::max<int64_t>(caller.upload_bytes, int64_t{config.free_byte_credits});
  eval.effective_uploads =
      caller.uploads <= config.free_file_credits ? config.free_file_credits : caller.uploads;

  // downloads x 100 in 64 bits: in 32 bits it wraps from 21,474,837 downloads on.
  if (eval.effective_uploads == 0) {
    eval.file_ratio = 0;
  } else {
    int64_t hundredths = int64_t{caller.downloads} * 100 / eval.effective_uploads;
    eval.file_ratio = static_cast<float>(static_cast<double>(hundredths) / 100.0);
  }

  // The quotient is rounded to single precision before it is cut to hundredths, so that
  // 23 / 10 gives 2.29 as it always has.
  if (eval.effective_upload_bytes == 0) {
    eval.byte_ratio = 0;
  } else {
    float quotient = static_cast<float>(static_cast<double>(caller.download_bytes) /
                                        static_cast<double>(eval.effective_upload_bytes));
    double cut = whole_below(static_cast<double>(quotient) * 100.0) / 100.0;
    eval.byte_ratio = static_cast<float>(cut);
  }

  // Only USERS.SYS carries an expired level. The other kinds read it as 0 and some carry
  // dates in other forms, so applying the rule to them would drop callers to level 0.
  if (caller.drop_kind == USERS_SYS) {
    int64_t expires = full_date(parse_int32(caller.expiration_date));
    int64_t now = int64_t{today.year} * 10000 + today.month * 100 + today.day;
    if (expires != 0 && expires < now) caller.security_level = caller.expired_security_level;
  }
}

bool is_excluded_level(const DoorConfig& config, const CallerRecord& caller) {
  std::string probe = "/" + std::to_string(caller.security_level);
  return config.excluded_levels.find(probe) != std::string::npos;
}

void decide_status(const RequirementRecord& req, RatioEvaluation& eval, DoorConfig& config) {
  // A requirement below 1 is shown and logged as exempt, so it is treated as one here too;
  // a negative requirement would otherwise mark every caller as over it.
  eval.status = 0;
  if (req.required_file_ratio > 0) {
    if (static_cast<double>(eval.file_ratio) >= static_cast<double>(req.required_file_ratio))
      eval.status += 4;
    if (eval.effective_uploads == 0) {
      eval.status = 7;
      return;
    }
  }
  if (req.required_byte_ratio <= 0) {
    config.strict_mode = false;
    return;
  }
  if (static_cast<double>(eval.byte_ratio) >= static_cast<double>(req.required_byte_ratio))
    eval.status += 2;
  if (eval.effective_upload_bytes == 0) eval.status = 7;
}

bool compute_download_limit(const RequirementRecord& req, RatioEvaluation& eval,
                            const DoorConfig& config, CallerRecord& caller) {
  if (eval.status != 0) caller.today_download_bytes = caller.daily_download_bytes;
  if (!config.strict_mode || caller.today_download_bytes == caller.daily_download_bytes)
    return false;

  // The byte figures are 64-bit (kilobyte totals x 1024 reach 2^41); the product is
  // formed in 128 bits and held within 0..daily limit, so it never wraps.
  __int128 allowance =
      static_cast<__int128>(req.required_byte_ratio) * eval.effective_upload_bytes -
      caller.download_bytes;
  if (allowance > caller.daily_download_bytes) allowance = caller.daily_download_bytes;
  if (allowance < 0) allowance = 0;
  eval.download_allowance = static_cast<int64_t>(allowance);
  eval.allowance_computed = true;
  caller.today_download_bytes = caller.daily_download_bytes - eval.download_allowance;
  return true;
}

void apply_download_limit(Output& s, DoorScreen& scr, const RequirementRecord& req,
                          RatioEvaluation& eval, const DoorConfig& config, CallerRecord& caller) {
  if (compute_download_limit(req, eval, config, caller) && !config.discrete_mode)
    show_allowance_line(s, scr, eval);
}

}  // namespace tallix

/*
 * Checks how a caller's transfer counts become ratios, a status and a download limit for the day.
 * The first tests call prepare_evaluation and is_excluded_level directly, while the later ones go
 * through evaluate, which builds a caller and a requirement and runs three steps in a fixed order.
 * Each step works on what the one before left: prepare_evaluation fills in the ratios,
 * decide_status turns them into a status and may switch strict mode off in the config, and
 * compute_download_limit then settles today's bytes and the allowance. The caller and the config
 * are changed in place, so the tests read their results from there as well as from the evaluation.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "door/door.h"

namespace tallix {
namespace {

// The rows fill this by position: uploads, downloads, upload bytes, download bytes. The four share
// one type, so swapped values would still compile.
struct Transfers {
  int32_t uploads = 0, downloads = 0;
  int32_t upload_bytes = 0, download_bytes = 0;
};

CallerRecord caller_with(const Transfers& t) {
  CallerRecord c;
  c.uploads = t.uploads;
  c.downloads = t.downloads;
  c.upload_bytes = t.upload_bytes;
  c.download_bytes = t.download_bytes;
  // The same level as the requirement that evaluate builds.
  c.security_level = 20;
  return c;
}

// A fixed date keeps the results independent of the day on which the tests run.
const LocalTime TODAY{2026, 3, 14};

// Free credits are a floor for the uploads, not an addition: 2 uploads with 5 credits count as 5,
// so 12 downloads give 2.4, while 8 uploads stay 8. Ratios are cut to hundredths, not rounded. The
// counts 23 for 10 give 2.3 for files but 2.29 for bytes, so the two ratios cannot share one
// calculation without changing a result. Zero effective uploads give ratio 0 instead of a division
// by zero.
TEST(PrepareEvaluation, RatiosFromEffectiveCounts) {
  struct Row {
    const char* name;
    Transfers t;
    int32_t free_files, free_bytes;
    int32_t effective_uploads, effective_upload_bytes;
    float file_ratio, byte_ratio;
  };
  const Row rows[] = {
      {"10 for 2 is 5", {2, 10, 0, 0}, 0, 0, 2, 0, 5.0f, 0.0f},
      {"9 for 2 is 4.5", {2, 9, 0, 0}, 0, 0, 2, 0, 4.5f, 0.0f},
      {"3 for 2 is 1.5", {2, 3, 0, 0}, 0, 0, 2, 0, 1.5f, 0.0f},
      {"7 for 3 is cut to 2.33", {3, 7, 0, 0}, 0, 0, 3, 0, 2.33f, 0.0f},
      {"1 for 2 is .5", {2, 1, 0, 0}, 0, 0, 2, 0, 0.5f, 0.0f},
      {"free credits raise 2 uploads to 5", {2, 12, 0, 0}, 5, 0, 5, 0, 2.4f, 0.0f},
      {"uploads equal to the credits", {5, 10, 0, 0}, 5, 0, 5, 0, 2.0f, 0.0f},
      {"uploads above the credits", {8, 16, 0, 0}, 5, 0, 8, 0, 2.0f, 0.0f},
      {"no uploads, no credits: ratio 0", {0, 12, 0, 0}, 0, 0, 0, 0, 0.0f, 0.0f},
      {"23 for 10: files 2.3, bytes 2.29", {10, 23, 10, 23}, 0, 0, 10, 10, 2.3f, 2.29f},
      // Single precision first: 1/25 and 3/100 drop one hundredth where a double would not.
      {"bytes 1 for 25 is .03", {0, 0, 25, 1}, 0, 0, 0, 25, 0.0f, 0.03f},
      {"bytes 3 for 100 is .02", {0, 0, 100, 3}, 0, 0, 0, 100, 0.0f, 0.02f},
      {"bytes 2500 for 1000", {0, 0, 1000, 2500}, 0, 0, 0, 1000, 0.0f, 2.5f},
      {"byte credits raise the bytes", {0, 0, 100, 3000}, 0, 1000, 0, 1000, 0.0f, 3.0f},
      {"bytes equal to the credits", {0, 0, 1000, 2900}, 0, 1000, 0, 1000, 0.0f, 2.9f},
      {"no upload bytes: byte ratio 0", {0, 0, 0, 5000}, 0, 0, 0, 0, 0.0f, 0.0f},
      // downloads x 100 passes 32 bits; the ratio must not wrap negative.
      {"huge download count",
       {1, INT32_MAX, 0, 0},
       0,
       0,
       1,
       0,
       static_cast<float>(2147483647.0),
       0.0f},
      {"huge byte counts",
       {0, 0, 1, INT32_MAX},
       0,
       0,
       0,
       1,
       0.0f,
       static_cast<float>(2147483648.0)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DoorConfig config;
    config.free_file_credits = row.free_files;
    config.free_byte_credits = row.free_bytes;
    CallerRecord caller = caller_with(row.t);
    RatioEvaluation eval;
    prepare_evaluation(config, caller, eval, TODAY);
    EXPECT_EQ(eval.effective_uploads, row.effective_uploads);
    EXPECT_EQ(eval.effective_upload_bytes, row.effective_upload_bytes);
    // Compared exactly, not within a tolerance, because a difference of one hundredth is what
    // several rows are about.
    EXPECT_EQ(eval.file_ratio, row.file_ratio);
    EXPECT_EQ(eval.byte_ratio, row.byte_ratio);
    // The caller's own counts go back to the BBS untouched.
    EXPECT_EQ(caller.uploads, row.t.uploads);
    EXPECT_EQ(caller.upload_bytes, row.t.upload_bytes);
    EXPECT_GE(eval.file_ratio, 0.0f);
  }
}

// An expired caller is moved to the expired level in the caller record itself. The two-digit year
// has to be placed in a century: 99 is 1999 when seen from 2000, and 01 is 2001 when seen from
// 1999, so comparing the digits alone would get both wrong. The expiry day itself still counts as
// valid. Text that is empty, zero or not a date leaves the level alone, and so do the two rows
// with other drop-file kinds, even with a date long past.
TEST(PrepareEvaluation, ExpiryRule) {
  struct Row {
    const char* name;
    int16_t kind;
    std::string expiration;
    LocalTime today;
    int32_t expected_level;
  };
  // Level 50, expired level 10.
  const Row rows[] = {
      {"last day of 1999, run on 1 Jan 2000", USERS_SYS, "991231", {2000, 1, 1}, 10},
      {"last day of 2025, run on 1 Jan 2026", USERS_SYS, "251231", {2026, 1, 1}, 10},
      {"expires today: not yet", USERS_SYS, "260101", {2026, 1, 1}, 50},
      {"expires later this year", USERS_SYS, "261231", {2026, 1, 1}, 50},
      {"1999 date seen in 1999", USERS_SYS, "991231", {1999, 12, 30}, 50},
      {"2001 date seen in 1999", USERS_SYS, "010101", {1999, 12, 30}, 50},
      {"1994 date long past", USERS_SYS, "940315", {2026, 3, 14}, 10},
      {"zero date never expires", USERS_SYS, "000000", {2026, 1, 1}, 50},
      {"empty date never expires", USERS_SYS, "", {2026, 1, 1}, 50},
      {"not a date never expires", USERS_SYS, "999999", {2026, 1, 1}, 50},
      {"PCBOARD.SYS has no expired level", PCBOARD_SYS, "940315", {2026, 1, 1}, 50},
      {"DOOR.SYS has no expired level", DOOR_SYS, "01/01/90", {2026, 1, 1}, 50},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CallerRecord caller;
    caller.drop_kind = row.kind;
    caller.security_level = 50;
    caller.expired_security_level = 10;
    caller.expiration_date = row.expiration;
    DoorConfig config;
    RatioEvaluation eval;
    prepare_evaluation(config, caller, eval, row.today);
    EXPECT_EQ(caller.security_level, row.expected_level);
  }
}

// The rows fit a search for a slash followed by the level, with nothing required behind it. Level
// 1 therefore matches "/10/20" through "/1", and level 20 matches "/10/200" through "/20". Level 5
// does not match "/-5/7", because the minus stands between the slash and the 5. Replacing this
// with a comparison of whole entries would change who is excluded.
TEST(IsExcludedLevel, ProbeAnywhereInTheList) {
  struct Row {
    std::string list;
    int32_t level;
    bool excluded;
  };
  const Row rows[] = {
      {"/10/20", 10, true}, {"/10/20", 20, true}, {"/10/20", 1, true},    {"/10/20", 2, true},
      {"/10/20", 0, false}, {"/10/20", 3, false}, {"/10/20", 100, false}, {"/10/20", 30, false},
      {"/NONE", 0, false},  {"/NONE", 10, false}, {"/", 0, false},        {"/", 5, false},
      {"/-5/7", -5, true},  {"/-5/7", 5, false},  {"/10/200", 200, true}, {"/10/200", 20, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.list + " level " + std::to_string(row.level));
    DoorConfig config;
    config.excluded_levels = row.list;
    CallerRecord caller;
    caller.security_level = row.level;
    EXPECT_EQ(is_excluded_level(config, caller), row.excluded);
  }
}

// The evaluation as the main flow runs it: prepare, decide, download limit.
struct Outcome {
  RatioEvaluation eval;
  CallerRecord caller;
  DoorConfig config;
  // The return value of compute_download_limit, kept apart from the evaluation so that a test can
  // hold it against eval.allowance_computed.
  bool computed = false;
};

// The requirement and the strict switch come first, and the trailing defaults leave a caller with
// a daily limit of 0, nothing downloaded today and no free credits. The whole outcome is returned
// because the steps write to the config and the caller too.
Outcome evaluate(const Transfers& t, int32_t req_file, int32_t req_byte, bool strict,
                 int32_t daily = 0, int32_t today = 0, int32_t free_files = 0,
                 int32_t free_bytes = 0) {
  Outcome o;
  o.config.strict_mode = strict;
  o.config.free_file_credits = free_files;
  o.config.free_byte_credits = free_bytes;
  o.caller = caller_with(t);
  // Set after caller_with, which returns a new record and would otherwise overwrite both daily
  // figures.
  o.caller.daily_download_bytes = daily;
  o.caller.today_download_bytes = today;
  RequirementRecord req;
  req.level = 20;
  req.required_file_ratio = req_file;
  req.required_byte_ratio = req_byte;
  prepare_evaluation(o.config, o.caller, o.eval, TODAY);
  // Must follow prepare_evaluation, whose ratios it compares, and must come before the limit,
  // which depends on the status and on the strict switch as this call leaves it.
  decide_status(req, o.eval, o.config);
  o.computed = compute_download_limit(req, o.eval, o.config, o.caller);
  return o;
}

// A ratio equal to the requirement already counts as exceeded: 10 downloads for 2 uploads is 5 and
// gives status 4 against a requirement of 5, while 9 for 2 is 4.5 and gives 0. Files add 4 and
// bytes add 2, so both together give 6. A requirement with nothing uploaded on its side gives 7
// whatever was downloaded, but only if that side has a requirement.
TEST(DecideStatus, StatusValues) {
  struct Row {
    const char* name;
    Transfers t;
    int32_t req_file, req_byte;
    bool strict;
    int16_t status;
    bool strict_after;
  };
  const Row rows[] = {
      {"file ratio at the requirement counts as exceeded", {2, 10, 0, 0}, 5, 0, false, 4, false},
      {"file ratio below the requirement", {2, 9, 0, 0}, 5, 0, false, 0, false},
      {"no requirement at all", {0, 100, 0, 100}, 0, 0, true, 0, false},
      {"byte requirement 0 switches strict off", {2, 2, 10, 10}, 5, 0, true, 0, false},
      {"byte ratio at the requirement", {2, 2, 1000, 3000}, 5, 3, true, 2, true},
      {"byte ratio just below", {2, 2, 1000, 2900}, 5, 3, true, 0, true},
      {"both exceeded", {2, 10, 1000, 3000}, 5, 3, false, 6, false},
      {"no uploads: 7 and the byte part skipped", {0, 3, 0, 0}, 5, 0, true, 7, true},
      {"no uploads but within: still 7", {0, 0, 1000, 0}, 5, 3, true, 7, true},
      {"no upload bytes with a byte requirement", {2, 1, 0, 50}, 5, 3, true, 7, true},
      {"no upload bytes, file exceeded too", {2, 10, 0, 50}, 5, 3, false, 7, false},
      {"no uploads, no file requirement", {0, 3, 1000, 100}, 0, 3, false, 0, false},
      // A negative requirement is shown as exempt; it must not mark every caller as over.
      {"negative requirements are exempt", {2, 1, 1000, 10}, -1, -1, true, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Outcome o = evaluate(row.t, row.req_file, row.req_byte, row.strict);
    EXPECT_EQ(o.eval.status, row.status);
    // A byte requirement of 0 or less turns strict mode off, except when the file part has already
    // ended in status 7: that row also has a byte requirement of 0, yet strict stays on.
    EXPECT_EQ(o.config.strict_mode, row.strict_after);
  }
}

// The allowance is the byte requirement times the upload bytes, less the bytes downloaded: 3 x
// 1,000 - 2,500 = 500. It reaches the BBS through today's bytes, which are set to the daily limit
// less the allowance, here 4,000 - 500 = 3,500. A status other than 0 sets today's bytes to the
// daily limit, so nothing is left for the day, and that happens with strict mode off as well. With
// status 0 and strict off, today's bytes stay as they came.
TEST(DownloadLimit, TodaysBytesAndAllowance) {
  struct Row {
    const char* name;
    Transfers t;
    int32_t req_file, req_byte;
    bool strict;
    int32_t daily, today;
    int16_t status;
    int32_t today_after;
    bool computed;
    int32_t allowance;
  };
  const Row rows[] = {
      {"strict allowance 500", {1, 1, 1000, 2500}, 5, 3, true, 4000, 0, 0, 3500, true, 500},
      {"strict allowance 100", {1, 1, 1000, 2900}, 5, 3, true, 4000, 0, 0, 3900, true, 100},
      {"at the byte ratio: no more today",
       {1, 1, 1000, 3000},
       5,
       3,
       true,
       4000,
       0,
       2,
       4000,
       false,
       0},
      {"allowance above the daily limit is held to it",
       {1, 1, 100000, 0},
       5,
       3,
       true,
       4000,
       10,
       0,
       0,
       true,
       4000},
      {"daily limit 0", {1, 1, 1000, 100}, 5, 3, true, 0, 100, 0, 0, true, 0},
      {"already at the limit", {1, 1, 1000, 100}, 5, 3, true, 4000, 4000, 0, 4000, false, 0},
      {"strict off keeps today's bytes",
       {1, 1, 1000, 100},
       5,
       3,
       false,
       4000,
       700,
       0,
       700,
       false,
       0},
      {"file ratio exceeded closes the day",
       {1, 9, 1000, 100},
       5,
       3,
       false,
       4000,
       700,
       4,
       4000,
       false,
       0},
      {"no uploads closes the day", {0, 9, 0, 0}, 5, 3, true, 4000, 700, 7, 4000, false, 0},
      {"byte requirement 0: no allowance",
       {1, 1, 1000, 100},
       5,
       0,
       true,
       4000,
       700,
       0,
       700,
       false,
       0},
      // 3 x 2,000,000,000 passes 32 bits; the allowance must be the daily limit, not wrap.
      {"huge upload bytes", {1, 1, 2000000000, 0}, 5, 3, true, 5000, 1, 0, 0, true, 5000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Outcome o = evaluate(row.t, row.req_file, row.req_byte, row.strict, row.daily, row.today);
    EXPECT_EQ(o.eval.status, row.status);
    EXPECT_EQ(o.caller.today_download_bytes, row.today_after);
    EXPECT_EQ(o.computed, row.computed);
    // The flag in the evaluation and the return value must agree, since an allowance of 0 alone
    // does not tell "worked out as 0" from "not worked out": the row with daily limit 0 is
    // computed, the one already at its limit is not.
    EXPECT_EQ(o.eval.allowance_computed, row.computed);
    EXPECT_EQ(o.eval.download_allowance, row.allowance);
  }
}

TEST(DownloadLimit, FreeByteCreditsCountInTheAllowance) {
  // 0 bytes uploaded, 1,000 free: 3 x 1,000 - 2,500 = 500.
  Outcome o = evaluate({1, 1, 0, 2500}, 5, 3, true, 4000, 0, 0, 1000);
  // Without the credits, zero upload bytes against a byte requirement would give status 7, so the
  // credits have to be applied before the status is decided.
  EXPECT_EQ(o.eval.status, 0);
  EXPECT_EQ(o.eval.download_allowance, 500);
  EXPECT_EQ(o.caller.today_download_bytes, 3500);
  // The credits count in the calculation only and are not written into the caller's record.
  EXPECT_EQ(o.caller.upload_bytes, 0);
}

}  // namespace
}  // namespace tallix

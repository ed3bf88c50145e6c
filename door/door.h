// The ratio door's own logic: evaluation, requirements, the screen, the log.
#pragma once
#include <cstdint>
#include <string>

#include "config/settings.h"
#include "dropfile/caller_record.h"
#include "vestry/session.h"

namespace tallix {

struct RequirementRecord {
  int32_t level = 0;
  int32_t required_file_ratio = 0;
  int32_t required_byte_ratio = 0;
  std::string description;
};

struct RatioEvaluation {
  int32_t effective_uploads = 0;
  int64_t effective_upload_bytes = 0;  // 64 bits, as the caller record's byte figures
  float file_ratio = 0;
  float byte_ratio = 0;
  int16_t status = 0;
  int64_t download_allowance = 0;
  bool allowance_computed = false;
};

// The door's current text colour: yellow after the screen is cleared, then the colour of the
// last line printed (the pause prompt uses it).
struct DoorScreen {
  int16_t colour = 14;
};

// The door's own lines of the settings file start-up read from `path`, in a session whose
// drop file is of `kind`; a failure names the file and comes in the door's step 0.
DoorConfig read_own_settings(const SettingsFile& settings, const std::string& path,
                             DropFileKind kind);

// Ratio evaluation. `today` is the clock's date, for the expiry rule.
void prepare_evaluation(const DoorConfig& config, CallerRecord& caller, RatioEvaluation& eval,
                        const LocalTime& today);
bool is_excluded_level(const DoorConfig& config, const CallerRecord& caller);
void decide_status(const RequirementRecord& req, RatioEvaluation& eval, DoorConfig& config);
// Sets today_download_bytes; computes the allowance in strict mode and shows its line
// (unless discrete mode is on). `caller` is normally s.caller.
void apply_download_limit(Output& s, DoorScreen& scr, const RequirementRecord& req,
                          RatioEvaluation& eval, const DoorConfig& config, CallerRecord& caller);
// The arithmetic of apply_download_limit without output: true when an allowance was computed.
bool compute_download_limit(const RequirementRecord& req, RatioEvaluation& eval,
                            const DoorConfig& config, CallerRecord& caller);

// TALLIX.REQ in the current directory (resolved through the path resolver).
RequirementRecord find_requirements(int32_t security_level, const std::string& path = "TALLIX.REQ");

// The statistics screen and the verdict lines, or the one-line verdict (discrete mode and
// status 0), which names the BBS.
void show_result(Output& s, DoorScreen& scr, const DoorConfig& config, const CallerRecord& caller,
                 const RequirementRecord& req, const RatioEvaluation& eval,
                 const std::string& bbs_name);
// "You may download ... bytes today", centred, in yellow.
void show_allowance_line(Output& s, DoorScreen& scr, const RatioEvaluation& eval);
// The prompt in the current colour, then one key or 20 seconds. Nothing in discrete mode
// with status 0.
void pause_for_key(Session& s, DoorScreen& scr, const DoorConfig& config,
                   const RatioEvaluation& eval);
// 1,234,567 (a negative value keeps its sign in front of the grouped digits: -1,234).
std::string format_thousands(int64_t value);
// At most seven significant digits, no trailing zeros, no 0 before the point: 2.33, 10, .5.
std::string format_ratio(float value);

// The activity log. status_text is "Status=..." plus, while strict mode is on, the
// allowance part "  BYTES:" + the grouped allowance.
std::string status_text(const DoorConfig& config, const RequirementRecord& req,
                        const RatioEvaluation& eval);
void write_activity_log(const DoorConfig& config, const CallerRecord& caller,
                        const RequirementRecord& req, const RatioEvaluation& eval,
                        const LocalTime& now);
// The 64-byte caller-log record for an entry text ("      TALLIX " + text, CR LF).
std::string caller_log_record(const std::string& entry);
// The text-log line with its CR LF.
std::string text_log_line(const CallerRecord& caller, const RequirementRecord& req,
                          const std::string& entry, const LocalTime& now);

}  // namespace tallix

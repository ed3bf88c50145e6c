// The ratio door's own logic: evaluation, requirements, the screen, the log.
#pragma once
#include <cstdint>
#include <string>

#include "config/settings.h"
#include "dropfile/caller_record.h"
#include "screen/session.h"

namespace tallix {

struct RequirementRecord {
  int32_t level = 0;
  int32_t required_file_ratio = 0;
  int32_t required_byte_ratio = 0;
  std::string description;
};

struct RatioEvaluation {
  int32_t effective_uploads = 0;
  int32_t effective_upload_bytes = 0;
  float file_ratio = 0;
  float byte_ratio = 0;
  int16_t status = 0;
  int32_t download_allowance = 0;
  bool allowance_computed = false;
};

// Ratio evaluation
void prepare_evaluation(const DoorConfig& config, CallerRecord& caller, RatioEvaluation& eval,
                        const LocalTime& today);
bool is_excluded_level(const DoorConfig& config, const CallerRecord& caller);
void decide_status(const RequirementRecord& req, RatioEvaluation& eval, DoorConfig& config);
// Sets today_download_bytes; computes the allowance in strict mode and shows its line.
void apply_download_limit(Session& s, const RequirementRecord& req, RatioEvaluation& eval,
                          const DoorConfig& config, CallerRecord& caller);

// TALLIX.REQ in the current directory (resolved through the path resolver).
RequirementRecord find_requirements(int32_t security_level, const std::string& path = "TALLIX.REQ");

// The statistics screen, verdict lines; the door's current colour lives in `colour`.
struct DoorScreen {
  int16_t colour = 14;
};
void show_result(Session& s, DoorScreen& scr, const DoorConfig& config, const CallerRecord& caller,
                 const RequirementRecord& req, const RatioEvaluation& eval);
void pause_for_key(Session& s, DoorScreen& scr, const DoorConfig& config, const RatioEvaluation& eval);
std::string format_thousands(int32_t value);
std::string format_ratio(float value);

// The activity log
std::string status_text(const DoorConfig& config, const RequirementRecord& req,
                        const RatioEvaluation& eval);
void write_activity_log(const DoorConfig& config, const CallerRecord& caller,
                        const RequirementRecord& req, const RatioEvaluation& eval,
                        const LocalTime& now);

// The main flow of the door, from start-up to the end (does not return normally:
// ends by ProgramExit or DoorError).
void run_door(Session& s);

}  // namespace tallix

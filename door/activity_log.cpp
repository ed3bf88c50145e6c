// The record of a run: a line in a text log, or a 64-byte entry in the node's caller log.
#include <cstdio>
#include <string>
#include <vector>

#include "door/door.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/text.h"

namespace tallix {

namespace {

constexpr size_t CALLER_LOG_RECORD = 64;
constexpr size_t CALLER_LOG_TEXT = 62;

std::string ratio_part(float ratio) { return "[" + format_ratio(ratio) + ":1]"; }

std::string two_digits(int v) { return zero_padded(((v % 100) + 100) % 100, 2); }

// A log is read by people, often with `tail` on a terminal: a control byte in a caller's
// name (a CR or LF starting a forged line, ESC or CSI 0x9B beginning a terminal command,
// the DOS end-of-file ^Z) must not reach it as such. Each becomes a '?', which keeps one
// character per byte of the name and shows the reader that something was there.
void make_log_safe(std::string& text) {
  for (char& c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || b == 0x9B) c = '?';
  }
}

}  // namespace

std::string status_text(const DoorConfig& config, const RequirementRecord& req,
                        const RatioEvaluation& eval) {
  std::string text = "Status=";
  switch (eval.status) {
    case 0:
      text += req.required_file_ratio > 0 ? " FILE:OK" : " FILE:Exempt";
      text += req.required_byte_ratio > 0 ? " / BYTE:OK" : " /  BYTE:Exempt";
      break;
    case 2:
      text += " FILE:OK / BYTE: " + ratio_part(eval.byte_ratio);
      break;
    case 4:
      text += " FILE: " + ratio_part(eval.file_ratio) + " / BYTE:OK";
      break;
    case 6:
      text += " FILE: " + ratio_part(eval.file_ratio) + " / BYTE:Exceeds " +
              ratio_part(eval.byte_ratio);
      break;
    case 7:
      text += " Has not uploaded - may not download";
      break;
    default:
      break;
  }
  if (config.strict_mode) text += "  BYTES:" + format_thousands(eval.download_allowance);
  return text;
}

std::string caller_log_record(const std::string& entry) {
  std::string record = "      TALLIX " + entry;
  make_log_safe(record);
  record.resize(CALLER_LOG_TEXT, ' ');
  record += "\r\n";
  return record;
}

std::string text_log_line(const CallerRecord& caller, const RequirementRecord& req,
                          const std::string& entry, const LocalTime& now) {
  const std::string rest = " (" + std::to_string(req.level) + "/" + std::to_string(caller.node) +
                           ") " + two_digits(now.month) + "-" + two_digits(now.day) + "-" +
                           two_digits(now.year) + ": " + entry;
  // Made in one piece of its final size: a caller's name may be long.
  std::string line;
  line.reserve(caller.full_name.size() + rest.size() + 2);
  line += caller.full_name;
  line += rest;
  make_log_safe(line);
  line += "\r\n";
  return line;
}

void write_activity_log(const DoorConfig& config, const CallerRecord& caller,
                        const RequirementRecord& req, const RatioEvaluation& eval,
                        const LocalTime& now) {
  const std::string entry = status_text(config, req, eval);
  if (config.log_file_name == "CALLER") {
    // Each node has its own caller log; an incomplete last record is written over.
    const std::string name = caller.caller_log_path + std::to_string(caller.node);
    const std::string record = caller_log_record(entry);
    write_record_at_end(name, CALLER_LOG_RECORD,
                        std::vector<uint8_t>(record.begin(), record.end()));
    return;
  }
  if (config.log_file_name.empty())
    throw DoorError(ERR_BAD_FILE_NAME, "line 6 of the settings file names no log");
  append_line(config.log_file_name, text_log_line(caller, req, entry, now));
}

}  // namespace tallix

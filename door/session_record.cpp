/*
 * Turns a caller's record and the session's figures into one flat JSON object, put together as
 * text, and appends it to a file. Small helpers encode the values first, and the record builder
 * then joins them in a fixed order. The requirement, the judged figures and the ratios go in only
 * for a session that was evaluated and not excluded.
 */
#include "door/session_record.h"

#include <cmath>
#include <cstdio>

#include "platform/files.h"
#include "term/charset.h"

namespace tallix {

namespace {

// The name as the PC character set shows it, in UTF-8; control bytes (and the PC's
// CSI, 0x9B) as '?' so that the record never carries a terminal command.
std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and fall under the 0x20 test.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || b == 0x9B) {
      out += '?';
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x80) {
      out += c;
    } else {
      out += utf8_of(cp437_to_unicode(b));
    }
  }
  return out + "\"";
}

std::string json_number(double v) {
  // JSON has no form for infinity or NaN.
  if (!std::isfinite(v)) return "null";
  char buf[32];
  // Four significant digits: a float 2.29 prints as 2.29, and 12345.6 as 1.235e+04, which is still
  // a JSON number.
  std::snprintf(buf, sizeof buf, "%.4g", v);
  return buf;
}

std::string iso_time(const LocalTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buf;
}

const char* verdict_word(const SessionFigures& f) {
  // Both tests come before the status, whose initial 0 would otherwise read as "ok" for a caller
  // never judged.
  if (f.excluded) return "excluded";
  if (!f.evaluated) return "none";
  // decide_status adds 4 for files and 2 for bytes, so 6 means both; 7 replaces the sum.
  switch (f.eval.status) {
    case 0:
      return "ok";
    case 2:
      return "byte_ratio";
    case 4:
      return "file_ratio";
    case 6:
      return "both_ratios";
    case 7:
      return "no_upload";
    default:
      return "other";
  }
}

const char* end_word(SessionEnd end) {
  switch (end) {
    case SessionEnd::Normal:
      return "normal";
    case SessionEnd::HangUp:
      return "hangup";
    case SessionEnd::TimedOut:
      return "timeout";
    case SessionEnd::SysopDrop:
      return "sysop";
    case SessionEnd::Error:
      return "error";
  }
  return "normal";
}

}  // namespace

std::string session_record_line(const CallerRecord& caller, const SessionFigures& figures,
                                SessionEnd end, const LocalTime& now) {
  const RatioEvaluation& e = figures.eval;
  const bool judged = figures.evaluated && !figures.excluded;
  std::string out = "{\"time\":\"" + iso_time(now) + "\"";
  // Puts a comma before each field, so "time" must already be in `out`. The value goes in as it
  // stands: strings must come quoted and escaped.
  auto field = [&out](const char* name, const std::string& value) {
    out += ",\"";
    out += name;
    out += "\":" + value;
  };
  auto integer = [](int64_t v) { return std::to_string(v); };
  field("node", integer(caller.node));
  field("name", json_string(caller.full_name));
  field("level", integer(caller.security_level));
  if (judged) {
    field("req_level", integer(figures.req.level));
    field("req_file_ratio", integer(figures.req.required_file_ratio));
    field("req_byte_ratio", integer(figures.req.required_byte_ratio));
  }
  field("files_up", integer(caller.uploads));
  field("files_down", integer(caller.downloads));
  field("bytes_up", integer(caller.upload_bytes));
  field("bytes_down", integer(caller.download_bytes));
  field("kbytes_up", integer(caller.upload_kbytes));
  field("kbytes_down", integer(caller.download_kbytes));
  if (judged) {
    // With no uploads and 5 free file credits, files_up is 0 and files_up_judged is 5.
    field("files_up_judged", integer(e.effective_uploads));
    field("bytes_up_judged", integer(e.effective_upload_bytes));
    field("file_ratio", json_number(e.file_ratio));
    field("byte_ratio", json_number(e.byte_ratio));
  }
  field("verdict", std::string("\"") + verdict_word(figures) + "\"");
  field("over_ratio", judged && e.status != 0 ? "true" : "false");
  // Tells an allowance of 0 bytes from none computed, where the field is absent.
  if (judged && e.allowance_computed) field("allowance", integer(e.download_allowance));
  field("ended", std::string("\"") + end_word(end) + "\"");
  return out + "}\n";
}

void append_session_record(const std::string& path, const CallerRecord& caller,
                           const SessionFigures& figures, SessionEnd end, const LocalTime& now) {
  if (path.empty()) return;
  append_line(path, session_record_line(caller, figures, end, now));
}

}  // namespace tallix

/*
 * Turns lines of JSON text into SessionRow values, and dates into day numbers and back.
 * RecordReader::next pulls lines from the stream until parse_session_line accepts one; that hands
 * the line to Json, whose position moves forward through the text while field stores the values it
 * recognises. The parser uses the calendar functions to refuse impossible dates, and the
 * statistics and charts use them to count in whole days.
 */
#include "standings/records.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tallix::standings {

namespace {

// A small reader of the flat JSON objects the door writes. Values it does not need
// (nested objects, arrays) are stepped over, so that a newer door's fields do not make
// a record unreadable.
class Json {
 public:
  // Keeps a reference, so the string must outlive the reader.
  explicit Json(const std::string& s) : s_(s) {}

  bool object(SessionRow& row) {
    bool has_time = false, has_name = false;
    space();
    if (!take('{')) return false;
    space();
    if (take('}')) return false;
    for (;;) {
      std::string key;
      space();
      if (!string(key)) return false;
      space();
      if (!take(':')) return false;
      space();
      if (!field(key, row, has_time, has_name)) return false;
      space();
      // Another key must follow a comma, so {"a":1,} is refused.
      if (take(',')) continue;
      if (!take('}')) return false;
      space();
      // Nothing but blanks may follow the brace, so two objects on one line are refused. The row
      // may be partly filled when false is returned.
      return pos_ == s_.size() && has_time && has_name;
    }
  }

 private:
  // The first character of the value picks the branch, and a success leaves the position just past
  // the value, even for unknown keys. A known key with a value of another type is ignored:
  // "level":"5" leaves level at 0, and "name":null leaves has_name false, which rejects the
  // record.
  bool field(const std::string& key, SessionRow& row, bool& has_time, bool& has_name) {
    if (peek() == '"') {
      std::string v;
      if (!string(v)) return false;
      if (key == "time") {
        // What follows the seconds is dropped. The date is checked against the calendar, the
        // digits of the clock part are not. gather and caller_history rely on this check and do
        // not test the day again.
        if (v.size() < 19 || v[4] != '-' || v[7] != '-' || v[10] != 'T') return false;
        int64_t n = 0;
        if (!day_number(v.substr(0, 10), n)) return false;
        row.time = v.substr(0, 19);
        row.day = v.substr(0, 10);
        has_time = true;
      } else if (key == "name") {
        row.name = v;
        has_name = true;
      } else if (key == "verdict") {
        row.verdict = v;
      } else if (key == "ended") {
        row.ended = v;
      }
      return true;
    }
    if (peek() == 't' || peek() == 'f' || peek() == 'n') {
      std::string word;
      while (pos_ < s_.size() && s_[pos_] >= 'a' && s_[pos_] <= 'z') word += s_[pos_++];
      if (word != "true" && word != "false" && word != "null") return false;
      if (key == "over_ratio") row.over_ratio = word == "true";
      return true;
    }
    if (peek() == '{' || peek() == '[') return skip_nested();
    double v = 0;
    if (!number(v)) return false;
    auto whole = [v] { return static_cast<int64_t>(std::llround(v)); };
    // A numeric file or byte ratio is what marks the session as judged; without one it is left out
    // of the over-ratio counts and the caller's history.
    if (key == "node")
      row.node = static_cast<int>(whole());
    else if (key == "level")
      row.level = static_cast<int>(whole());
    else if (key == "files_up")
      row.files_up = whole();
    else if (key == "files_down")
      row.files_down = whole();
    else if (key == "bytes_up")
      row.bytes_up = whole();
    else if (key == "bytes_down")
      row.bytes_down = whole();
    else if (key == "file_ratio")
      row.file_ratio = v, row.judged = true;
    else if (key == "byte_ratio")
      row.byte_ratio = v, row.judged = true;
    else if (key == "req_file_ratio")
      row.req_file_ratio = static_cast<int>(whole());
    else if (key == "req_byte_ratio")
      row.req_byte_ratio = static_cast<int>(whole());
    return true;
  }

  // The '\0' at the end matches none of the characters the parser looks for, so running out of
  // text fails like a wrong character.
  char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
  bool take(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  void space() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r')) ++pos_;
  }

  // Appends to out up to the closing quote and steps past it; text that ends first gives false.
  // Bytes of 0x80 and above pass through unchecked here.
  bool string(std::string& out) {
    if (!take('"')) return false;
    while (pos_ < s_.size()) {
      const char c = s_[pos_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= s_.size()) return false;
      const char e = s_[pos_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'n':
        case 't':
        case 'r':
        case 'b':
        case 'f':
          out += '?';  // a control character is shown as '?', never passed on
          break;
        case 'u': {
          if (pos_ + 4 > s_.size()) return false;
          const std::string hex = s_.substr(pos_, 4);
          char* end = nullptr;
          const long cp = std::strtol(hex.c_str(), &end, 16);
          // strtol stops at the first character that is no hex digit: for 12G4 that is after two,
          // so the escape is refused.
          if (end != hex.c_str() + 4) return false;
          pos_ += 4;
          // Surrogates are replaced one by one, so an escaped pair comes out as two question
          // marks.
          append_utf8(cp < 0x20 || (cp >= 0xD800 && cp <= 0xDFFF) ? '?' : cp, out);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  // Four hex digits reach 0xFFFF at most, so three bytes suffice. E9 becomes C3 A9.
  static void append_utf8(long cp, std::string& out) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  bool number(double& v) {
    const char* start = s_.c_str() + pos_;
    char* end = nullptr;
    v = std::strtod(start, &end);
    // Refuses text with no number in it, and values such as 1e999 that overflow to infinity.
    if (end == start || !std::isfinite(v)) return false;
    pos_ += static_cast<size_t>(end - start);
    return true;
  }

  bool skip_nested() {
    int depth = 0;
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      // Strings are read whole so that a bracket inside one does not change the depth.
      if (c == '"') {
        std::string ignored;
        if (!string(ignored)) return false;
        continue;
      }
      ++pos_;
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') {
        if (--depth == 0) return true;
      }
    }
    return false;
  }

  const std::string& s_;
  size_t pos_ = 0;
};

}  // namespace

bool parse_session_line(const std::string& line, SessionRow& row) {
  // The callers reuse one row, so a field missing from this line must not keep the value of the
  // last.
  row = SessionRow{};
  return Json(line).object(row);
}

bool RecordReader::next(SessionRow& row) {
  while (std::getline(in_, line_)) {
    // A last line without its line end is one a door is still writing, or one a crash
    // cut short: it is not read.
    if (in_.eof()) {
      ++skipped_;
      return false;
    }
    // Blank lines are not counted as skipped; a line holding just a carriage return is not empty,
    // and is counted.
    if (line_.empty()) continue;
    if (parse_session_line(line_, row)) {
      ++records_;
      return true;
    }
    ++skipped_;
  }
  return false;
}

// Days from the civil calendar (proleptic Gregorian), after H. Hinnant's algorithm.
bool day_number(const std::string& day, int64_t& out) {
  int y = 0, m = 0, d = 0;
  char extra = 0;
  // The %c must find nothing: a fourth item means characters were left over. On failure out is
  // untouched.
  if (day.size() != 10 || std::sscanf(day.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &extra) != 3)
    return false;
  static constexpr int month_days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1900 || y > 9999 || m < 1 || m > 12 || d < 1 || d > month_days[m - 1]) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (m == 2 && d == 29 && !leap) return false;
  // Years are counted from March so that the leap day comes last. For 1970-01-01, y becomes 1969,
  // era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  const int64_t era = y / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  out = era * 146097 + doe - 719468;
  return true;
}

std::string day_of_number(int64_t z) {
  z += 719468;
  // Division rounds toward zero, so a negative z is moved down first to land in the era below.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Undoes day_number step by step: day 0 gives doe 135080, yoe 369, doy 306 and mp 10, which is
  // January 1. The year then goes from 1969 to 1970, because January belongs to the March-based
  // year before.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp + (mp < 10 ? 3 : -9);
  y += m <= 2;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", static_cast<int>(y), static_cast<int>(m),
                static_cast<int>(d));
  return buf;
}

}  // namespace tallix::standings

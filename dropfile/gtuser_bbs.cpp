// GTUSER.BBS: one line of blank-separated words. Read only; the port and node come from
// the settings file (start-up hands them in before this reader runs).
//
//   A John Smith Anytown 2400,9600 ANSI 03/15/94 60 90 12:30
//   | first last  (unused) speed    gfx  last call A  B  logon HH:MM (the last 5 chars)
//   security letter
#include <algorithm>
#include <array>

#include "dropfile/getsys.h"
#include "dropfile/linefiles.h"
#include "platform/errors.h"
#include "platform/text.h"

namespace tallix {

namespace {

constexpr int16_t GTUSER_LOCATION = 45;

// The security level of the line's first character.
int32_t security_of(char c) {
  auto u = static_cast<unsigned char>(c);
  if (c >= '0' && c <= '9') return 110 - u;  // 62 down to 53
  if (c >= 'A' && c <= 'Z') return 117 - u;  // 52 down to 27
  if (c >= 'a' && c <= 'z') return 123 - u;  // 26 down to 1
  return 63;
}

// Position (from 1) of the first blank at or after `from`, 0 when there is none.
size_t blank_from(const std::string& s, size_t from) {
  if (from < 1 || from > s.size()) return 0;
  size_t p = s.find(' ', from - 1);
  return p == std::string::npos ? 0 : p + 1;
}

// The text from position a up to b - 1, trimmed.
std::string between(const std::string& s, size_t a, size_t b) { return trim(mid(s, a, b - a)); }

// The whole parse: the format has one line and no rows.
void parse_record_line(CallerRecord& caller, const DropLines& in) {
  const std::vector<std::string>& lines = in.lines;
  const LocalTime& now = in.now;
  if (lines.empty() || lines[0].empty())
    throw DoorError(ERR_INPUT_PAST_END, "GTUSER.BBS has no record line");
  const std::string& l = lines[0];

  caller.security_level = security_of(l[0]);

  // Word boundaries p1..p9; a second blank right after p6 is passed over.
  std::array<size_t, 10> p{};
  for (size_t i = 1; i <= 9; ++i) {
    size_t from = i == 1 ? 1 : i == 7 ? p[6] + 2 : p[i - 1] + 1;
    p[i] = blank_from(l, from);
    if (p[i] == 0)
      throw DoorError(ERR_SUBSCRIPT, "GTUSER.BBS line has fewer words than its layout");
  }

  caller.first_name = between(l, p[1], p[2]);
  caller.last_name = between(l, p[2], p[3]);
  if (caller.last_name == ";") caller.last_name = " ";
  caller.full_name = caller.first_name + " " + caller.last_name;

  std::string speed = between(l, p[4], p[5]);
  size_t comma = speed.find(',');
  if (comma != std::string::npos) {
    caller.port_speed = trim_left(speed.substr(0, comma));
    caller.connect_speed = trim_right(speed.substr(comma + 1));
  } else {
    caller.connect_speed = speed;
  }
  if (speed.find("LOCAL") != std::string::npos) caller.connect_speed = "LOCAL";

  if (between(l, p[5], p[6]) == "ANSI") caller.color_graphics = -1;
  caller.last_call_date = between(l, p[6], p[7]);

  int32_t a = parse_int32(between(l, p[7], p[8]));
  int32_t b = parse_int32(between(l, p[8], p[9]));
  caller.logon_time = right(l, 5);
  caller.logon_minute = minute_of_hhmm(caller.logon_time);

  // Minutes since logon: a logon a little ahead of the door's clock is one just made,
  // one further ahead is yesterday's (minutes_since_logon).
  const int32_t since_logon = minutes_since_logon(minute_of_day(now), caller.logon_minute);
  int64_t left_now = static_cast<int64_t>(std::min(a, b)) - since_logon;
  caller.start_minutes_left = static_cast<int16_t>(std::clamp<int64_t>(left_now, -32768, 32767));

  caller.screen_display = -1;
}

}  // namespace

void take_gtuser_port_and_node(CallerRecord& caller, const std::optional<std::string>& port_line,
                               const std::optional<std::string>& node_line) {
  if (port_line) {
    caller.com_port_name = *port_line;
    caller.com_port = parse_int16(*port_line);
  }
  if (node_line) caller.node = parse_int16(*node_line);
  if (caller.com_port <= 0) caller.com_port = 1;
  if (caller.node <= 0) caller.node = 1;
}

const LineFormat& gtuser_bbs_format() {
  static const LineFormat format{GTUSER_BBS, GTUSER_LOCATION,  1, true, nullptr,
                                 nullptr,    parse_record_line};
  return format;
}

}  // namespace tallix

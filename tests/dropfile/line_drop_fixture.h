// What the line drop-file tests share: a temporary node directory, the time of the reading
// (1994-03-15 13:45:10), fixture files from tests/data, and the record as named fields.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dropfile/caller_record.h"
#include "dropfile/getsys.h"
#include "dropfile/linefiles.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/local_time.h"
#include "platform/text.h"
#include "tests/support/tempdir.h"

namespace tallix {

// Each format's reader on the file the record names, as the tests call it.
template <const LineFormat& (*format)()>
void read_format(CallerRecord& caller, const LocalTime& now) {
  read_line_format(format(), caller.drop_file_path, caller, now);
}
inline constexpr auto read_door_sys = read_format<door_sys_format>;
inline constexpr auto read_userinfo_dat = read_format<userinfo_dat_format>;
inline constexpr auto read_callinfo_bbs = read_format<callinfo_bbs_format>;
inline constexpr auto read_chain_txt = read_format<chain_txt_format>;
inline constexpr auto read_dorinfo_def = read_format<dorinfo_def_format>;
inline constexpr auto read_sfdoors_dat = read_format<sfdoors_dat_format>;
inline constexpr auto read_tribbs_sys = read_format<tribbs_sys_format>;
inline constexpr auto read_gtuser_bbs = read_format<gtuser_bbs_format>;

}  // namespace tallix

namespace tallix::test {

// The text lines of a file written with CR LF; fails the test on a line without its CR.
inline std::vector<std::string> crlf_lines(const std::string& content) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t lf = content.find('\n', pos);
    if (lf == std::string::npos) {
      ADD_FAILURE() << "last line has no line end: " << content.substr(pos);
      lines.push_back(content.substr(pos));
      break;
    }
    if (lf == pos || content[lf - 1] != '\r')
      ADD_FAILURE() << "line " << lines.size() + 1 << " ends in LF alone";
    size_t end = lf > pos && content[lf - 1] == '\r' ? lf - 1 : lf;
    lines.push_back(content.substr(pos, end - pos));
    pos = lf + 1;
  }
  return lines;
}

inline std::string join_crlf(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

// Every field a reader may fill, as text, by its name.
inline std::map<std::string, std::string> record_fields(const CallerRecord& c) {
  auto n = [](auto v) { return std::to_string(v); };
  return {
      {"full_name", c.full_name},
      {"first_name", c.first_name},
      {"last_name", c.last_name},
      {"alias_name", c.alias_name},
      {"password", c.password},
      {"user_record", n(c.user_record)},
      {"city", c.city},
      {"home_phone", c.home_phone},
      {"data_phone", c.data_phone},
      {"birth_date", c.birth_date},
      {"comment", c.comment},
      {"system_name", c.system_name},
      {"sysop_full_name", c.sysop_full_name},
      {"security_level", n(c.security_level)},
      {"expiration_date", c.expiration_date},
      {"start_minutes_left", n(c.start_minutes_left)},
      {"minutes_used", n(c.minutes_used)},
      {"logon_time", c.logon_time},
      {"logon_minute", n(c.logon_minute)},
      {"last_call_date", c.last_call_date},
      {"last_scan_date", c.last_scan_date},
      {"times_on", n(c.times_on)},
      {"uploads", n(c.uploads)},
      {"downloads", n(c.downloads)},
      {"upload_kbytes", n(c.upload_kbytes)},
      {"download_kbytes", n(c.download_kbytes)},
      {"today_download_kbytes", n(c.today_download_kbytes)},
      {"daily_download_kbytes", n(c.daily_download_kbytes)},
      {"today_downloads", n(c.today_downloads)},
      {"connect_speed", c.connect_speed},
      {"port_speed", c.port_speed},
      {"com_port", n(c.com_port)},
      {"com_port_name", c.com_port_name},
      {"node", n(c.node)},
      {"page_length", n(c.page_length)},
      {"error_correcting", n(c.error_correcting)},
      {"color_graphics", n(c.color_graphics)},
      {"graphics_mode", c.graphics_mode},
      {"ansi_detected", n(c.ansi_detected)},
      {"screen_display", n(c.screen_display)},
      {"printer_on", n(c.printer_on)},
      {"page_bell", n(c.page_bell)},
      {"caller_alarm", n(c.caller_alarm)},
      {"expert_mode", c.expert_mode},
      {"protocol", c.protocol},
      {"drop_kind", n(c.drop_kind)},
  };
}

using Fields = std::vector<std::pair<std::string, std::string>>;

// Each named field has the expected text.
inline void expect_fields(const CallerRecord& c, const Fields& expected) {
  auto actual = record_fields(c);
  for (const auto& [name, want] : expected) {
    auto it = actual.find(name);
    if (it == actual.end()) {
      ADD_FAILURE() << "no field " << name;
      continue;
    }
    EXPECT_EQ(it->second, want) << "field " << name;
  }
}

// One change to a fixture's lines: line number (from 1) and its new text.
using LineEdits = std::vector<std::pair<int, std::string>>;

class LineDropTest : public ::testing::Test {
 protected:
  static constexpr LocalTime kNow{1994, 3, 15, 13, 45, 10};

  TempDir dir;
  LocalTime now = kNow;  // the time the readers and writers are handed
  CallerRecord caller;

  void TearDown() override { inject_write_failure(0); }

  // The lines of tests/data/<topic>/<name>.
  static std::vector<std::string> fixture_lines(const std::string& topic, const std::string& name) {
    return read_text_lines(std::string(TALLIX_SOURCE_DIR) + "/tests/data/" + topic + "/" + name);
  }

  // Writes lines (CR LF) as `name` in the node directory and points the record at it
  // (upper-cased, as start-up hands the path over).
  std::string place(const std::string& name, const std::vector<std::string>& lines) {
    return place_bytes(name, join_crlf(lines));
  }
  std::string place_bytes(const std::string& name, const std::string& bytes) {
    std::string path = dir.write(name, bytes);
    caller.drop_file_path = dir.path() + "/" + to_upper(name);
    return path;
  }

  // The fixture with `edits` applied (lines added as needed), placed as `name`.
  std::vector<std::string> place_edited(const std::string& topic, const std::string& fixture,
                                        const std::string& name, const LineEdits& edits) {
    std::vector<std::string> lines = fixture_lines(topic, fixture);
    for (const auto& [n, text] : edits) {
      if (lines.size() < static_cast<size_t>(n)) lines.resize(n);
      lines[n - 1] = text;
    }
    place(name, lines);
    return lines;
  }

  // Runs `read` and returns the DoorError it throws (fails when none).
  DoorError read_error(const std::function<void()>& read) {
    try {
      read();
    } catch (const DoorError& e) {
      return e;
    }
    ADD_FAILURE() << "no DoorError";
    return DoorError(0);
  }

  // The written file as lines, checking that each ends in CR LF.
  std::vector<std::string> written(const std::string& name) { return crlf_lines(dir.read(name)); }
};

// Expected lines of a write-back: the lines as read, with `changes` replaced.
inline std::vector<std::string> with_changes(std::vector<std::string> lines,
                                             const LineEdits& changes) {
  for (const auto& [n, text] : changes) lines.at(n - 1) = text;
  return lines;
}

// Line-by-line comparison that names the first differing line.
inline void expect_same_lines(const std::vector<std::string>& actual,
                              const std::vector<std::string>& expected) {
  EXPECT_EQ(actual.size(), expected.size()) << "line count";
  for (size_t i = 0; i < std::min(actual.size(), expected.size()); ++i)
    EXPECT_EQ(actual[i], expected[i]) << "line " << i + 1;
}

}  // namespace tallix::test

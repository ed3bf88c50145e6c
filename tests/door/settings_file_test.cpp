// TALLIX.CFG read once and shared: the frame, the door and TLXCFG see the same lines of the
// same file, whatever its line ends, a Ctrl-Z in it, or how early it ends.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/editor.h"
#include "config/settings.h"
#include "door/door.h"
#include "dropfile/getsys.h"
#include "platform/errors.h"
#include "tests/support/tempdir.h"
#include "vestry/frame.h"

namespace tallix {
namespace {

using test::TempDir;

// Every line different, so that a line read from the wrong place shows.
const std::vector<std::string> SAMPLE = {"C:\\PCB\\PCBOARD.SYS",
                                         "Hot Spot BBS",
                                         "John",
                                         "Smith",
                                         "reserved",
                                         "TALLIX.LOG",
                                         "5",
                                         "1000",
                                         "10/20",
                                         "STRICT",
                                         "YES"};

std::string joined(size_t count, const char* line_end, bool last_end = true) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    text += SAMPLE[i];
    if (i + 1 < count || last_end) text += line_end;
  }
  return text;
}

template <class F>
std::optional<DoorError> error_of(F&& fn) {
  try {
    fn();
  } catch (const DoorError& e) {
    return e;
  }
  return std::nullopt;
}

TEST(SettingsFile, FrameDoorAndEditorReadTheSameLines) {
  struct Row {
    std::string name;
    std::string text;
    size_t lines;  // how many of SAMPLE's lines the file holds, read by any of the three
  };
  std::vector<Row> rows = {
      {"CR LF", joined(11, "\r\n"), 11},
      {"LF alone", joined(11, "\n"), 11},
      {"no line end after the last line", joined(11, "\r\n", false), 11},
      {"CR LF and LF mixed", joined(6, "\r\n") + joined(11, "\n").substr(joined(6, "\n").size()),
       11},
      {"a Ctrl-Z after the last line, then more", joined(11, "\r\n") + "\x1a" + "junk\r\n", 11},
      {"a Ctrl-Z for an end after line 8", joined(8, "\r\n") + "\x1a" + joined(11, "\r\n"), 8},
      {"a Ctrl-Z inside line 10", joined(9, "\r\n") + "STR\x1a" + "ICT\r\nYES\r\n", 10},
  };
  for (size_t n = 0; n < 11; ++n)
    rows.push_back({"ends after line " + std::to_string(n), joined(n, "\r\n"), n});

  TempDir dir;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path = dir.write("TALLIX.CFG", r.text);
    const std::vector<std::string> expected(SAMPLE.begin(),
                                            SAMPLE.begin() + static_cast<long>(r.lines));
    // The last line of a file cut inside it is only its start.
    const auto expect_line = [&](const std::string& got, size_t index) {
      if (r.name == "a Ctrl-Z inside line 10" && index == 9)
        EXPECT_EQ(got, "STR");
      else
        EXPECT_EQ(got, expected[index]) << "line " << index + 1;
    };

    // The frame: lines 1 to 4 at step 10, else 62 there, naming the file.
    SettingsFile settings;
    const std::optional<DoorError> frame = error_of([&] { settings = read_frame_settings(path); });
    if (r.lines < 4) {
      ASSERT_TRUE(frame.has_value());
      EXPECT_EQ(frame->code, ERR_INPUT_PAST_END);
      EXPECT_EQ(frame->step, 10);
      EXPECT_NE(frame->detail.find("settings file " + path), std::string::npos) << frame->detail;
      continue;
    }
    ASSERT_FALSE(frame.has_value()) << frame->detail;
    ASSERT_EQ(settings.line_count(), r.lines);
    for (size_t i = 0; i < r.lines; ++i) expect_line(settings.line(i + 1), i);

    // The door, from the same value: its seven lines after the frame's, else 62 at step 0.
    DoorConfig config;
    const std::optional<DoorError> door =
        error_of([&] { config = read_own_settings(settings, path, PCBOARD_SYS); });
    if (r.lines < 11) {
      ASSERT_TRUE(door.has_value());
      EXPECT_EQ(door->code, ERR_INPUT_PAST_END);
      EXPECT_EQ(door->step, 0);
      EXPECT_NE(door->detail.find("settings file " + path), std::string::npos) << door->detail;
    } else {
      ASSERT_FALSE(door.has_value()) << door->detail;
      EXPECT_EQ(config.log_file_name, "TALLIX.LOG");
      EXPECT_EQ(config.free_file_credits, 5);
      EXPECT_EQ(config.free_byte_credits, 1000);
      EXPECT_EQ(config.excluded_levels, "/10/20");
      EXPECT_TRUE(config.strict_mode);
      EXPECT_TRUE(config.discrete_mode);
    }
    // TLXCFG's check before a save says so exactly when the door fails.
    bool warns_62 = false;
    for (const SettingsFault& f : settings_faults(settings))
      warns_62 = warns_62 || f.text.find("error 62") != std::string::npos;
    EXPECT_EQ(warns_62, r.lines < 11);

    // TLXCFG: ten lines at least, read by the same rules.
    if (r.lines < 10) {
      try {
        load_editor_settings(path);
        ADD_FAILURE() << "TLXCFG opened a file of " << r.lines << " lines";
      } catch (const SettingsFileError& e) {
        EXPECT_EQ(std::string(e.what()), path + ": Input past end of file");
      }
    } else {
      const EditorSettings edited = load_editor_settings(path);
      for (size_t i = 0; i < r.lines; ++i) expect_line(edited.lines[i], i);
      if (r.lines == 10) {
        EXPECT_EQ(edited.lines[10], "");
      }
      EXPECT_TRUE(edited.extra_lines.empty());
    }
  }
}

// A GTUSER.BBS session: the two lines after the frame's are the COM port and the node, handed
// to the reader as values, and the door's seven follow them.
TEST(SettingsFile, GtuserSessionsTakeThePortAndNodeLines) {
  struct Row {
    const char* name;
    std::vector<std::string> after_frame;  // lines 5 on
    int16_t port, node;
    std::string port_name;
    bool door_reads;
  };
  const std::vector<std::string> door(SAMPLE.begin() + 4, SAMPLE.end());
  auto then_door = [&](std::vector<std::string> lines) {
    lines.insert(lines.end(), door.begin(), door.end());
    return lines;
  };
  const Row rows[] = {
      {"port and node", then_door({"2", "7"}), 2, 7, "2", true},
      {"port as a name with blanks", then_door({" 3 ", "4"}), 3, 4, " 3 ", true},
      {"zero and negative are 1", then_door({"0", "-3"}), 1, 1, "0", true},
      {"words are 1", then_door({"COM", "x"}), 1, 1, "COM", true},
      {"only the port line", {"2"}, 2, 1, "2", false},
      {"neither line", {}, 1, 1, "", false},
  };
  TempDir dir;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::string> lines(SAMPLE.begin(), SAMPLE.begin() + 4);
    lines[0] = "C:\\GT\\GTUSER.BBS";
    lines.insert(lines.end(), r.after_frame.begin(), r.after_frame.end());
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    const std::string path = dir.write("TALLIX.CFG", text);

    const SettingsFile settings = read_frame_settings(path);
    CallerRecord caller;
    bool reader_ran = false;
    read_caller(caller, settings, GTUSER_BBS, [&](CallerRecord& c, DropFileKind kind) {
      EXPECT_EQ(kind, GTUSER_BBS);
      EXPECT_EQ(c.com_port, r.port) << "set before the reader runs";
      reader_ran = true;
    });
    EXPECT_TRUE(reader_ran);
    EXPECT_EQ(caller.com_port, r.port);
    EXPECT_EQ(caller.node, r.node);
    EXPECT_EQ(caller.com_port_name, r.port_name);

    const std::optional<DoorError> failed =
        error_of([&] { EXPECT_TRUE(read_own_settings(settings, path, GTUSER_BBS).strict_mode); });
    EXPECT_EQ(failed.has_value(), !r.door_reads);
    if (failed) {
      EXPECT_EQ(failed->code, ERR_INPUT_PAST_END);
    }
    EXPECT_EQ(settings_faults(settings).empty(), r.door_reads);
  }
}

}  // namespace
}  // namespace tallix

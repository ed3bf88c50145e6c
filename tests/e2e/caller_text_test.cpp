// Caller text that is hostile to the logs' readers or the door itself, end to end: the
// built door on the sample PCBoard node with a pseudo-terminal caller on COM1: a name in the
// drop file carrying line ends and terminal commands, and a caller flooding chat.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/data/remote/remote_node.h"
#include "tests/data/remote/sysop_console.h"

namespace tallix::test {
namespace {

using namespace remote;

constexpr size_t USERS_SYS_NAME = 40;  // 26 bytes, NUL-filled
constexpr size_t USERS_SYS_NAME_WIDTH = 26;
constexpr size_t PCB_SYS_NAME = 84;  // 25 bytes, blank-filled
constexpr size_t PCB_SYS_NAME_WIDTH = 25;

struct Drop {
  const char* file;  // the drop file named in TALLIX.CFG
  size_t offset, width;
  char fill;
};

struct Name {
  const char* what;
  std::string bytes;   // as the drop file holds it
  std::string logged;  // as the text log must show it
};

// Every byte that is not the caller's plain text, as a log line may hold it: its own CR LF
// at the end and nothing else below a blank, no DEL and no 8-bit CSI.
bool one_clean_line(const std::string& log) {
  if (log.size() < 2 || log.substr(log.size() - 2) != "\r\n") return false;
  for (size_t i = 0; i + 2 < log.size(); ++i) {
    const auto b = static_cast<unsigned char>(log[i]);
    if (b < 0x20 || b == 0x7F || b == 0x9B) return false;
  }
  return true;
}

TEST(CallerText, ANameWithControlBytesForgesNoLogLineAndReachesTheCallerUnchanged) {
  const std::vector<Drop> drops = {
      {"USERS.SYS", USERS_SYS_NAME, USERS_SYS_NAME_WIDTH, '\0'},
      {"PCBOARD.SYS", PCB_SYS_NAME, PCB_SYS_NAME_WIDTH, ' '},
  };
  const std::vector<Name> names = {
      {"a forged line", "Pat\r\nSYSOP (110/1) 12-21", "Pat??SYSOP (110/1) 12-21"},
      {"title and clipboard commands", "P\x1b]0;x\x07\x1b]52;c;eA==\x07", "P?]0;x??]52;c;eA==?"},
      {"device control, 8-bit CSI, ^Z, DEL",
       "P\x1bP+q544e\x1b\\\x9b"
       "2J\x1a\x7f",
       "P?P+q544e?\\?2J??"},
  };
  for (const Drop& drop : drops) {
    for (const Name& name : names) {
      SCOPED_TRACE(std::string(drop.file) + ": " + name.what);
      ASSERT_LE(name.bytes.size(), drop.width);
      RemoteNode node;
      ASSERT_EQ(line_of(node.dir().read("TALLIX.CFG"), 1), "USERS.SYS")
          << "the sample names USERS.SYS first";
      set_drop_file(node.path(), drop.file);
      std::string record = node.dir().read(drop.file);
      record.replace(drop.offset, drop.width,
                     name.bytes + std::string(drop.width - name.bytes.size(), drop.fill));
      node.dir().write(drop.file, record);

      PtyPair caller;
      pid_t pid = start_on(Line::COM1, node.path(), caller);
      meet_probe(caller, true);
      const std::string screen = caller.read_until(CONTINUE_PROMPT, 5000);
      ASSERT_NE(screen.find(CONTINUE_PROMPT), std::string::npos) << screen;
      // The caller's own screen shows the name as the drop file holds it.
      EXPECT_NE(screen.find("Current File Stats: " + name.bytes + "  -  Security Level: 20"),
                std::string::npos)
          << screen;
      caller.write("x");
      ChildResult r = wait_child(pid, 20000);
      ASSERT_FALSE(r.timed_out);
      ASSERT_EQ(r.exit_code, 0);

      const std::string log = node.dir().read("TALLIX.LOG");
      EXPECT_EQ(log.rfind(name.logged + " (20/1) ", 0), 0u) << log;
      EXPECT_TRUE(one_clean_line(log)) << log;
    }
  }
}

// Reads what the caller receives until its visible text contains `text`.
std::string read_until_seen(PtyPair& caller, const std::string& text, int timeout_ms = 5000) {
  std::string got;
  const int64_t deadline = steady_ms() + timeout_ms;
  while (visible_text(got).find(text) == std::string::npos && steady_ms() < deadline)
    got += caller.read_for(50);
  return got;
}

// A caller who types a chat line without a blank can only fill the row: what does not fit
// is dropped, not echoed and not kept, and the chat goes on with the next line.
TEST(CallerText, AChatLineWithoutBlanksIsHeldAtTheRowsWidth) {
  RemoteNode node;
  PtyPair caller;
  SysopConsolePty console;
  pid_t pid = start_on(Line::COM1, node.path(), caller, console.env());
  meet_probe(caller, true);
  ASSERT_NE(caller.read_until(CONTINUE_PROMPT, 5000).find(CONTINUE_PROMPT), std::string::npos);
  console.press(KEY_F10);
  ASSERT_NE(visible_text(read_until_seen(caller, "Sysop CHAT active at ")).find("CHAT active"),
            std::string::npos);

  // 3,000 characters without a blank (far more than a row), read as they come so that no
  // echo waits for the reader.
  std::string echoed;
  for (int i = 0; i < 6; ++i) {
    caller.write(std::string(500, 'x'));
    echoed += caller.read_for(10);
  }
  caller.write("\rok\r");
  // A generous wait: a slow build on a busy machine takes a while over the flood.
  echoed += read_until_seen(caller, "ok", 60000);
  const std::string shown = visible_text(echoed);
  ASSERT_NE(shown.find("ok"), std::string::npos) << "the chat went on with the next line";
  EXPECT_EQ(std::count(shown.begin(), shown.end(), 'x'), 79) << "one row from column 1";

  console.press(KEY_ESC);
  ASSERT_NE(visible_text(read_until_seen(caller, "to Continue", 20000)).find("to Continue"),
            std::string::npos);
  caller.write("\r");
  read_until_seen(caller, CONTINUE_PROMPT);
  caller.write("x");
  ChildResult r = wait_child(pid, 20000);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0);
}

}  // namespace
}  // namespace tallix::test

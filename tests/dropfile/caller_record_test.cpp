// The caller record's shared rules: recognising the drop-file kind, the kept lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dropfile/caller_record.h"

namespace tallix {
namespace {

// Most names count only at the end of the path, so "C:\DOOR.SYS\X" is no drop file, and no
// separator is needed before them, as "XPCBOARD.SYS" shows. DORINFO is looked for within the last
// 12 characters, because a node digit may follow it: "DORINFO1.DEF" is exactly 12 long. In
// "C:\DORINFO\NODE1\X.DEF" the last 12 are "\NODE1\X.DEF", so the directory name does not count.
TEST(IdentifyDropFileKind, ByTheEndOfThePath) {
  struct Row {
    const char* name;
    std::string path;
    DropFileKind expected;
  };
  const std::vector<Row> rows = {
      {"PCBOARD.SYS", "C:\\PCB\\PCBOARD.SYS", PCBOARD_SYS},
      {"USERS.SYS", "C:\\PCB\\USERS.SYS", USERS_SYS},
      {"bare USERS.SYS", "USERS.SYS", USERS_SYS},
      {"DOOR.SYS even in a PCBoard directory", "C:\\PCB\\DOOR.SYS", DOOR_SYS},
      {"CALLINFO.BBS", "D:\\WILDCAT\\CALLINFO.BBS", CALLINFO_BBS},
      {"CHAIN.TXT", "C:\\WWIV\\CHAIN.TXT", CHAIN_TXT},
      {"DORINFO1.DEF", "C:\\RBBS\\DORINFO1.DEF", DORINFO_DEF},
      {"backslash and DORINFO.DEF", "C:\\RBBS\\DORINFO.DEF", DORINFO_DEF},
      {"DORINFO within the last 12 of a short path", "DORINFO", DORINFO_DEF},
      {"DORINFO earlier than the last 12", "C:\\DORINFO\\NODE1\\X.DEF", NO_DROP_FILE},
      {"SFDOORS.DAT", "C:\\SF\\SFDOORS.DAT", SFDOORS_DAT},
      {"USERINFO.DAT although the session reads DOOR.SYS too", "C:\\BBS\\USERINFO.DAT",
       USERINFO_DAT},
      {"GTUSER.BBS", "C:\\GT\\GTUSER.BBS", GTUSER_BBS},
      {"TRIBBS.SYS", "C:\\TRI\\TRIBBS.SYS", TRIBBS_SYS},
      {"unknown name", "C:\\BBS\\EXITINFO.BBS", NO_DROP_FILE},
      {"empty path", "", NO_DROP_FILE},
      {"a known name not at the end", "C:\\DOOR.SYS\\X", NO_DROP_FILE},
      {"PCBOARD.SYS wins over the tests after it", "XPCBOARD.SYS", PCBOARD_SYS},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(identify_drop_file_kind(row.path), row.expected);
  }
}

// The index is the line's number in the drop file. Asking for a line that was not kept gives empty
// text and no error, so a short file needs no check by the caller.
TEST(CallerRecord, KeptLineIsEmptyWhenAbsent) {
  CallerRecord c;
  c.kept_lines[18] = "00:00";
  EXPECT_EQ(c.kept(18), "00:00");
  EXPECT_EQ(c.kept(19), "");
}

}  // namespace
}  // namespace tallix

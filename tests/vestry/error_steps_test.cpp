// The steps the error trap reports are the ones its table explains: each drop-file kind's
// reader and writer fail in the step that drop_file_step gives for the kind, and that step's
// meaning names the kind's file; every error reads as the manual page words it.
#include <gtest/gtest.h>

#include <string>

#include "dropfile/caller_record.h"
#include "dropfile/getsys.h"
#include "dropfile/putsys.h"
#include "platform/errors.h"
#include "tests/support/tempdir.h"
#include "vestry/vestry.h"

namespace tallix::test {
namespace {

struct KindRow {
  DropFileKind kind;
  const char* file;     // the name the kind's file has on disk
  bool writes_back;     // the kind has a write-back that can fail
  const char* missing;  // the file that a missing drop file's error names first
};

constexpr KindRow kinds[] = {
    {PCBOARD_SYS, "PCBOARD.SYS", true, "PCBOARD.SYS"},
    // USERS.SYS is read after the PCBOARD.SYS beside it.
    {USERS_SYS, "USERS.SYS", true, "PCBOARD.SYS"},
    {DOOR_SYS, "DOOR.SYS", true, "DOOR.SYS"},
    {CALLINFO_BBS, "CALLINFO.BBS", true, "CALLINFO.BBS"},
    {CHAIN_TXT, "CHAIN.TXT", false, "CHAIN.TXT"},
    {DORINFO_DEF, "DORINFO1.DEF", true, "DORINFO1.DEF"},
    {SFDOORS_DAT, "SFDOORS.DAT", true, "SFDOORS.DAT"},
    {USERINFO_DAT, "USERINFO.DAT", true, "USERINFO.DAT"},
    {GTUSER_BBS, "GTUSER.BBS", false, "GTUSER.BBS"},
    {TRIBBS_SYS, "TRIBBS.SYS", true, "TRIBBS.SYS"},
};

// The error came in the kind's step, whose meaning names the kind (DORINFOx.DEF for
// DORINFO1.DEF).
void expect_step_of(DropFileKind kind, const DoorError& e, const std::string& named) {
  EXPECT_EQ(e.step, drop_file_step(kind)) << e.what();
  EXPECT_NE(step_meaning(e.step).find(named), std::string::npos)
      << "step " << e.step << ": " << step_meaning(e.step);
}

TEST(ErrorSteps, AMissingDropFileFailsInItsKindsStepWhichNamesTheKind) {
  TempDir dir;
  for (const KindRow& row : kinds) {
    SCOPED_TRACE(row.file);
    CallerRecord caller;
    caller.drop_file_path = dir.file(row.file);
    try {
      read_drop_file(caller, row.kind, {2026, 12, 31, 1, 0, 0});
      ADD_FAILURE() << "read without a file";
    } catch (const DoorError& e) {
      EXPECT_EQ(e.code, ERR_FILE_NOT_FOUND);
      expect_step_of(row.kind, e, drop_file_kind_name(row.kind));
      EXPECT_NE(e.detail.find(row.missing), std::string::npos) << e.detail;
    }
  }
}

TEST(ErrorSteps, AFailedWriteBackFailsInItsKindsStep) {
  TempDir dir;
  for (const KindRow& row : kinds) {
    if (!row.writes_back) continue;
    SCOPED_TRACE(row.file);
    CallerRecord caller;
    caller.drop_kind = row.kind;
    caller.drop_file_path = dir.file(std::string("gone/") + row.file);
    try {
      write_drop_file(caller, {2026, 12, 31, 1, 0, 0});
      ADD_FAILURE() << "written into a missing directory";
    } catch (const DoorError& e) {
      // USERINFO.DAT's changes go into the DOOR.SYS beside it.
      const DropFileKind written = row.kind == USERINFO_DAT ? DOOR_SYS : row.kind;
      expect_step_of(written, e, drop_file_kind_name(written));
    }
  }
}

TEST(ErrorSteps, AnErrorReadsWithItsNumberStepAndWhatWasInvolved) {
  EXPECT_EQ(error_report(53, 30, "no drop file /srv/bbs/node1/DOOR.SYS"),
            "error 53 \"File not found\" in line 30 (DOOR.SYS, reading or writing back): no drop "
            "file /srv/bbs/node1/DOOR.SYS");
  EXPECT_EQ(error_report(12, 4711, ""),
            "error 12 \"Undefined error\" in line 4711 (a step of its own)");
  EXPECT_EQ(drop_file_step(NO_DROP_FILE), 0);
}

}  // namespace
}  // namespace tallix::test

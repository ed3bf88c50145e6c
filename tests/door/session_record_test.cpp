/*
 * Checks the line of JSON that session_record_line makes from a caller, the figures of the
 * verdict, the way the session ended and a time. The helpers build a fixed caller and a judged set
 * of figures, which each test alters where it needs to. Two tests also pass the line, without its
 * newline, to standings::parse_session_line, so a change to the record's fields has to suit that
 * reader as well.
 */
#include "door/session_record.h"

#include <gtest/gtest.h>

#include "standings/records.h"

namespace tallix {
namespace {

CallerRecord caller() {
  CallerRecord c;
  c.full_name = "PAT SAMPLE";
  c.node = 3;
  c.security_level = 20;
  c.uploads = 4;
  c.downloads = 9;
  c.upload_bytes = 5 * 1048576;
  c.download_bytes = 3 * 1048576;
  c.upload_kbytes = 5120;
  c.download_kbytes = 3072;
  return c;
}

// The ratios match caller(): 9 files down to 4 up is 2.25, and 3 MiB to 5 MiB is 0.6. The status
// is free of them, so judged(4) reports the file ratio as exceeded although 2.25 is within 5.
SessionFigures judged(int16_t status) {
  SessionFigures f;
  f.evaluated = true;
  f.req = {20, 5, 10, "Regular"};
  f.eval.effective_uploads = 4;
  f.eval.effective_upload_bytes = 5 * 1048576;
  f.eval.file_ratio = 2.25F;
  f.eval.byte_ratio = 0.6F;
  f.eval.status = status;
  return f;
}

const LocalTime NOW{2026, 12, 31, 23, 59, 58};

TEST(SessionRecord, HoldsTheFiguresAsJudgedAndReadsBackWhole) {
  SessionFigures f = judged(4);
  f.eval.allowance_computed = true;
  f.eval.download_allowance = 123456;
  const std::string line = session_record_line(caller(), f, SessionEnd::HangUp, NOW);
  ASSERT_EQ(line.back(), '\n');
  // The first newline is also the last character, so a record never spans two lines.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  EXPECT_EQ(line,
            R"({"time":"2026-12-31T23:59:58","node":3,"name":"PAT SAMPLE","level":20,)"
            R"("req_level":20,"req_file_ratio":5,"req_byte_ratio":10,"files_up":4,"files_down":9,)"
            R"("bytes_up":5242880,"bytes_down":3145728,"kbytes_up":5120,"kbytes_down":3072,)"
            R"("files_up_judged":4,"bytes_up_judged":5242880,"file_ratio":2.25,"byte_ratio":0.6,)"
            R"("verdict":"file_ratio","over_ratio":true,"allowance":123456,"ended":"hangup"})"
            "\n");
  standings::SessionRow row;
  ASSERT_TRUE(standings::parse_session_line(line.substr(0, line.size() - 1), row));
  EXPECT_EQ(row.name, "PAT SAMPLE");
  EXPECT_TRUE(row.over_ratio);
  EXPECT_EQ(row.bytes_up, 5242880);
}

TEST(SessionRecord, VerdictsAndEndsInWords) {
  struct Row {
    const char* name;
    SessionFigures figures;
    SessionEnd end;
    const char* verdict;
    bool over;
    const char* ended;
  };
  SessionFigures excluded;
  excluded.excluded = true;
  // An upload still owed counts as over the ratio, while an excluded level or an early end does
  // not. For those last two the search below must find no file_ratio key, and its text matches the
  // end of req_file_ratio too.
  const Row rows[] = {
      {"within both", judged(0), SessionEnd::Normal, "ok", false, "normal"},
      {"byte ratio", judged(2), SessionEnd::TimedOut, "byte_ratio", true, "timeout"},
      {"both ratios", judged(6), SessionEnd::SysopDrop, "both_ratios", true, "sysop"},
      {"no upload", judged(7), SessionEnd::Normal, "no_upload", true, "normal"},
      {"an excluded level", excluded, SessionEnd::Normal, "excluded", false, "normal"},
      {"ended before the verdict", SessionFigures{}, SessionEnd::Error, "none", false, "error"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string line = session_record_line(caller(), r.figures, r.end, NOW);
    EXPECT_NE(line.find(std::string("\"verdict\":\"") + r.verdict + "\""), std::string::npos)
        << line;
    EXPECT_NE(line.find(std::string("\"over_ratio\":") + (r.over ? "true" : "false")),
              std::string::npos);
    EXPECT_NE(line.find(std::string("\"ended\":\"") + r.ended + "\""), std::string::npos);
    // Figures that were never judged are not written as if they were.
    EXPECT_EQ(line.find("file_ratio\":") != std::string::npos,
              r.figures.evaluated && !r.figures.excluded);
  }
}

TEST(SessionRecord, TheNameIsShownAsThePcSetShowsItAndCarriesNoCommand) {
  // The name below is joined from two literals because the 2 of 2J would otherwise be read as
  // another hex digit of the \x9B escape.
  CallerRecord c = caller();
  // Quotes and backslashes, a CP437 letter and box line, a terminal title command, CSI.
  c.full_name = std::string("\"Q\" \\ \x8FSA \xC4 \x1b]0;owned\x07 \x9B") + "2J";
  const std::string line = session_record_line(c, judged(0), SessionEnd::Normal, NOW);
  EXPECT_NE(line.find(R"("name":"\"Q\" \\ ÅSA ─ ?]0;owned? ?2J")"), std::string::npos) << line;
  standings::SessionRow row;
  ASSERT_TRUE(standings::parse_session_line(line.substr(0, line.size() - 1), row));
  // Reading back undoes the JSON escapes only; a control byte replaced by a question mark stays
  // replaced.
  EXPECT_EQ(row.name, "\"Q\" \\ ÅSA ─ ?]0;owned? ?2J");
}

}  // namespace
}  // namespace tallix

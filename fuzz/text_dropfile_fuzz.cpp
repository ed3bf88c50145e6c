// The line drop-file formats (DOOR.SYS, USERINFO.DAT, CALLINFO.BBS, CHAIN.TXT, DORINFO1.DEF,
// SFDOORS.DAT, TRIBBS.SYS, GTUSER.BBS): the first byte picks the format, the rest is the
// file's content, handed to the parse. A record that parses is written back and its file
// parsed again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dropfile/caller_record.h"
#include "dropfile/getsys.h"
#include "dropfile/linefiles.h"
#include "dropfile/putsys.h"
#include "fuzz/fuzz_support.h"
#include "platform/errors.h"
#include "platform/local_time.h"

namespace {

using namespace tallix;

struct Format {
  const LineFormat& (*format)();
  const char* name;
};

constexpr Format kFormats[] = {
    {door_sys_format, "DOOR.SYS"},         {userinfo_dat_format, "USERINFO.DAT"},
    {callinfo_bbs_format, "CALLINFO.BBS"}, {chain_txt_format, "CHAIN.TXT"},
    {dorinfo_def_format, "DORINFO1.DEF"},  {sfdoors_dat_format, "SFDOORS.DAT"},
    {tribbs_sys_format, "TRIBBS.SYS"},     {gtuser_bbs_format, "GTUSER.BBS"},
};

// Parses `content` as the file of `f` into a fresh record that names that file (for the
// write-back); false when the parse refused it.
bool parse_once(const Format& f, std::string_view content, CallerRecord& caller,
                const LocalTime& now) {
  caller.drop_file_path = f.name;
  try {
    parse_line_format(f.format(), content, f.name, caller, now);
    return true;
  } catch (const DoorError&) {
  } catch (const ProgramExit&) {
  }
  return false;
}

// The number of lines of a written file; every line must end in CR LF, and no CR or LF
// may stand anywhere else.
size_t crlf_line_count(const std::string& content) {
  size_t lines = 0;
  for (size_t i = 0; i < content.size(); ++i) {
    if (content[i] == '\r') {
      tallix::fuzz::check(i + 1 < content.size() && content[i + 1] == '\n', "a CR without its LF");
      ++lines;
      ++i;
    } else {
      tallix::fuzz::check(content[i] != '\n', "an LF without its CR");
    }
  }
  tallix::fuzz::check(content.empty() || content.back() == '\n',
                      "a last line without its line end");
  return lines;
}

// Writes the record back; false when the writer refused it (a value that does not fit).
// `content` gets the file written.
bool write_back(const CallerRecord& caller, const LocalTime& now, const std::string& written,
                std::string& content) {
  try {
    if (!write_drop_file(caller, now)) return false;
    content = tallix::fuzz::read_file(written);
    return true;
  } catch (const DoorError&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tallix::fuzz::WorkDir work;
  tallix::fuzz::InputReader in(data, size);
  const Format& f = kFormats[in.byte() % (sizeof kFormats / sizeof kFormats[0])];
  const std::string content(in.rest());
  const DropFileKind kind = f.format().kind;

  const LocalTime now{1994, 3, 15, 13, 45, 10};
  CallerRecord caller;
  if (!parse_once(f, content, caller, now)) return 0;
  tallix::fuzz::check(caller.drop_kind == kind, "the parse sets the record's kind");

  // What is written back reads back, and keeps its lines: every line ends in CR LF, no
  // value splits a line, and writing the re-read record gives as many lines again (a
  // malformed value may still be reshaped by its conversion, as a short date is).
  if (kind == CHAIN_TXT || kind == GTUSER_BBS) return 0;  // these BBSes take nothing back
  const std::string written = kind == USERINFO_DAT ? "DOOR.SYS" : f.name;
  std::string first;
  if (!write_back(caller, now, written, first)) return 0;
  const size_t lines = crlf_line_count(first);
  // USERINFO.DAT itself is never written: its own content is parsed again.
  CallerRecord again;
  tallix::fuzz::check(parse_once(f, kind == USERINFO_DAT ? content : first, again, now),
                      "a written-back file reads again");
  std::string second;
  if (!write_back(again, now, written, second)) return 0;
  tallix::fuzz::check(crlf_line_count(second) == lines, "a re-read record writes as many lines");
  return 0;
}

// The line drop-file readers (DOOR.SYS, USERINFO.DAT, CALLINFO.BBS, CHAIN.TXT, DORINFO1.DEF,
// SFDOORS.DAT, TRIBBS.SYS) and GTUSER.BBS: the first byte picks the format, the rest is the
// file. A file that reads is written back and read again.
#include <cstdint>
#include <cstddef>
#include <string>

#include "dropfile/caller_record.h"
#include "dropfile/getsys.h"
#include "dropfile/putsys.h"
#include "fuzz/fuzz_support.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/errors.h"

namespace {

using namespace tallix;

struct Format {
  DropFileKind kind;
  const char* name;
};

constexpr Format kFormats[] = {
    {DOOR_SYS, "DOOR.SYS"},       {USERINFO_DAT, "USERINFO.DAT"}, {CALLINFO_BBS, "CALLINFO.BBS"},
    {CHAIN_TXT, "CHAIN.TXT"},     {DORINFO_DEF, "DORINFO1.DEF"},  {SFDOORS_DAT, "SFDOORS.DAT"},
    {TRIBBS_SYS, "TRIBBS.SYS"},   {GTUSER_BBS, "GTUSER.BBS"},
};

// Reads the file of `f` into a fresh record; false when the reader refused it.
bool read_once(const Format& f, CallerRecord& caller, FakeClock& clock) {
  HeadlessConsole console;
  DropContext ctx{clock, console};
  caller.drop_file_path = f.name;
  try {
    read_drop_file(caller, f.kind, ctx);
    return true;
  } catch (const DoorError&) {
  } catch (const ProgramExit&) {
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tallix::fuzz::WorkDir work;
  tallix::fuzz::InputReader in(data, size);
  const Format& f = kFormats[in.byte() % (sizeof kFormats / sizeof kFormats[0])];
  tallix::fuzz::write_file(f.name, in.rest());

  FakeClock clock(LocalTime{1994, 3, 15, 13, 45, 10});
  CallerRecord caller;
  if (!read_once(f, caller, clock)) return 0;
  tallix::fuzz::check(caller.drop_kind == f.kind, "the reader sets the record's kind");

  try {
    if (!write_drop_file(caller, clock)) return 0;
  } catch (const DoorError&) {
    return 0;
  }
  CallerRecord again;
  read_once(f, again, clock);
  return 0;
}

// The PCBoard readers: PCBOARD.SYS, USERS.SYS, the users file and PCBOARD.DAT, each a piece
// of the input (pieces separated by a line "--"). The first byte picks the kind. A set of
// files that reads is written back and read again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dropfile/caller_record.h"
#include "dropfile/getsys.h"
#include "dropfile/putsys.h"
#include "fuzz/fuzz_support.h"
#include "platform/errors.h"
#include "platform/local_time.h"

namespace {

using namespace tallix;

// PCBOARD.DAT from the input, except that its lines 29 and 30 (the users file and the
// caller log) always name files of the work directory: the write-back goes there.
std::string pcboard_dat(std::string_view piece) {
  std::string out;
  size_t line = 1, pos = 0;
  while (line <= 32) {
    std::string text;
    if (pos < piece.size()) {
      size_t lf = piece.find('\n', pos);
      if (lf == std::string_view::npos) lf = piece.size();
      text = std::string(piece.substr(pos, lf - pos));
      pos = lf + 1;
    } else if (line > 30) {
      break;
    }
    if (line == 29) text = "USERS";
    if (line == 30) text = "CALLER";
    out += text + "\r\n";
    ++line;
  }
  if (pos < piece.size()) out += piece.substr(pos);
  return out;
}

bool read_once(DropFileKind kind, CallerRecord& caller, const LocalTime& now) {
  caller.drop_file_path = kind == USERS_SYS ? "USERS.SYS" : "PCBOARD.SYS";
  try {
    read_drop_file(caller, kind, now);
    return true;
  } catch (const DoorError&) {
  } catch (const ShortPcboardSys&) {
  } catch (const ProgramExit&) {
  }
  return false;
}

// Writes the records back; false when the writer refused them. `files` gets the three
// record files as written.
bool write_back(const CallerRecord& caller, const LocalTime& now, std::string& files) {
  try {
    if (!write_drop_file(caller, now)) return false;
  } catch (const DoorError&) {
    return false;
  }
  files = tallix::fuzz::read_file("PCBOARD.SYS") + "\n--\n" + tallix::fuzz::read_file("USERS") +
          "\n--\n" + tallix::fuzz::read_file("USERS.SYS");
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tallix::fuzz::WorkDir work;
  tallix::fuzz::InputReader in(data, size);
  const DropFileKind kind = (in.byte() & 1) != 0 ? USERS_SYS : PCBOARD_SYS;
  tallix::fuzz::write_file("PCBOARD.SYS", in.piece());
  tallix::fuzz::write_file("USERS", in.piece());
  tallix::fuzz::write_file("USERS.SYS", in.piece());
  tallix::fuzz::write_file("PCBOARD.DAT", pcboard_dat(in.piece()));

  const LocalTime now{1994, 3, 15, 13, 45, 10};
  CallerRecord caller;
  if (!read_once(kind, caller, now)) return 0;
  tallix::fuzz::check(caller.drop_kind == kind, "the reader sets the record's kind");
  tallix::fuzz::check(caller.pcb_sys_image.size() == PCB_SYS_RECORD_SIZE &&
                          caller.pcb_user_image.size() == PCB_USER_RECORD_SIZE,
                      "a PCBoard read keeps whole record images");

  // The write-back is stable: the records written read back as the same records.
  std::string first;
  if (!write_back(caller, now, first)) return 0;
  CallerRecord again;
  if (!read_once(kind, again, now)) return 0;
  std::string second;
  if (!write_back(again, now, second)) return 0;
  tallix::fuzz::check_equal(first, second, "written-back records write back unchanged");
  return 0;
}

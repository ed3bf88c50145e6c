// Failures and program ends travel as exceptions up to one handler in main.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

namespace tallix {

// Error codes of the error trap (the door's own failures are classified into these).
enum ErrorCode : int16_t {
  ERR_ILLEGAL_FUNCTION_CALL = 5,  // a failure of no other kind
  ERR_SUBSCRIPT = 9,
  ERR_OVERFLOW = 6,
  ERR_OUT_OF_MEMORY = 7,
  ERR_DIVISION_BY_ZERO = 11,
  ERR_BAD_FILE_NUMBER = 52,
  ERR_FILE_NOT_FOUND = 53,
  ERR_DEVICE_IO = 57,
  ERR_DISK_FULL = 61,
  ERR_INPUT_PAST_END = 62,
  ERR_BAD_RECORD_NUMBER = 63,
  ERR_BAD_FILE_NAME = 64,
  ERR_DEVICE_UNAVAILABLE = 68,
  ERR_PERMISSION_DENIED = 70,
  ERR_PATH_FILE_ACCESS = 75,
  ERR_PATH_NOT_FOUND = 76,
};

// A failure handed to the error trap: its code and the step in which it arose.
// `step_set` is false until some layer tags it; the innermost tag wins.
class DoorError : public std::runtime_error {
 public:
  DoorError(int16_t code, std::string detail = {});
  DoorError(int16_t code, int16_t step, std::string detail);
  int16_t code;
  int16_t step = 0;
  bool step_set = false;
  std::string detail;  // for the developer (never shown to the caller)
};

// Thrown by the orderly ends (session end, error screens that exit with 0):
// unwinds to main, which restores the terminal and exits with 0.
struct ProgramExit {};

// Runs fn; a DoorError escaping it without a step gets `step`.
template <class F>
decltype(auto) at_step(int16_t step, F&& fn) {
  try {
    return fn();
  } catch (DoorError& e) {
    if (!e.step_set) {
      e.step = step;
      e.step_set = true;
    }
    throw;
  }
}

// Runs fn; a DoorError escaping it whose detail does not name `what` yet gets it added, so
// that the sysop learns which file a bare "read past the end of the file" was about.
template <class F>
decltype(auto) about_file(const std::string& what, F&& fn) {
  try {
    return fn();
  } catch (DoorError& e) {
    if (e.detail.find(what) == std::string::npos)
      e.detail = e.detail.empty() ? what : e.detail + " (" + what + ")";
    throw;
  }
}

// Maps an errno value to the error code of the trap. `dir_missing` tells ENOENT
// apart: a missing directory on the way is 76, a missing file 53.
int16_t error_code_from_errno(int err, bool dir_missing = false);

}  // namespace tallix

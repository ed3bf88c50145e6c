/*
 * Builds the exceptions that carry trap codes and sorts errno values into those codes.
 */
#include "platform/errors.h"

#include <cerrno>

namespace tallix {

// The base class is built first, so it reads d before the move: 53 with "x" gives "error 53: x".
DoorError::DoorError(int16_t c, std::string d)
    : std::runtime_error("error " + std::to_string(c) + (d.empty() ? "" : ": " + d)),
      code(c),
      detail(std::move(d)) {}

DoorError::DoorError(int16_t c, int16_t s, std::string d) : DoorError(c, std::move(d)) {
  // Marking the step as set, even when it is 0, keeps an enclosing at_step from replacing it.
  step = s;
  step_set = true;
}

int16_t error_code_from_errno(int err, bool dir_missing) {
  switch (err) {
    case ENOENT:
      return dir_missing ? ERR_PATH_NOT_FOUND : ERR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return ERR_PERMISSION_DENIED;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
      return ERR_BAD_FILE_NAME;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ERR_DISK_FULL;
    case EISDIR:
    case ELOOP:
      return ERR_PATH_FILE_ACCESS;
    case EBADF:
      return ERR_BAD_FILE_NUMBER;
    case ENXIO:
    case ENODEV:
      return ERR_DEVICE_UNAVAILABLE;
    case EIO:
    // Any unlisted value, 0 included, also ends as 57.
    default:
      return ERR_DEVICE_IO;
  }
}

}  // namespace tallix

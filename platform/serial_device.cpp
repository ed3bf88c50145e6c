#include "platform/serial_device.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>

namespace tallix {

namespace {

// /dev/tty (the controlling terminal), /dev/console and /dev/tty0 (the active console) name
// another terminal than their own device number says.
bool is_alias_terminal(dev_t rdev) {
  return rdev == makedev(5, 0) || rdev == makedev(5, 1) || rdev == makedev(4, 0);
}

}  // namespace

std::string com_device_path(int port) {
  const char* named = std::getenv(("TALLIX_COM" + std::to_string(port)).c_str());
  if (named != nullptr && *named != '\0') return named;
  return "/dev/ttyS" + std::to_string(port - 1);
}

std::string device_identity_of(const struct stat& st) {
  if (S_ISCHR(st.st_mode)) return "rdev:" + std::to_string(st.st_rdev);
  return "ino:" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

std::string device_identity_of_fd(int fd) {
  if (fd < 0) return "";
  unsigned int dev = 0;
  if (::isatty(fd) && ::ioctl(fd, TIOCGDEV, &dev) == 0) {
    // The kernel's encoding of a device number, taken apart into major and minor.
    const unsigned int major = (dev & 0xfff00u) >> 8;
    const unsigned int minor = (dev & 0xffu) | ((dev >> 12) & 0xfff00u);
    return "rdev:" + std::to_string(makedev(major, minor));
  }
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? device_identity_of(st) : "";
}

std::string device_identity_of_path(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "";
  if (S_ISCHR(st.st_mode) && is_alias_terminal(st.st_rdev)) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      std::string id = device_identity_of_fd(fd);
      ::close(fd);
      return id;
    }
  }
  return device_identity_of(st);
}

}  // namespace tallix

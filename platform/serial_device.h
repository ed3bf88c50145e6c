// Serial devices by port number, and how to tell whether two names are the same device.
#pragma once
#include <sys/stat.h>

#include <string>

namespace tallix {

// The device of serial port `port`: the variable TALLIX_COM<port> when it is set and not
// empty, else /dev/ttyS<port-1>.
std::string com_device_path(int port);

// A stable identity of a device or file: "rdev:<number>" for a character device, else
// "ino:<device>:<inode>".
std::string device_identity_of(const struct stat& st);

// The identity of the device behind descriptor fd ("" when it cannot be told). For a
// terminal this is the terminal itself, also when fd was opened through an alias such as
// /dev/tty.
std::string device_identity_of_fd(int fd);

// The identity of the device or file at `path` ("" when it is not there). The aliases
// /dev/tty, /dev/console and /dev/tty0 are opened to find the terminal they stand for.
std::string device_identity_of_path(const std::string& path);

}  // namespace tallix

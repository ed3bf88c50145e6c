// Messages for the sysop in the system log: the door never writes to standard error (with
// FD it is often the caller's line), so what a sysop must see also goes here, where
// journald and rsyslog both take it.
#pragma once
#include <string>
#include <string_view>

namespace tallix {

// Severities as syslog numbers them.
enum class LogSeverity : int { Error = 3, Warning = 4, Notice = 5, Info = 6 };

// The program's name and node in every message: "tallix[<pid>]: node 3: ...". Node 0 (not
// yet known) leaves the node out.
void set_system_log_identity(std::string program, int node = 0);

// Sends one message to the system log socket: TALLIX_SYSLOG_SOCKET when set (a board in a
// chroot or container with its own log socket), else /dev/log. Never blocks and never fails:
// a missing or full log loses the message, nothing else. Control bytes are sent as '?'.
void system_log(LogSeverity severity, std::string_view message);

// The datagram system_log sends, without the time stamp's dependence on the clock: for
// tests and for the dry run's report. `stamp` is "Mmm dd hh:mm:ss".
std::string system_log_datagram(LogSeverity severity, std::string_view stamp,
                                std::string_view message);

}  // namespace tallix

#include "vestry/attach.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/console_socket.h"
#include "platform/system_log.h"

namespace tallix {

namespace {

// A value on one status line: line ends would start a new key.
std::string one_line(std::string v) {
  for (char& c : v)
    if (c == '\n' || c == '\r') c = ' ';
  return v;
}

// The terminal TALLIX_CONSOLE names, as the node list shows it ("pts/4", "tty1"); "-" is
// the door's own standard input.
std::string named_console_terminal() {
  const char* named = std::getenv("TALLIX_CONSOLE");
  if (named == nullptr || *named == 0) return {};
  std::string path = named;
  if (path == "-") {
    const char* t = ::ttyname(0);
    if (t == nullptr) return {};
    path = t;
  } else {
    char real[PATH_MAX];
    if (::realpath(path.c_str(), real) != nullptr) path = real;
  }
  if (path.rfind("/dev/", 0) == 0) path = path.substr(5);
  return path;
}

// The key-help page as an attached console is shown it: without the shell's key, which
// only the node's own console may use.
void without_shell_key(const Session& s, Screen& view) {
  if (!s.key_help_shown) return;
  for (int row = Screen::ROWS - 1; row <= Screen::ROWS; ++row) {
    const size_t at = view.row_text(row).find("F5=Shell");
    if (at == std::string::npos) continue;
    for (size_t k = 0; k < 8; ++k) view.at(row, static_cast<int>(at + k) + 1).ch = ' ';
  }
}

}  // namespace

std::string node_status_text(const Session& s) {
  const CallerRecord& c = s.caller;
  const char* state = s.activity;
  if (s.chat_active == 1) state = "chat";
  std::string out;
  out += "node=" + std::to_string(c.node) + "\n";
  out += "name=" + one_line(c.full_name) + "\n";
  out += "level=" + std::to_string(c.security_level) + "\n";
  out += "minutes_left=" + std::to_string(c.minutes_left) + "\n";
  out += std::string("state=") + state + "\n";
  return out;
}

void offer_node_console(Session& s) {
  if (!s.offer_console || s.console_socket) return;
  const std::string dir = console_run_dir();
  ConsoleSocket::OfferStatus why{};
  std::unique_ptr<ConsoleSocket> sock = ConsoleSocket::offer(dir, s.caller.node, why);
  if (!sock) {
    // The session runs as ever; the sysop finds why tallix-console does not see the node.
    system_log(LogSeverity::Warning, ConsoleSocket::offer_failure_text(dir, s.caller.node, why));
    return;
  }
  sock->set_screen(&s.console->screen());
  sock->set_clock(s.clock);
  Session* session = &s;
  sock->set_view_edit([session](Screen& view) { without_shell_key(*session, view); });
  sock->set_status([session] { return node_status_text(*session); });
  // Only a console the door really opened holds the node, and only until it hangs up.
  if (s.console->is_sysop() && !s.console->headless()) {
    const std::string named = named_console_terminal();
    sock->set_named_console(
        [session, named] { return session->console_gone ? std::string() : named; });
  }
  s.console_socket = std::move(sock);
  // What the node's console hears, the attached console hears.
  s.console->set_bell_listener([session] {
    if (session->console_socket) session->console_socket->bell();
  });
  // Served in every wait of the session's clock (the system clock's: its waits and sleeps,
  // the wait for the sysop's shell).
  s.clock->add_source(*s.console_socket);
}

void while_in_shell(Session& s, const std::function<void()>& work) {
  const char* was = s.activity;
  s.activity = "shell";
  if (s.console_socket)
    s.console_socket->answer_during(node_status_text(s),
                                    "the sysop is in a shell on the node's console", work);
  else
    work();
  s.activity = was;
}

Key attached_console_key(Session& s) {
  if (!s.console_socket) return {};
  ConsoleSocket& sock = *s.console_socket;
  if (sock.take_detached_event() && s.chat_active == 1 &&
      (!s.console->is_sysop() || s.console_gone))
    return Key::character('\x1b');  // nobody is left to end the chat
  for (;;) {
    const std::optional<Key> k = sock.next_key();
    if (!k) return {};
    // The shell would run for a terminal the door does not own: refused, and said so.
    if (*k == extended_key(scan::F5)) {
      sock.notice("F5: the shell runs only on the node's own console (TALLIX_CONSOLE)");
      continue;
    }
    return *k;
  }
}

}  // namespace tallix

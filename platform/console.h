// The local console: the in-memory screen, its ANSI interpreter, and (when there is one)
// the real terminal that mirrors it and gives keys.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "term/ansi.h"
#include "term/keys.h"
#include "term/screen.h"

namespace tallix {

class Console {
 public:
  Console() = default;
  virtual ~Console() = default;
  Screen& screen() { return drawn().screen; }
  const Screen& screen() const { return drawn().screen; }

  // Output through the ANSI interpreter into the screen (the console driver's role).
  void write(std::string_view bytes);
  // Shows the screen on the real terminal, if any.
  virtual void present() {}
  // The next key without waiting (none when none is there).
  virtual Key read_key() { return {}; }
  // A descriptor to poll for keys, or -1.
  virtual int poll_fd() const { return -1; }
  // True while part of a key has arrived (a lone Esc waits a moment for what may follow).
  virtual bool key_pending() const { return false; }
  // The bell on the local console.
  virtual void beep() {}
  // Rings the bell (a bell byte written to the console rings it too) and tells whoever
  // listens, such as an attached console, that it rang.
  void ring();
  void set_bell_listener(std::function<void()> listener) { bell_listener_ = std::move(listener); }
  // True when this is the sysop's console (TALLIX_CONSOLE): sysop keys, shell and chat.
  virtual bool is_sysop() const { return false; }
  // True when nothing is drawn and no key arrives.
  virtual bool headless() const { return true; }
  // Runs a command interpreter interactively on the terminal in its normal mode, then
  // takes the terminal back. Returns false when not possible (headless).
  virtual bool run_shell() { return false; }
  // Restores the terminal to the state found at start (idempotent).
  virtual void restore() {}

 private:
  // The screen and its interpreter, made when the console is first written to or looked
  // at: start-up's stand-in consoles, replaced before anything reaches them, never hold one.
  struct Drawn {
    Screen screen;
    AnsiInterpreter ansi{screen};
  };
  Drawn& drawn() const;

  mutable std::unique_ptr<Drawn> drawn_;
  std::function<void()> bell_listener_;
};

// A console that draws nothing, gives no key and has no bell.
class HeadlessConsole : public Console {
 public:
  explicit HeadlessConsole(bool sysop = false) : sysop_(sysop) {}
  bool is_sysop() const override { return sysop_; }

 private:
  bool sysop_;
};

// Which terminal is the console, and whose it is.
enum class ConsoleRole {
  SYSOP,       // TALLIX_CONSOLE names it: sysop keys, shell and chat
  LOCAL_USER,  // standard input/output of a local session without TALLIX_CONSOLE
  EARLY,       // before start-up knows the session: error screens only
  HEADLESS,
};

// Opens the console terminal: `device` is a tty path, or "-" for standard input/output.
// Returns a headless console when the terminal cannot be used.
std::unique_ptr<Console> open_terminal_console(const std::string& device, ConsoleRole role);

// Restores every open terminal console at exit and through the crash handler of
// platform/wait.h (SIGABRT, SIGSEGV, SIGBUS, and SIGINT and SIGQUIT where the program's
// wait does not take them; the door's wait takes those two as carrier loss, TLXCFG's
// restores the terminal and ends as they mean).
void install_terminal_restore();

}  // namespace tallix

namespace tallix {
class Clock;
// Waits up to `seconds` or until a key arrives on the console, sleeping in poll.
void wait_seconds_or_key(Console& console, Clock& clock, int seconds);
}  // namespace tallix

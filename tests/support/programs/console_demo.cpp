// A small program for the terminal tests: shows a Screen on the terminal of its standard
// input/output through the console, and reports the keys it reads.
//   console_demo draw    keys are shown as "KEY=<code>" until 'q'
//   console_demo abort   as draw, but 'a' aborts the program (the signal path)
// 'x' ends the program with exit() and no restore of its own.
// F5 runs the shell; the screen is drawn again afterwards.
#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"

using namespace tallix;

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "draw";
  install_terminal_restore();
  auto console = open_terminal_console("-", ConsoleRole::SYSOP);
  if (console->headless()) return 3;
  Screen& s = console->screen();
  s.write_at(1, 1, std::string(80, '\xcd'), 0x0F);
  s.write_at(24, 1, std::string(80, ' '), 0x70);
  s.write_at(24, 1, "STATUS \x18\x19\x1a\x1b \xdb", 0x70);
  s.write_at(25, 1, std::string(80, ' '), 0x70);
  s.write_at(25, 1, "ROW 25", 0x70);
  s.write_at(25, 78, "END", 0x70);
  s.set_window(1, 23);
  console->write("\x1b[5;10H\x1b[1;33;44mYellow on blue\x1b[0m");
  console->write("\x1b[7;10H\x1b[5;31;40mBlinking red\x1b[0m");
  console->write("\x1b[10;1HREADY");
  console->present();
  for (;;) {
    pollfd p{console->poll_fd(), POLLIN, 0};
    poll(&p, 1, 100);
    const Key key = console->read_key();
    if (key.none()) continue;
    if (key == Key::character('q')) break;
    if (key == Key::character('a') && mode == "abort") std::abort();
    if (key == Key::character('x'))
      std::exit(0);  // an end without restore(): the exit handler restores
    if (key == extended_key(scan::F5)) {
      console->run_shell();
      console->write("\x1b[11;1HBACK");
      continue;
    }
    // Drawn directly on the screen: shown when the next key is asked for.
    s.write_at(12, 1, std::string(20, ' '), 0x07);
    s.write_at(12, 1, "KEY=" + std::to_string(key_code(key)), 0x07);
  }
  console->restore();
  return 0;
}

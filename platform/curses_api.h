// The terminal library (ncursesw and its terminfo part) as the two sources that draw a
// local screen use it. In the shared-library build it is loaded when the first terminal
// console opens, so that a remote session, which never draws a local screen, neither maps
// nor relocates it; the static build links it in. Include this instead of <curses.h>,
// after every other header, and reach the library through api() only.
#pragma once

#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

namespace tallix::curses {

// Every function and variable of the library the door uses.
#define TALLIX_CURSES_FUNCTIONS(X)                                                           \
  X(attrset)                                                                                 \
  X(beep) X(clearok) X(curs_set) X(def_prog_mode) X(del_curterm) X(delscreen) X(doupdate)    \
      X(endwin) X(has_colors) X(idlok) X(init_pair) X(intrflush) X(keypad) X(leaveok)        \
          X(mvwadd_wch) X(newterm) X(noecho) X(nonl) X(raw) X(reset_prog_mode) X(resizeterm) \
              X(scrollok) X(set_curterm) X(set_term) X(setcchar) X(setupterm) X(start_color) \
                  X(tigetstr) X(tparm) X(wmove) X(wnoutrefresh)
#define TALLIX_CURSES_VARIABLES(X) \
  X(COLORS) X(COLOR_PAIRS) X(COLS) X(LINES) X(cur_term) X(curscr) X(stdscr)

struct Api {
#define TALLIX_CURSES_MEMBER(name) decltype(&::name) name = nullptr;
  TALLIX_CURSES_FUNCTIONS(TALLIX_CURSES_MEMBER)
  TALLIX_CURSES_VARIABLES(TALLIX_CURSES_MEMBER)
#undef TALLIX_CURSES_MEMBER
};

// Loads the library on the first call; false when it cannot be had (then no terminal
// console can open, and the session runs headless).
bool available();
// The library's entry points; only after available() answered true.
const Api& api();

}  // namespace tallix::curses

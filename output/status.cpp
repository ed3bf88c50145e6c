// The sysop status lines on rows 24 and 25 of the local console, the key-help page, and
// the door's time accounting (minutes in the door, used and left).
#include "output/status.h"

#include <algorithm>
#include <string>

namespace tallix {

namespace {

constexpr uint8_t BAR = 0x70;        // black on light grey
constexpr uint8_t NODE = 0x4E;       // yellow on red
constexpr uint8_t BAR_BLINK = 0xF0;  // blinking black on light grey
constexpr uint8_t TEXT = 0x0F;       // white on black, the text area's colour

// Writes left to right on one row, as a print would, clipped at column 80.
class RowWriter {
 public:
  RowWriter(Screen& scr, int row) : scr_(scr), row_(row) {}
  RowWriter& at(int col) {
    col_ = col;
    return *this;
  }
  RowWriter& put(const std::string& text, uint8_t attr = BAR) {
    if (col_ <= Screen::COLS) scr_.write_at(row_, col_, text, attr);
    col_ += static_cast<int>(text.size());
    return *this;
  }
  int col() const { return col_; }

 private:
  Screen& scr_;
  int row_;
  int col_ = 1;
};

// Right-aligned in `width` columns; a value too wide is "%" and all its digits.
std::string right_aligned_text(const std::string& digits, size_t width) {
  if (digits.size() > width) return "%" + digits;
  return std::string(width - digits.size(), ' ') + digits;
}

std::string right_aligned(long value, size_t width) {
  return right_aligned_text(std::to_string(value), width);
}

// minutes_used and minutes_left: four columns from 70 above 999, else three from 71.
void put_minutes(RowWriter& w, int16_t minutes) {
  if (minutes > 999)
    w.at(70).put(right_aligned(minutes, 4));
  else
    w.at(71).put(right_aligned(minutes, 3));
}

std::string with_comma(long value, size_t width) {
  std::string d = std::to_string(value);
  if (d.size() > 3) d.insert(d.size() - 3, ",");
  return right_aligned_text(d, width);
}

std::string times_on_text(int16_t times_on) {
  if (times_on > 9999) return with_comma(times_on, 6);
  if (times_on >= 1000) return with_comma(times_on, 5);
  if (times_on >= 100) return right_aligned(times_on, 3);
  if (times_on >= 10) return right_aligned(times_on, 2);
  return (times_on >= 0 ? " " : "") + std::to_string(times_on) + " ";
}

void open_bottom_rows(Screen& scr) {
  scr.set_cursor_visible(false);
  scr.set_window(1, Screen::ROWS);
  const std::string blanks(Screen::COLS, ' ');
  scr.write_at(24, 1, blanks, BAR);
  scr.write_at(25, 1, blanks, BAR);
}

// Gives the text area back, with the cursor where the text goes on.
void close_bottom_rows(Console& console, const TextCursor& cursor) {
  Screen& scr = console.screen();
  scr.set_window(1, 23);
  scr.set_attr(TEXT);
  scr.set_cursor(cursor.cursor_row, cursor.cursor_col);
  scr.set_cursor_visible(true);
  console.present();
}

// Draws rows 24 and 25 with `draw` on the local console.
template <class Draw>
void redraw_bottom_rows(Output& s, Draw draw) {
  Screen& scr = s.console->screen();
  open_bottom_rows(scr);
  draw(scr);
  close_bottom_rows(*s.console, s);
}

std::string node_text(int16_t node) { return std::to_string(node) + (node < 10 ? " " : ""); }

bool pcboard_kind(int16_t kind) { return kind == PCBOARD_SYS || kind == USERS_SYS; }

void draw_status_view(Screen& scr, const CallerRecord& c, const StatusLines& st,
                      const LocalTime& now) {
  RowWriter top(scr, 24);
  top.put(node_text(c.node), NODE);
  top.put("(" + c.connect_speed);
  if (caller_is_remote(c) && c.error_correcting != 0) top.put("E");
  top.put(") " + c.full_name);
  const std::string title = st.door_title + st.door_version;
  int title_col = (79 - static_cast<int>(title.size())) / 2;
  if (top.col() > title_col) title_col = top.col() + 2;
  top.at(std::max(1, title_col)).put(title);
  put_minutes(top, c.minutes_used);
  if (pcboard_kind(c.drop_kind)) top.at(74).put(c.pcb_sysop_flag, BAR_BLINK);
  top.at(75).put(c.logon_time);

  RowWriter bottom(scr, 25);
  bottom.put(caller_has_ansi(c) ? "G" : "A");
  bottom.at(3).put("(" + c.last_call_date + ")  ");
  // Nothing in the door gives the number in "Sec(...)" a value; its place is kept.
  bottom.at(15).put("Sec(0)=" + std::to_string(c.security_level));
  bottom.at(27).put("Times On=" + times_on_text(c.times_on) +
                    "  Up:Dn=" + std::to_string(c.uploads) + ":" + std::to_string(c.downloads));
  bottom.at(60).put("HOME=Help");
  put_minutes(bottom, c.minutes_left);
  bottom.at(75).put(time_hhmm(now));
}

void draw_key_help(Screen& scr, const CallerRecord& c) {
  RowWriter top(scr, 24);
  top.put(node_text(c.node), NODE);
  if (pcboard_kind(c.drop_kind)) {
    top.put(std::string("ALT-N = NEXT   ALT-X = DOS    ") + '\x18' + " = Time+   " + '\x19' +
            " = Time-   " + '\x1a' + " = Level+   " + '\x1b' + " = Level-");
  } else {
    top.put(std::string(" ") + '\x18' + " = Add Time     " + '\x19' + " = Subtract Time     " +
            '\x1a' + " = Add Level     " + '\x1b' + " = Subtract Level ");
  }

  RowWriter bottom(scr, 25);
  bottom.put("  F3=Print[ ]  F4=Page[ ]  F5=Shell  F7=Alarm[ ]  F8=Dump  F9=Display  F10=Chat");
  auto mark = [](int16_t flag) { return std::string(flag == -1 ? "Y" : "N"); };
  bottom.at(12).put(mark(c.printer_on));
  bottom.at(24).put(mark(c.page_bell));
  bottom.at(47).put(mark(c.caller_alarm));
}

// Minutes in the door, used and left at `time`.
void account_time(CallerRecord& c, StatusLines& st, const LocalTime& time) {
  int now = minute_of_day(time);
  if (now < st.door_start_minute) now += 1440;  // midnight has passed since the door started
  st.minutes_in_door = static_cast<int16_t>(now - st.door_start_minute);
  // The time before the door, judged once at the door's start (a logon on a clock a little
  // ahead is one just made), plus the time in the door.
  const int used = minutes_since_logon(st.door_start_minute, c.logon_minute) + st.minutes_in_door;
  c.minutes_used = static_cast<int16_t>(std::clamp(used, -32768, 32767));
  const long left = long{c.start_minutes_left} - c.time_adjustment - st.minutes_in_door;
  c.minutes_left = static_cast<int16_t>(left < 1 ? 0 : std::min(left, 32767L));
}

}  // namespace

void refresh_status_lines(Output& s) {
  account_time(s.caller, s, s.clock->now());
  if (!local_display_on(s.caller)) return;
  s.key_help_shown = false;
  redraw_bottom_rows(s, [&](Screen& scr) { draw_status_view(scr, s.caller, s, s.clock->now()); });
}

void toggle_key_help(Output& s) {
  s.key_help_shown = !s.key_help_shown;
  if (!local_display_on(s.caller)) return;
  if (s.key_help_shown)
    redraw_bottom_rows(s, [&](Screen& scr) { draw_key_help(scr, s.caller); });
  else
    refresh_status_lines(s);
}

}  // namespace tallix

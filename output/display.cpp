// DISPLAY: the output layer. Every text for the caller and for the local text area
// (rows 1..23) goes through display_text, which interprets the inline colour codes, keeps
// the tracked cursor and sends ANSI positioning and colour to callers that understand it.
#include "output/display.h"

#include "output/status.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace tallix {

namespace {

constexpr int16_t TEXT_BOTTOM = 23;  // the last row of the text area
constexpr int16_t LAST_COL = 80;

constexpr std::array<const char*, 16> kForeground = {
    "[0;30;", "[0;34;", "[0;32;", "[0;36;", "[0;31;", "[0;35;", "[0;33;", "[0;37;",
    "[1;30;", "[1;34;", "[1;32;", "[1;36;", "[1;31;", "[1;35;", "[1;33;", "[1;37;"};
constexpr std::array<const char*, 8> kBackground = {"40m", "44m", "42m", "46m",
                                                    "41m", "45m", "43m", "47m"};

// The colour of a code character, or 0 when the character is no colour code.
int16_t code_colour(char c) {
  switch (c) {
    case '@':
      return 11;
    case '^':
      return 12;
    case '|':
      return 13;
    case '{':
      return 14;
    case '}':
      return 15;
    case '~':
      return 9;
    case '`':
      return 10;
    default:
      return 0;
  }
}

std::string colour_prefix(const Output& s, int16_t fg, int16_t bg) {
  std::string f, b;
  ansi_color_sequences(s, fg, bg, f, b);
  return f + b;
}

// The blink treatment of a piece that starts with a colour prefix: a bright colour gets
// its prefix once more with "5" as attribute digit, a dark one "5" in place of its "0".
void blink_piece(std::string& piece, size_t prefix_len, int16_t colour) {
  if (colour > 7) {
    piece.insert(0, piece.substr(0, prefix_len));
    if (piece.size() > 12) piece[12] = '5';
  } else if (piece.size() > 2) {
    piece[2] = '5';
  }
}

// A colour prefix of (colour, bg), blinking when asked.
std::string coloured_piece(const Output& s, int16_t colour, int16_t bg, bool blinking) {
  std::string prefix = colour_prefix(s, colour, bg);
  if (blinking) blink_piece(prefix, prefix.size(), colour);
  return prefix;
}

// The forms of a text: the bytes for a colour caller, the same for the local console with
// runs of colour changes shortened (see Forms::change), and what the caller reads.
struct Forms {
  std::string coloured;
  std::string local;
  std::string plain;
  // In `local`: the end of the reset that began the current run of colour changes, or
  // npos when the last byte written was text.
  size_t run_reset_end = std::string::npos;

  void text(char c) {
    coloured += c;
    local += c;
    plain += c;
    run_reset_end = std::string::npos;
  }
  void text(const std::string& t) {
    coloured += t;
    local += t;
    plain += t;
    if (!t.empty()) run_reset_end = std::string::npos;
  }
  // Takes back the last n characters of text (a prefix consumed by an opening).
  void untext(size_t n) {
    coloured.resize(coloured.size() - n);
    local.resize(local.size() - n);
    plain.resize(plain.size() - n);
  }
  // A colour change: a reset, then a colour piece. The caller gets every change as it is.
  // Between two characters of text the console keeps only the first reset and the last
  // piece: its interpreter ends any unfinished sequence of the caller's text at the first
  // ESC, and a reset undoes every colour before it, so the screen comes out the same while
  // a text of many empty pairs no longer costs the console its length many times over.
  void change(const std::string& reset, const std::string& piece) {
    coloured += reset;
    coloured += piece;
    if (run_reset_end == std::string::npos) {
      local += reset;
      run_reset_end = local.size();
    } else {
      local.resize(run_reset_end);
    }
    local += piece;
  }
};

// Pair processing: each code character that has a partner further right colours the text
// between them; a "*", "%", "%*" or "*%" right before the opening is consumed. Pairs do not
// nest: the opening is replaced by a reset and the pair's colour, the closing by a reset and
// the base colour, wherever they stand, so that a pair opened inside another pair runs past
// the outer closing. The scan goes left to right once: the partner of an opening is the next
// occurrence of its character (an earlier closing of that character cannot lie beyond it),
// and closings already claimed are replaced when the scan reaches them.
void process_pairs(const Output& s, const std::string& text, int16_t fg, int16_t bg, bool blink,
                   Forms& forms) {
  constexpr size_t NONE = std::string::npos;
  const size_t n = text.size();
  std::vector<size_t> partner(n, NONE);
  std::array<size_t, 256> next_of;
  next_of.fill(NONE);
  for (size_t i = n; i-- > 0;) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (code_colour(text[i]) == 0) continue;
    partner[i] = next_of[c];
    next_of[c] = i;
  }

  const std::string reset = s.escape_char + "[0m";
  const std::string base = coloured_piece(s, fg, bg, blink);
  // The pieces of the pair colours (1..15), plain and blinking, made once each.
  std::array<std::string, 32> pieces;
  auto pair_piece = [&](int16_t colour, bool blinking) -> const std::string& {
    std::string& p = pieces[static_cast<size_t>(colour) * 2 + (blinking ? 1 : 0)];
    if (p.empty()) p = coloured_piece(s, colour, bg, blinking);
    return p;
  };
  std::vector<bool> claimed(n, false);
  forms.coloured.reserve(forms.coloured.size() + n);
  forms.plain.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const char ch = text[i];
    if (claimed[i]) {
      forms.change(reset, base);
      continue;
    }
    if (code_colour(ch) == 0 || partner[i] == NONE) {
      forms.text(ch);
      continue;
    }
    claimed[partner[i]] = true;
    int16_t pair_colour = code_colour(ch);
    bool pair_blinks = false;
    size_t drop = 0;
    // A "*" or "%" in front is still the caller's text: characters that were replaced are
    // code characters, and prefixes are only consumed right before an opening.
    const char p1 = i >= 1 ? text[i - 1] : '\0';
    const char p2 = i >= 2 ? text[i - 2] : '\0';
    if ((p2 == '%' && p1 == '*') || (p2 == '*' && p1 == '%')) {
      drop = 2;
      pair_blinks = true;
      pair_colour -= 8;
    } else if (p1 == '*') {
      drop = 1;
      pair_colour -= 8;
    } else if (p1 == '%') {
      drop = 1;
      pair_blinks = true;
    }
    // The prefix characters are the last ones written.
    forms.untext(drop);
    forms.change(reset, pair_piece(pair_colour, pair_blinks));
  }
}

// Upper- or lower-cases the ASCII letters of a text; other bytes stay as they are.
void apply_case(std::string& text, CaseMode mode) {
  if (mode == CaseMode::Upper) {
    for (char& c : text)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  } else if (mode == CaseMode::Lower) {
    for (char& c : text)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

void keep_text_window(Screen& scr) {
  if (scr.window_top() != 1 || scr.window_bottom() != TEXT_BOTTOM) scr.set_window(1, TEXT_BOTTOM);
}

}  // namespace

ComposedText compose_text(const Output& s, DisplayRequest& req) {
  ComposedText out;
  int16_t row = s.cursor_row, col = s.cursor_col;
  if (req.row != 0) row = req.row;
  if (req.col != 0) col = req.col;

  apply_case(req.text, req.case_mode);

  Forms forms;
  forms.coloured = forms.local = coloured_piece(s, req.fg, req.bg, req.blink);
  // A raw echo shows the typed text as it is, in every form.
  if (req.colour_codes && !s.raw_next_output)
    process_pairs(s, req.text, req.fg, req.bg, req.blink, forms);
  else
    forms.text(req.text);
  out.plain = std::move(forms.plain);
  const std::string& coloured = forms.coloured;

  row = std::clamp<int16_t>(row, 1, TEXT_BOTTOM);
  col = std::clamp<int16_t>(col, 1, LAST_COL);

  if (req.centre && out.plain.size() < 81)
    col = static_cast<int16_t>(std::max<int>(1, (80 - static_cast<int>(out.plain.size())) / 2));

  const std::string reset = s.escape_char + "[0m";
  const std::string position =
      s.escape_char + "[" + std::to_string(row) + ";" + std::to_string(col) + "f";
  const bool ansi = caller_has_ansi(s.caller);
  const bool colour = caller_has_colour(s.caller);
  if (ansi)
    out.caller = position + (colour ? coloured : out.plain) + reset;
  else
    out.caller = out.plain;

  // The console interprets ANSI itself, so the sysop sees every text in place and in
  // colour; for an ANSI caller without colour it shows exactly what that caller sees.
  if (ansi && !colour)
    out.local = out.caller;
  else
    out.local = position + forms.local + reset;
  if (req.beep) out.caller += '\x07';

  out.row = row;
  out.col = col;
  return out;
}

void ansi_color_sequences(const Output& s, int16_t fg, int16_t bg, std::string& fg_piece,
                          std::string& bg_piece) {
  if (!caller_has_colour(s.caller)) {
    fg_piece = s.escape_char + kForeground[15];
    bg_piece = kBackground[0];
    return;
  }
  fg_piece = s.escape_char + ((fg >= 0 && fg <= 15) ? kForeground[fg] : kForeground[15]);
  bg_piece = (bg >= 1 && bg <= 7) ? kBackground[bg] : kBackground[0];
}

void strip_colour_codes(std::string& text, size_t start) {
  // One pass: `out` holds the characters before position d, which no later removal can
  // reach, and text[r..] is what follows them; a removal at d skips characters of text.
  auto is_code = [](char c) { return code_colour(c) != 0; };
  auto is_prefix = [](char c) { return c == '*' || c == '%'; };
  const size_t length = text.size();
  size_t d = start == 0 ? 0 : start - 1;
  if (d >= length) return;
  std::string out = text.substr(0, d);
  size_t r = d;
  for (; d < length && r < length; ++d) {
    if (r + 2 < length &&
        ((text[r] == '%' && text[r + 1] == '*') || (text[r] == '*' && text[r + 1] == '%')) &&
        is_code(text[r + 2]))
      r += 3;
    if (r + 1 < length && is_prefix(text[r]) && is_code(text[r + 1])) r += 2;
    if (r < length) out += text[r++];
  }
  out.append(text, r, std::string::npos);
  text = std::move(out);
}

void display_text(Output& s, DisplayRequest& req) {
  const ComposedText c = compose_text(s, req);
  s.cursor_row = c.row;
  s.cursor_col = c.col;

  if (local_display_on(s.caller)) {
    keep_text_window(s.console->screen());
    s.console->screen().set_cursor(c.row, c.col);
    s.console->write(c.local);
  }
  if (caller_is_remote(s.caller)) s.link->send(c.caller);

  s.cursor_col = static_cast<int16_t>(
      std::min<size_t>(LAST_COL, static_cast<size_t>(s.cursor_col) + c.plain.size()));

  if (req.new_line) new_lines(s, 1);

  s.console->screen().set_attr(0x0F);
  s.raw_next_output = false;
}

void new_lines(Output& s, int16_t count) {
  if (count < 1) return;
  const bool remote = caller_is_remote(s.caller);
  for (int16_t i = 0; i < count; ++i) {
    if (remote) s.link->send(s.line_end);
    if (local_display_on(s.caller)) {
      Screen& scr = s.console->screen();
      keep_text_window(scr);
      // A line end below the text area would run into the status lines.
      if (scr.cursor_row() > TEXT_BOTTOM) scr.set_cursor(s.cursor_row, s.cursor_col);
      s.console->write("\r\n");
    }
    ++s.cursor_row;
    if (s.cursor_row > TEXT_BOTTOM) {
      // Past the last text row the caller is sent a second line end.
      s.cursor_row = TEXT_BOTTOM;
      if (remote) s.link->send(s.line_end);
    }
  }
  s.cursor_col = 1;
}

void clear_screen(Output& s, int16_t& bg) {
  s.cursor_row = 1;
  s.cursor_col = 1;
  if (bg >= 32 || bg < 0)
    bg = 0;
  else
    bg = static_cast<int16_t>(bg % 8);
  const std::string clear = colour_prefix(s, 15, bg) + s.escape_char + "[2J";

  if (caller_is_remote(s.caller)) s.link->send(caller_has_ansi(s.caller) ? clear : "\x0c");

  if (local_display_on(s.caller)) {
    // Only the text area is cleared here; rows 24 and 25 are redrawn by the status lines.
    Screen& scr = s.console->screen();
    keep_text_window(scr);
    s.console->write(colour_prefix(s, 15, bg));
    const uint8_t attr =
        caller_has_colour(s.caller) ? static_cast<uint8_t>((bg << 4) | 0x0F) : 0x0F;
    scr.set_attr(attr);
    scr.clear_window(attr);
    scr.set_cursor(1, 1);
    s.console->present();
  }
  refresh_status_lines(s);
}

}  // namespace tallix

// DISPLAY: the output layer. Every text for the caller and for the local text area
// (rows 1..23) goes through display_text, which interprets the inline colour codes, keeps
// the tracked cursor and sends ANSI positioning and colour to callers that understand it.
#include "output/display.h"

#include "output/status.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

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
constexpr int16_t code_colour(char c) {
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

// The colour changes of one text, each a reset and a colour piece: to its base colour and
// to the pair colours (1..15, plain and blinking), each made once, when first asked for.
class Changes {
 public:
  Changes(const Output& s, int16_t fg, int16_t bg, bool blink)
      : s_(s),
        bg_(bg),
        reset_(s.escape_char + "[0m"),
        base_piece_(coloured_piece(s, fg, bg, blink)),
        to_base_(reset_ + base_piece_) {}
  const std::string& reset() const { return reset_; }
  const std::string& base_piece() const { return base_piece_; }
  const std::string& to_base() const { return to_base_; }
  const std::string& to_pair(int16_t colour, bool blinking) {
    std::string& c = to_pair_[static_cast<size_t>(colour) * 2 + (blinking ? 1 : 0)];
    if (c.empty()) c = reset_ + coloured_piece(s_, colour, bg_, blinking);
    return c;
  }

 private:
  const Output& s_;
  int16_t bg_;
  std::string reset_, base_piece_, to_base_;
  std::array<std::string, 32> to_pair_;
};

// The two passes over a text write through one of these buffers: the first measures each
// form, the second writes it into storage of that size, every byte once.
struct Measure {
  size_t size = 0;
  void append(std::string_view bytes) { size += bytes.size(); }
};
struct Fill {
  char* at;
  void append(std::string_view bytes) {
    std::memcpy(at, bytes.data(), bytes.size());
    at += bytes.size();
  }
};

// The forms of a text, written into buffers given by pointer (nullptr: a form not wanted):
// the bytes for a colour caller, the same for the local console with runs of colour changes
// shortened (see change), and what the caller reads.
template <class Buffer>
class Forms {
 public:
  Forms(Buffer* coloured_form, Buffer* local_form, Buffer* plain_form, size_t reset_size)
      : coloured(coloured_form), local(local_form), plain(plain_form), reset_size_(reset_size) {}
  Buffer* const coloured;
  Buffer* const local;
  Buffer* const plain;

  // A run of the caller's text; `was_text`: the run had text before its end was taken
  // back (the prefix of an opening), which ends a run of changes all the same.
  void text(std::string_view run, bool was_text) {
    if (local && was_text) end_run();
    if (run.empty()) return;
    if (coloured) coloured->append(run);
    if (local) local->append(run);
    plain->append(run);
  }
  // A colour change: a reset, then a colour piece. The caller gets every change as it is.
  // Between two characters of text the console gets only the first reset and the last
  // piece: its interpreter ends any unfinished sequence of the caller's text at the first
  // ESC, and a reset undoes every colour before it, so the screen comes out the same while
  // a text of many empty pairs no longer costs the console its length many times over.
  void change(std::string_view reset_and_piece) {
    if (coloured) coloured->append(reset_and_piece);
    if (!local) return;
    if (!in_run_) local->append(reset_and_piece.substr(0, reset_size_));
    in_run_ = true;
    run_piece_ = reset_and_piece.substr(reset_size_);
  }
  // The end of the text: the last run's piece goes to the console.
  void finish() {
    if (local) end_run();
  }

 private:
  size_t reset_size_;  // the reset that begins every change
  // In `local`: a run of colour changes has begun (its reset is written), and the piece of
  // its last change is still to come.
  bool in_run_ = false;
  std::string_view run_piece_;

  void end_run() {
    if (in_run_) local->append(run_piece_);
    in_run_ = false;
  }
};

// The colour of each byte as a code character (code_colour as a table).
constexpr std::array<int16_t, 256> kCodeColour = [] {
  std::array<int16_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[static_cast<size_t>(c)] = code_colour(static_cast<char>(c));
  return t;
}();

int16_t colour_of(char c) { return kCodeColour[static_cast<unsigned char>(c)]; }

size_t next_code(std::string_view text, size_t from) {
  while (from < text.size() && colour_of(text[from]) == 0) ++from;
  return from;
}

// Where each code character occurs last in a text (npos where it does not occur).
using LastCodes = std::array<size_t, 256>;
LastCodes last_codes(std::string_view text) {
  LastCodes last;
  last.fill(std::string::npos);
  for (size_t i = next_code(text, 0); i < text.size(); i = next_code(text, i + 1))
    last[static_cast<unsigned char>(text[i])] = i;
  return last;
}

// Pair processing: each code character that has a partner further right colours the text
// between them; a "*", "%", "%*" or "*%" right before the opening is consumed. Pairs do not
// nest: the opening is replaced by a reset and the pair's colour, the closing by a reset and
// the base colour, wherever they stand, so that a pair opened inside another pair runs past
// the outer closing. The scan goes left to right once, from code character to code
// character: the partner of an opening is the next occurrence of its character, so an
// opening waits for that character's next occurrence, and a character has a partner while
// it is not the last of its kind in the text (`last`). The text between code characters
// goes to the forms as one run.
template <class Buffer>
void process_pairs(std::string_view text, const LastCodes& last, Changes& changes,
                   Forms<Buffer>& forms) {
  std::array<bool, 256> awaited{};  // an opening waits for this character's next occurrence
  size_t run = 0;                   // where the text not yet given to the forms begins
  for (size_t i = next_code(text, 0); i < text.size(); i = next_code(text, i + 1)) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (awaited[c]) {
      awaited[c] = false;
      forms.text(text.substr(run, i - run), i > run);
      forms.change(changes.to_base());
      run = i + 1;
      continue;
    }
    if (last[c] == i) continue;  // no partner: the character is text
    awaited[c] = true;
    int16_t pair_colour = kCodeColour[c];
    bool pair_blinks = false;
    size_t drop = 0;
    // A "*" or "%" in front is still the caller's text (no code character is one), in the
    // run that ends here: prefixes are only consumed right before an opening.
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
    forms.text(text.substr(run, i - drop - run), i > run);
    forms.change(changes.to_pair(pair_colour, pair_blinks));
    run = i + 1;
  }
  forms.text(text.substr(run), run < text.size());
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

  const bool ansi = caller_has_ansi(s.caller);
  const bool colour = caller_has_colour(s.caller);
  // The caller's bytes are the coloured form for an ANSI colour caller, else the plain
  // one. The console interprets ANSI itself, so the sysop sees every text in place and in
  // colour; for an ANSI caller without colour it shows exactly what that caller sees.
  const bool caller_coloured = ansi && colour;
  const bool console_is_caller = ansi && !colour;
  Changes changes(s, req.fg, req.bg, req.blink);
  const size_t reset_size = changes.reset().size();
  // A raw echo shows the typed text as it is, in every form.
  const bool codes = req.colour_codes && !s.raw_next_output;
  const LastCodes last = codes ? last_codes(req.text) : LastCodes{};
  auto compose = [&](auto& forms) {
    if (forms.coloured) forms.coloured->append(changes.base_piece());
    if (forms.local) forms.local->append(changes.base_piece());
    if (codes)
      process_pairs(req.text, last, changes, forms);
    else
      forms.text(req.text, !req.text.empty());
    forms.finish();
  };

  // First the lengths: the plain form's places a centred text, and every form is then
  // written once, positioned, into storage of its final size.
  Measure coloured_length, local_length, plain_length;
  Forms<Measure> lengths{caller_coloured ? &coloured_length : nullptr,
                         console_is_caller ? nullptr : &local_length, &plain_length, reset_size};
  compose(lengths);

  row = std::clamp<int16_t>(row, 1, TEXT_BOTTOM);
  col = std::clamp<int16_t>(col, 1, LAST_COL);
  if (req.centre && plain_length.size < 81)
    col = static_cast<int16_t>(std::max<int>(1, (80 - static_cast<int>(plain_length.size)) / 2));
  const std::string position =
      s.escape_char + "[" + std::to_string(row) + ";" + std::to_string(col) + "f";
  const std::string& reset = changes.reset();

  // A form's storage: the position, the form, the reset (and room for the bell); where the
  // form goes is returned.
  auto storage = [&](std::string& bytes, size_t form_size) {
    bytes.reserve(position.size() + form_size + reset.size() + 1);
    bytes.resize(position.size() + form_size + reset.size());
    position.copy(bytes.data(), position.size());
    reset.copy(bytes.data() + position.size() + form_size, reset.size());
    return Fill{bytes.data() + position.size()};
  };
  out.plain.resize(plain_length.size);
  Fill plain{out.plain.data()}, coloured{nullptr}, local{nullptr};
  if (caller_coloured) coloured = storage(out.caller, coloured_length.size);
  if (!console_is_caller) local = storage(out.local, local_length.size);
  Forms<Fill> forms{caller_coloured ? &coloured : nullptr, console_is_caller ? nullptr : &local,
                    &plain, reset_size};
  compose(forms);

  if (!caller_coloured) {
    if (ansi) {
      storage(out.caller, out.plain.size()).append(out.plain);
    } else {
      out.caller.reserve(out.plain.size() + 1);
      out.caller = out.plain;
    }
  }
  if (console_is_caller) out.local = out.caller;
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

/*
 * Turns gathered standings into the bytes of a bulletin in stages. make_bulletin asks layout for
 * pages made of lines, and lines made of coloured spans, all in PC characters; it then adds colour
 * codes, trims each line and converts it to the format asked for. Column arithmetic is done while
 * one byte is still one column, which is why names are folded to the PC set before they are cut or
 * padded, and UTF-8 is produced last.
 */
#include "standings/bulletin.h"

#include <cstdio>
#include <vector>

#include "term/charset.h"
#include "term/pc_colours.h"

namespace tallix::standings {

namespace {

constexpr int WIDTH = 79;  // the last column is left free: some terminals wrap on it
constexpr char DOUBLE_RULE = '\xCD';
constexpr char SINGLE_RULE = '\xC4';

// A run of PC characters in one colour.
struct Span {
  int colour;
  std::string text;
};
using Line = std::vector<Span>;

// clean_name runs first, so an escape byte in a caller's name has become '?' before it can reach
// the terminal. The converter takes one byte at a time and is made anew for each name, so nothing
// carries over from the one before.
std::string cp437_of(const std::string& utf8) {
  Utf8ToCp437 fold;
  std::string out;
  for (const char c : clean_name(utf8)) fold.feed(static_cast<uint8_t>(c), out);
  return out;
}

// Cut or padded to exactly `width` characters (one byte each in the PC set).
std::string fit(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

// Longer text is returned whole, unlike in fit: a figure too wide for its column pushes the row
// out rather than losing digits.
std::string right(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

Line rule(char c) { return {{LIGHT_BLUE, std::string(WIDTH, c)}}; }

Line title_line(const BulletinOptions& o) {
  std::string period = o.period_text.empty() ? "every session recorded" : o.period_text;
  const std::string title = "TALLIX Ratio Standings";
  const std::string gap = "  ";
  const size_t total = title.size() + gap.size() + period.size();
  // The default period gives 22 + 2 + 22 = 46 characters and so a pad of 16. The test comes before
  // the subtraction because total is unsigned; a very long period starts at the left edge.
  const size_t pad = total < WIDTH ? (WIDTH - total) / 2 : 0;
  return {{BRIGHT_WHITE, std::string(pad, ' ') + title + gap}, {LIGHT_CYAN, period}};
}

std::string caller_label(const CallerStanding& c, bool show_names) {
  if (show_names) return cp437_of(c.last.name);
  return "(a caller of level " + std::to_string(c.last.level) + ")";
}

// Gives "2.4:1 (3:1)"; a requirement of zero or less means the caller is exempt.
std::string required(double ratio, int req) {
  return ratio_text(ratio) + ":1 " + (req > 0 ? "(" + std::to_string(req) + ":1)" : "(exempt)");
}

Line over_row(const CallerStanding& c, bool show_names) {
  return {{LIGHT_MAGENTA, "  " + fit(caller_label(c, show_names), 30)},
          {LIGHT_CYAN, " File " + fit(required(c.last.file_ratio, c.last.req_file_ratio), 17) +
                           " Byte " + required(c.last.byte_ratio, c.last.req_byte_ratio)}};
}

std::vector<Line> header(const BulletinOptions& o) {
  return {rule(DOUBLE_RULE), title_line(o), rule(DOUBLE_RULE)};
}

std::vector<std::vector<Line>> layout(const BoardStandings& b, const BulletinOptions& o) {
  std::vector<std::vector<Line>> pages;
  std::vector<Line> page = header(o);

  page.push_back({{YELLOW, " Top uploaders"}});
  page.push_back({{LIGHT_CYAN, " ## " + fit("Caller", 30) + right("Files Up", 10) +
                                   right("Bytes Up", 16) + right("File", 9) + right("Byte", 9)}});
  const auto top = top_uploaders(b, o.top);
  for (size_t i = 0; i < o.top; ++i) {
    if (i >= top.size()) {
      // Unused places become blank lines, so the sections below start on the same row however few
      // uploaders there are.
      page.push_back({});
      continue;
    }
    const CallerStanding& c = *top[i];
    // The widths match the heading: 4 + 30 + 10 + 16 + 9 + 9 = 78, inside WIDTH. Names are printed
    // here whatever show_names says; that option governs the over-ratio rows.
    page.push_back(
        {{BRIGHT_WHITE,
          " " + right(std::to_string(i + 1), 2) + " " + fit(cp437_of(c.last.name), 30)},
         {YELLOW, right(grouped(c.last.files_up), 10) + right(grouped(c.last.bytes_up), 16)},
         {LIGHT_CYAN, right(ratio_text(c.last.file_ratio) + ":1", 9) +
                          right(ratio_text(c.last.byte_ratio) + ":1", 9)}});
  }
  page.push_back(rule(SINGLE_RULE));

  const auto over = over_ratio(b);
  page.push_back({{LIGHT_RED, " Over their required ratio: " + std::to_string(over.size())}});
  // What the first page has room for: its last six rows are the board's totals.
  const size_t room = static_cast<size_t>(BULLETIN_PAGE_ROWS) - page.size() - 4;
  const bool continues = over.size() > room;
  // With the default eight uploaders, 15 rows are used before this list and four closing rows
  // follow it, which leaves room for four. If five callers are over, the last of those rows
  // becomes the "more" line: three are shown and two carried over.
  const size_t shown = continues ? room - 1 : over.size();
  for (size_t i = 0; i < room; ++i) {
    if (i < shown) {
      page.push_back(over_row(*over[i], o.show_names));
    } else if (i == shown && continues) {
      page.push_back({{LIGHT_RED, "  ... and " + std::to_string(over.size() - shown) +
                                      " more on the next page"}});
    } else {
      page.push_back({});
    }
  }
  page.push_back(rule(SINGLE_RULE));
  const DayTotals& t = b.totals;
  // Half the divisor is added to round to the nearest percent: 2 of 3 gives (200 + 1) / 3 = 67.
  // The test avoids dividing by zero on an empty board.
  const int share = t.sessions > 0 ? (t.over_ratio * 100 + t.sessions / 2) / t.sessions : 0;
  page.push_back(
      {{YELLOW, " " + grouped(t.sessions) + " sessions by " +
                    grouped(static_cast<int64_t>(b.callers.size())) + " callers, " +
                    grouped(t.over_ratio) + " over ratio (" + std::to_string(share) + "%)"}});
  page.push_back({{YELLOW, " Uploaded " + grouped(t.bytes_up) + " bytes, downloaded " +
                               grouped(t.bytes_down) + " bytes"}});
  page.push_back(rule(DOUBLE_RULE));
  pages.push_back(std::move(page));

  // The rest of the callers over their ratio, on pages of their own.
  for (size_t next = shown; next < over.size();) {
    std::vector<Line> more = header(o);
    more.push_back({{LIGHT_RED, " Over their required ratio (continued)"}});
    // Header and heading take four rows and the closing rule one, leaving 18 callers a page.
    const size_t rows = static_cast<size_t>(BULLETIN_PAGE_ROWS) - more.size() - 1;
    for (size_t i = 0; i < rows && next < over.size(); ++i, ++next)
      more.push_back(over_row(*over[next], o.show_names));
    more.push_back(rule(DOUBLE_RULE));
    pages.push_back(std::move(more));
  }
  return pages;
}

std::string colour_code(int pc) {
  // PC colours count blue as 1 and red as 4, ANSI the other way round. Colour 9 becomes 0;1;34,
  // where the leading 0 clears the bold of an earlier bright colour.
  static constexpr int ansi_of_pc[] = {0, 4, 2, 6, 1, 5, 3, 7};
  return "\x1b[0;" + std::string(pc >= 8 ? "1;" : "") + std::to_string(30 + ansi_of_pc[pc & 7]) +
         "m";
}

// One PC byte gives one ASCII character, so the columns stay aligned.
std::string ascii_of(const std::string& cp437) {
  std::string out;
  for (const char c : cp437) {
    if (c == DOUBLE_RULE) {
      out += '=';
    } else if (c == SINGLE_RULE) {
      out += '-';
    } else {
      out += static_cast<unsigned char>(c) < 0x80 ? c : '?';
    }
  }
  return out;
}

}  // namespace

std::string grouped(int64_t value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: 1234567 gets one before the 2
    // and one before the 5. The sign is off by now, or -123456 would become -,123,456.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return value < 0 ? "-" + out : out;
}

std::string ratio_text(double value) {
  char buf[32];
  // Two fixed decimals give a finite number a point, where the stripping of zeros stops: 10.00
  // becomes 10, not 1.
  std::snprintf(buf, sizeof buf, "%.2f", value);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

std::string make_bulletin(const BoardStandings& board, const BulletinOptions& options) {
  std::string out;
  const bool ansi = options.format != BulletinFormat::Ascii;
  bool first = true;
  for (const auto& page : layout(board, options)) {
    if (!first) out += ansi ? "\x1b[2J\x1b[H" : "\f";
    if (first && ansi) out += "\x1b[0m\x1b[2J\x1b[H";
    first = false;
    for (const Line& line : page) {
      std::string text;
      // -1 is no PC colour, so a line opens with its own code and does not depend on the line
      // before.
      int colour = -1;
      for (const Span& span : line) {
        if (ansi && span.colour != colour) text += colour_code(span.colour);
        colour = span.colour;
        text += span.text;
      }
      // Trailing blanks are not sent: they only cost the caller time.
      while (!text.empty() && text.back() == ' ') text.pop_back();
      switch (options.format) {
        case BulletinFormat::AnsiCp437:
          out += text;
          break;
        case BulletinFormat::AnsiUtf8:
          out += cp437_text_to_utf8(text);
          break;
        case BulletinFormat::Ascii:
          out += ascii_of(text);
          break;
      }
      out += "\r\n";
    }
  }
  // Leaves the terminal in its default colours for whatever is printed next.
  if (ansi) out += "\x1b[0m";
  return out;
}

}  // namespace tallix::standings

/*
 * Turns the lines of a text drop file into CallerRecord fields and back, driven by tables of row
 * conversions. Reading runs from read_line_format, which loads the file, into parse_line_format,
 * where the before step, the rows and the after step follow in that order, so a later stage can
 * overwrite what an earlier one set. Writing runs from render_lines, which asks the rows for their
 * text, to write_line_file, which replaces the file. The conversions capture member pointers
 * rather than a record, so one table can serve many records. Lines without a field of their own
 * wait in the record's kept_lines between the two directions.
 */
#include "dropfile/linefiles.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/text.h"

namespace tallix {

std::vector<std::string> split_drop_lines(std::string_view content, size_t max_lines,
                                          bool trim_lines) {
  std::vector<std::string> lines = split_text_lines(content, max_lines);
  // A file that came back as one line holding CRs uses CR alone as its line end.
  if (lines.size() == 1 && lines[0].find('\r') != std::string::npos) {
    std::string whole = std::move(lines[0]);
    lines.clear();
    size_t start = 0;
    // A final CR adds no empty line: "A\rB\r" gives "A" and "B", then start equals the size and
    // the loop breaks. An empty line in the middle, as in "A\r\rB", is kept so that later values
    // hold their line numbers.
    while (start <= whole.size() && lines.size() < max_lines) {
      size_t cr = whole.find('\r', start);
      if (cr == std::string::npos) {
        if (start < whole.size()) lines.push_back(whole.substr(start));
        break;
      }
      lines.push_back(whole.substr(start, cr - start));
      start = cr + 1;
    }
  }
  if (lines.size() > max_lines) lines.resize(max_lines);
  for (auto& l : lines) {
    // CRs go before the trim, so that blanks in front of a trailing CR are at the line's end when
    // trim runs.
    std::erase(l, '\r');
    if (trim_lines) l = trim(l);
  }
  return lines;
}

// --- A line-format drop file ---

void parse_line_format(const LineFormat& format, std::string_view content,
                       std::string_view file_name, CallerRecord& caller, const LocalTime& now) {
  // Set outside at_step and before any parsing, so the kind stays in the record even when the
  // parse throws.
  caller.drop_kind = format.kind;
  at_step(format.location, [&] {
    const std::vector<std::string> lines =
        split_drop_lines(content, format.line_count, format.trim_lines);
    // Holds references to the local lines and the caller's arguments, so a step must copy what it
    // wants to keep.
    const DropLines in{lines, file_name, now};
    if (format.before) format.before(caller, in);
    if (format.rows) apply_lines(*format.rows, lines, caller, now);
    if (format.after) format.after(caller, in);
  });
}

void read_line_format(const LineFormat& format, const std::string& path, CallerRecord& caller,
                      const LocalTime& now) {
  caller.drop_kind = format.kind;
  const std::string content =
      at_step(format.location, [&] { return open_drop_file(path, format.location).read_rest(); });
  parse_line_format(format, content, path, caller, now);
}

// --- Conversions ---

Conversion text(TextField f) {
  // An absent line arrives as empty text and clears the field; when_present prevents that.
  return {[f](CallerRecord& c, const LineIn& in) { c.*f = in.text; },
          [f](const CallerRecord& c, int) { return c.*f; }};
}

Conversion number(Int16Field f) {
  return {[f](CallerRecord& c, const LineIn& in) { c.*f = parse_int16(in.text); },
          [f](const CallerRecord& c, int) { return plain_decimal(c.*f); }};
}

Conversion number(Int32Field f) {
  return {[f](CallerRecord& c, const LineIn& in) { c.*f = parse_int32(in.text); },
          [f](const CallerRecord& c, int) { return plain_decimal(c.*f); }};
}

Conversion number_with_blank(Int32Field f) {
  return {[f](CallerRecord& c, const LineIn& in) { c.*f = parse_int32(in.text); },
          [f](const CallerRecord& c, int) { return with_leading_blank(c.*f); }};
}

Conversion number_with_blank(Int16Field f) {
  return {[f](CallerRecord& c, const LineIn& in) { c.*f = parse_int16(in.text); },
          [f](const CallerRecord& c, int) { return with_leading_blank(c.*f); }};
}

Conversion yes_no(Int16Field f, std::string yes, std::string yes_word, std::string no_word) {
  // The match is exact: with the default "Y", both "y" and "YES" give 0.
  return {[f, yes](CallerRecord& c, const LineIn& in) { c.*f = in.text == yes ? -1 : 0; },
          [f, yes_word, no_word](const CallerRecord& c, int) {
            return c.*f != 0 ? yes_word : no_word;
          }};
}

Conversion kept() {
  return {[](CallerRecord& c, const LineIn& in) { c.kept_lines[in.number] = in.text; },
          [](const CallerRecord& c, int line) { return c.kept(line); }};
}

Conversion kept_number16() {
  // The record holds the raw text, and parsing waits until the write, so c.kept(line) still shows
  // the line as it came.
  return {[](CallerRecord& c, const LineIn& in) { c.kept_lines[in.number] = in.text; },
          [](const CallerRecord& c, int line) { return plain_decimal(parse_int16(c.kept(line))); }};
}

Conversion kept_number32() {
  return {[](CallerRecord& c, const LineIn& in) { c.kept_lines[in.number] = in.text; },
          [](const CallerRecord& c, int line) { return plain_decimal(parse_int32(c.kept(line))); }};
}

// With both halves empty, apply_lines skips the row, while render_lines still puts out an empty
// line, so the lines after it keep their numbers.
Conversion not_used() { return {}; }

Conversion read_write(Conversion reading, Conversion writing) {
  return {std::move(reading.read), std::move(writing.write)};
}

Conversion also(Conversion base, LineReader extra) {
  LineReader first = std::move(base.read);
  return {[first, extra](CallerRecord& c, const LineIn& in) {
            // The base may have no reading half, but extra is called unchecked and must not be
            // empty. It runs second, so its value wins when both set the same field.
            if (first) first(c, in);
            extra(c, in);
          },
          std::move(base.write)};
}

Conversion read_only(Conversion base) { return {std::move(base.read), {}}; }

Conversion when_present(Conversion base) {
  LineReader r = std::move(base.read);
  return {[r](CallerRecord& c, const LineIn& in) {
            if (in.present && r) r(c, in);
          },
          std::move(base.write)};
}

// --- Tables ---

void apply_lines(const LineTable& table, const std::vector<std::string>& lines,
                 CallerRecord& caller, const LocalTime& now) {
  // LineIn stores a reference, so absent lines need a string that outlives the call.
  static const std::string empty;
  for (const LineRow& row : table) {
    if (!row.conv.read) continue;
    bool present = row.line >= 1 && static_cast<size_t>(row.line) <= lines.size();
    LineIn in{row.line, present ? lines[row.line - 1] : empty, present, now};
    row.conv.read(caller, in);
  }
}

std::vector<std::string> render_lines(const LineTable& table, const CallerRecord& caller,
                                      int line_count) {
  std::vector<std::string> out;
  for (int n = 1; n <= line_count; ++n) {
    // The first row for a number wins here, whereas apply_lines runs all rows that share a number.
    auto row =
        std::find_if(table.begin(), table.end(), [n](const LineRow& r) { return r.line == n; });
    std::string content;
    if (row != table.end() && row->conv.write) content = row->conv.write(caller, n);
    // Stopping, rather than skipping one line, keeps later values from moving up to a wrong line
    // number.
    if (row != table.end() && row->when == WriteWhen::NOT_EMPTY && content.empty()) break;
    out.push_back(std::move(content));
  }
  return out;
}

void write_line_file(const std::string& path, const std::vector<std::string>& lines) {
  size_t length = 0;
  for (const std::string& l : lines) length += l.size() + 2;
  std::string content;
  content.reserve(length);
  for (const std::string& l : lines) {
    // Marks where this line begins, so the replacement leaves the CR LF of earlier lines alone:
    // "A\nB" becomes "A B" plus its own line end.
    const size_t at = content.size();
    content += l;
    std::replace_if(content.begin() + static_cast<std::ptrdiff_t>(at), content.end(),
                    [](char c) { return c == '\r' || c == '\n'; }, ' ');
    content += "\r\n";
  }
  atomic_replace(path, content);
}

// --- Helpers ---

std::string plain_decimal(int64_t v) { return std::to_string(v); }

std::string with_leading_blank(int64_t v) {
  return v < 0 ? std::to_string(v) : " " + std::to_string(v);
}

std::string mid(std::string_view s, size_t from, size_t count) {
  // substr throws for a start past the end, and a `from` of 0 would wrap around.
  // mid("DORINFO2.DEF", 8, 1) is "2".
  if (from < 1 || from > s.size()) return {};
  return std::string(s.substr(from - 1, count));
}

std::string left(std::string_view s, size_t count) { return std::string(s.substr(0, count)); }

std::string right(std::string_view s, size_t count) {
  return count >= s.size() ? std::string(s) : std::string(s.substr(s.size() - count));
}

int16_t minute_of_hhmm(std::string_view hhmm) {
  // "12:30" gives 12 x 60 + 30 = 750. Hours and minutes are not range-checked: "99:99" gives 6039.
  int v = parse_int16(left(hhmm, 2)) * 60 + parse_int16(right(hhmm, 2));
  return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

void set_logon_now(CallerRecord& caller, const LocalTime& now) {
  caller.logon_time = time_hhmm(now);
  caller.logon_minute = static_cast<int16_t>(minute_of_day(now));
}

// Zero means no match, which leaves the fallback to the caller. "COM2:" gives 2 with REQUIRED or
// OPTIONAL and 0 with NONE; "COM0" and "COM5" give 0 in each mode.
int16_t com_port_number(std::string_view text, Colon colon) {
  std::string_view name = text;
  bool has_colon = !name.empty() && name.back() == ':';
  if (has_colon) name.remove_suffix(1);
  if (colon == Colon::REQUIRED && !has_colon) return 0;
  if (colon == Colon::NONE && has_colon) return 0;
  if (name.size() != 4 || name.substr(0, 3) != "COM") return 0;
  char d = name[3];
  return d >= '1' && d <= '4' ? static_cast<int16_t>(d - '0') : 0;
}

}  // namespace tallix

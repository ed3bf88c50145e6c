// Line-oriented drop files (one value per line): reading them, and the row tables from
// which both a format's reader and its writer work.
//
// A format is one LineTable: rows of {line, conversion}. The reader applies the rows in
// table order (a table that must apply a line early lists it early and says why); the
// writer writes lines 1..N, each from its row's writing half.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dropfile/caller_record.h"
#include "dropfile/getsys.h"

namespace tallix {

// The lines of a drop file's content: at most max_lines, fewer when the content ends
// earlier. Each is trimmed unless `trim_lines` is false. A CR is never part of a value: a
// file that uses CR alone as its line end is split on CR, and a stray CR inside a line is
// dropped.
std::vector<std::string> split_drop_lines(std::string_view content, size_t max_lines,
                                          bool trim_lines = true);

// One line as the reader sees it.
struct LineIn {
  int number;               // from 1
  const std::string& text;  // "" for a line the file does not have
  bool present;             // false when the file ended before this line
  const LocalTime& now;
};

using LineReader = std::function<void(CallerRecord&, const LineIn&)>;
using LineWriter = std::function<std::string(const CallerRecord&, int line)>;

// How one line is read and written back. An empty half means: not read (the line is
// ignored) or not written by this half.
struct Conversion {
  LineReader read;
  LineWriter write;
};

enum class WriteWhen {
  ALWAYS,
  NOT_EMPTY,  // the line is left out of the file when its content is empty
};

struct LineRow {
  int line;
  Conversion conv;
  WriteWhen when = WriteWhen::ALWAYS;
};

using LineTable = std::vector<LineRow>;

using TextField = std::string CallerRecord::*;
using Int16Field = int16_t CallerRecord::*;
using Int32Field = int32_t CallerRecord::*;

// --- Conversions shared by the formats ---

// The line as text, both ways.
Conversion text(TextField f);
// Parsed number in, plain decimal out.
Conversion number(Int16Field f);
Conversion number(Int32Field f);
// Parsed number in, decimal with a leading blank out (" 10", "-5").
Conversion number_with_blank(Int32Field f);
Conversion number_with_blank(Int16Field f);
// -1 when the line is exactly `yes`, else 0; written back as `yes_word` / `no_word`
// (the field counts as yes when non-zero).
Conversion yes_no(Int16Field f, std::string yes = "Y", std::string yes_word = "Y",
                  std::string no_word = "N");
// Kept for the write-back and returned as read.
Conversion kept();
// Kept for the write-back; written back as its parsed number (16- or 32-bit).
Conversion kept_number16();
Conversion kept_number32();
// Ignored by the reader and never written (a format without writer, or an unused line).
Conversion not_used();
// Reads with `reading`'s read half and writes with `writing`'s write half, for lines
// whose reading and writing use different fields (time left: read the start, write what
// is left now).
Conversion read_write(Conversion reading, Conversion writing);
// `base`, with `extra` run after its read (a kept line that also sets a field).
Conversion also(Conversion base, LineReader extra);
// Only the reading half of `base`: the format is never written.
Conversion read_only(Conversion base);
// `base`, applied only when the file has the line: a line the file does not have leaves
// the field as it was.
Conversion when_present(Conversion base);

// --- A line-format drop file ---

// What a format's parse sees besides its rows: every line read, the file's name (DORINFOx.DEF
// takes its node from it) and the time of the reading.
struct DropLines {
  const std::vector<std::string>& lines;
  std::string_view file_name;
  const LocalTime& now;
};

using DropLinesStep = void (*)(CallerRecord&, const DropLines&);

// One kind of line-format drop file, all that reading it needs.
struct LineFormat {
  DropFileKind kind;
  int16_t location;       // where its failures are reported (a missing file: 53 there)
  size_t line_count;      // lines read; the rest of the file is ignored
  bool trim_lines;        // false: values keep their blanks
  const LineTable* rows;  // applied in table order; nullptr for a format parsed whole
  DropLinesStep before;   // before the rows: values the file may replace (or nullptr)
  DropLinesStep after;    // after the rows: what the format sets beyond its lines
};

// The formats.
const LineFormat& door_sys_format();
const LineFormat& userinfo_dat_format();
const LineFormat& callinfo_bbs_format();
const LineFormat& chain_txt_format();
const LineFormat& dorinfo_def_format();
const LineFormat& sfdoors_dat_format();
const LineFormat& tribbs_sys_format();
const LineFormat& gtuser_bbs_format();

// Reads the drop file at `path` as `format`: the record's kind is set, the file opened once
// by open_drop_file (no plain file to read throws MissingDropFile at the format's location)
// and its content parsed. Every failure is reported at the format's location.
void read_line_format(const LineFormat& format, const std::string& path, CallerRecord& caller,
                      const LocalTime& now);

// The parse half: the record from the content of a file named `file_name` (only DORINFOx.DEF
// looks at the name), at the format's location. Reads no file.
void parse_line_format(const LineFormat& format, std::string_view content,
                       std::string_view file_name, CallerRecord& caller, const LocalTime& now);

// --- Applying and writing a table ---

// Applies the rows in table order to the lines read (absent lines are empty text).
void apply_lines(const LineTable& table, const std::vector<std::string>& lines,
                 CallerRecord& caller, const LocalTime& now);

// Lines 1..line_count from the table's writing halves. A NOT_EMPTY row whose content is
// empty is left out, and so is every line after it. A line without a row or without a
// writing half is written empty.
std::vector<std::string> render_lines(const LineTable& table, const CallerRecord& caller,
                                      int line_count);

// Writes the lines, each with CR LF, replacing the file atomically. A CR or LF inside a
// value would split the line for the BBS, so it is written as a blank.
void write_line_file(const std::string& path, const std::vector<std::string>& lines);

// --- Small helpers ---

std::string plain_decimal(int64_t v);
std::string with_leading_blank(int64_t v);
// Characters [from, from+count) of s with 1-based `from`, as BASIC's MID$: out-of-range
// parts are simply missing.
std::string mid(std::string_view s, size_t from, size_t count = std::string::npos);
std::string left(std::string_view s, size_t count);
std::string right(std::string_view s, size_t count);
// The minute of the day of an "HH:MM" text: parsed first two characters x 60 + parsed
// last two.
int16_t minute_of_hhmm(std::string_view hhmm);
// logon_time and logon_minute from the current time.
void set_logon_now(CallerRecord& caller, const LocalTime& now);
// Port number 1..4 of the exact names "COM1".."COM4" (case matters), else 0.
enum class Colon { REQUIRED, OPTIONAL, NONE };
int16_t com_port_number(std::string_view text, Colon colon);

}  // namespace tallix

// TALLIX.REQ: four values to a record (level, file ratio, byte ratio, description),
// separated by commas or line ends.
#include <string>
#include <vector>

#include "door/door.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/text.h"

namespace tallix {

namespace {

constexpr size_t MAX_DESCRIPTION = 70;

// Reads values one after another across the lines of the file.
//
// Decisions for what the file format leaves open:
// - Empty lines and lines of blanks between values are skipped, so blank lines between
//   records or at the end of the file are harmless. The file is at its end when only
//   blanks remain.
// - A value directly after a comma may be empty ("20,5,10," gives an empty description).
// - A number ends at a comma, a blank or the line end; a blank therefore also separates
//   two numbers ("20 5,10,..." is 20, 5, 10). It is read by the parsed-number rule:
//   a fraction is rounded to the nearest whole number (halves to even), a value that is
//   not a number gives 0, and a value past the 32-bit range saturates.
// - A text value may be in double quotes and then holds commas; an unclosed quote runs
//   to the end of its line, and anything between a closing quote and the next comma is
//   dropped. An unquoted text runs to the next comma or the line end, trailing blanks cut.
class ValueReader {
 public:
  explicit ValueReader(std::vector<std::string> lines) : lines_(std::move(lines)) {}

  // Nothing but blanks remains.
  bool at_end() const {
    for (size_t l = line_; l < lines_.size(); ++l) {
      size_t from = l == line_ ? col_ : 0;
      if (lines_[l].find_first_not_of(' ', std::min(from, lines_[l].size())) != std::string::npos)
        return false;
    }
    return true;
  }

  int32_t number() { return parse_int32(next(true)); }
  std::string text() { return next(false); }

 private:
  const std::string& line() const { return lines_[line_]; }
  bool at_line_end() const { return col_ >= line().size(); }
  void skip_blanks() {
    while (!at_line_end() && line()[col_] == ' ') ++col_;
  }

  std::string next(bool numeric) {
    if (line_ >= lines_.size())
      throw DoorError(ERR_INPUT_PAST_END, "TALLIX.REQ ends inside a record");
    skip_blanks();
    // At a line end a value continues on the next line with something in it, unless a
    // comma has just opened an empty value.
    if (!after_comma_) {
      while (at_line_end()) {
        if (++line_ >= lines_.size())
          throw DoorError(ERR_INPUT_PAST_END, "TALLIX.REQ ends inside a record");
        col_ = 0;
        skip_blanks();
      }
    }
    after_comma_ = false;

    std::string value;
    const std::string& ln = line();
    if (!at_line_end() && ln[col_] == '"') {
      size_t close = ln.find('"', col_ + 1);
      value =
          ln.substr(col_ + 1, close == std::string::npos ? std::string::npos : close - col_ - 1);
      col_ = close == std::string::npos ? ln.size() : close + 1;
      size_t comma = ln.find(',', col_);
      col_ = comma == std::string::npos ? ln.size() : comma;
    } else if (numeric) {
      size_t end = ln.find_first_of(", ", col_);
      if (end == std::string::npos) end = ln.size();
      value = ln.substr(col_, end - col_);
      col_ = end;
    } else {
      size_t end = ln.find(',', col_);
      if (end == std::string::npos) end = ln.size();
      value = trim_right(ln.substr(col_, end - col_));
      col_ = end;
    }
    end_value();
    return value;
  }

  // Consumes what ends a value: blanks, then one comma or the line end.
  void end_value() {
    skip_blanks();
    if (at_line_end()) {
      ++line_;
      col_ = 0;
    } else if (line()[col_] == ',') {
      ++col_;
      after_comma_ = true;
    }
  }

  std::vector<std::string> lines_;
  size_t line_ = 0;
  size_t col_ = 0;
  bool after_comma_ = false;
};

}  // namespace

RequirementRecord find_requirements(int32_t security_level, const std::string& path) {
  RequirementRecord record;
  ValueReader values(read_text_lines(path));
  while (!values.at_end() && record.level != security_level) {
    record.level = values.number();
    record.required_file_ratio = values.number();
    record.required_byte_ratio = values.number();
    record.description = values.text();
  }
  if (record.description.size() > MAX_DESCRIPTION) record.description.resize(MAX_DESCRIPTION);
  return record;
}

}  // namespace tallix

// Reading session records: one JSON object a line, as the door appends them. The reader
// streams: one record at a time, whatever the file's length. A line that is torn (no line
// end at the end of the file), not an object, or lacks a time and a name is skipped and
// counted, never fatal.
#pragma once
#include <cstdint>
#include <istream>
#include <string>

namespace tallix::standings {

struct SessionRow {
  std::string time;  // "YYYY-MM-DDTHH:MM:SS"
  std::string day;   // "YYYY-MM-DD"
  int node = 0;
  std::string name;  // UTF-8
  int level = 0;
  int64_t files_up = 0, files_down = 0;
  int64_t bytes_up = 0, bytes_down = 0;
  bool judged = false;  // the ratios below were judged (false: excluded level, cut short)
  double file_ratio = 0, byte_ratio = 0;
  int req_file_ratio = 0, req_byte_ratio = 0;
  std::string verdict;
  bool over_ratio = false;
  std::string ended;
};

// Parses one line (without its line end); false when it is no session record.
bool parse_session_line(const std::string& line, SessionRow& row);

class RecordReader {
 public:
  explicit RecordReader(std::istream& in) : in_(in) {}
  // The next record; false at the end of the input.
  bool next(SessionRow& row);
  uint64_t records() const { return records_; }
  uint64_t skipped() const { return skipped_; }

 private:
  std::istream& in_;
  std::string line_;
  uint64_t records_ = 0, skipped_ = 0;
};

// "YYYY-MM-DD" -> days since 1970-01-01, or false when it is no date.
bool day_number(const std::string& day, int64_t& out);
std::string day_of_number(int64_t days);

}  // namespace tallix::standings

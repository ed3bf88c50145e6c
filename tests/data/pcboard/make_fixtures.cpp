// Writes the PCBoard record fixtures of tests/data/pcboard/ and the sample node
// examples/pcboard/. The output is the same on every run, so the checked-in files can be
// remade and compared: make_pcboard_fixtures <source tree>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "dropfile/bytes.h"
#include "dropfile/caller_record.h"

namespace fs = std::filesystem;
using tallix::ByteField;
using tallix::ByteWriter;

namespace {

// A record whose bytes the door does not name hold a fixed pattern (NULs and high bytes
// included), so that a test can see every one of them carried through unchanged. Seed 0
// gives NULs, as a BBS leaves unused bytes (the sample node).
std::vector<uint8_t> patterned(size_t size, unsigned seed) {
  std::vector<uint8_t> r(size);
  if (seed == 0) return r;
  // 37 is odd, so 256 bytes in a row take 256 different values before the pattern repeats, and a
  // byte moved or lost shows. Seed 1 starts 11, 48, 85; the next seed is 11 higher at the same
  // offset, modulo 256.
  for (size_t i = 0; i < size; ++i) r[i] = static_cast<uint8_t>((i * 37 + seed * 11) % 256);
  return r;
}

// Text padded with NULs instead of blanks (USERS.SYS zero-filled fields).
void zero_filled(std::vector<uint8_t>& r, ByteField f, const std::string& s) {
  // The loop covers the whole width, so none of the pattern stays behind the text: "SECRET2" at
  // {91, 13} fills 91 to 97 and sets 98 to 103 to NUL. Longer text is cut at the width. The field
  // must lie inside r, as operator[] checks nothing.
  for (size_t i = 0; i < f.width; ++i)
    r[f.offset + i] = i < s.size() ? static_cast<uint8_t>(s[i]) : 0;
}

// Replaces the whole file and makes missing directories first. Binary mode keeps the bytes as they
// are; the callers have already put in CR LF where they want it.
void write_file(const fs::path& p, const std::vector<uint8_t>& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

// The line ends are added here as CR LF, the last line included, whatever the platform. An empty
// string gives an empty line, so the lines after it keep their numbers.
void write_lines(const fs::path& p, const std::vector<std::string>& lines) {
  std::vector<uint8_t> bytes;
  for (const std::string& l : lines) {
    bytes.insert(bytes.end(), l.begin(), l.end());
    bytes.push_back('\r');
    bytes.push_back('\n');
  }
  write_file(p, bytes);
}

struct PcbSys {
  std::string screen = "-1", printer = " 0", bell = "-1", alarm = " 0";
  std::string sysop_flag = "N", error_correcting = "-1", graphics = "Y", byte12 = "A";
  std::string port_speed = "19200", connect_speed = "14400";
  int16_t user_record = 2;
  std::string first_name = "JOHN", password = "SECRET";
  // Has to agree with logon_time: 10:00 is minute 10 * 60 = 600 of the day.
  int16_t logon_minute = 600, minutes_used = 12;
  std::string logon_time = "10:00";
  int16_t daily_kbytes = 500;
  // Blanks on both sides and letters between, so that trimming or shifting the four bytes changes
  // them.
  std::string carried_80 = " AB ";
  std::string full_name = "JOHN Q PUBLIC";
  int16_t minutes_left = 45;
  uint8_t node = 3;
  std::string com_port = "2";
};

// The pattern goes in first and the named fields over it; the other way round it would wipe them
// out. What no call below writes keeps the pattern: bytes 61 and 62, 65 to 79, 112 to 124 and
// those after 125.
std::vector<uint8_t> pcboard_sys(const PcbSys& s, unsigned seed) {
  std::vector<uint8_t> r = patterned(tallix::PCB_SYS_RECORD_SIZE, seed);
  ByteWriter w(r);
  w.text({0, 2}, s.screen);
  w.text({2, 2}, s.printer);
  w.text({4, 2}, s.bell);
  w.text({6, 2}, s.alarm);
  w.text({8, 1}, s.sysop_flag);
  w.text({9, 2}, s.error_correcting);
  w.text({11, 1}, s.graphics);
  w.text({12, 1}, s.byte12);
  w.text({13, 5}, s.port_speed);
  w.text({18, 5}, s.connect_speed);
  w.int16(23, s.user_record);
  w.text({25, 15}, s.first_name);
  w.text({40, 12}, s.password);
  w.int16(52, s.logon_minute);
  w.int16(54, s.minutes_used);
  w.text({56, 5}, s.logon_time);
  w.int16(63, s.daily_kbytes);
  w.text({80, 4}, s.carried_80);
  w.text({84, 25}, s.full_name);
  w.int16(109, s.minutes_left);
  w.byte(111, s.node);
  w.text({125, 1}, s.com_port);
  return r;
}

// An entry names what sets it apart and takes the rest from here, so a changed default changes
// several records: John gets level 20 and 57 times on this way.
struct PcbUser {
  std::string name, city, data_phone, home_phone;
  std::string last_call = "940315", expert = "N", protocol = "Z", last_scan = "940310";
  uint8_t level = 20;
  int16_t times_on = 57;
  uint8_t page_length = 23;
  int16_t uploads = 3, downloads = 12;
  std::string comment, expiration = "951231";
};

std::vector<uint8_t> users_file_record(const PcbUser& u, unsigned seed) {
  std::vector<uint8_t> r = patterned(tallix::PCB_USER_RECORD_SIZE, seed);
  ByteWriter w(r);
  w.text({0, 25}, u.name);
  w.text({25, 24}, u.city);
  w.text({61, 13}, u.data_phone);
  w.text({74, 13}, u.home_phone);
  w.text({87, 6}, u.last_call);
  w.text({98, 1}, u.expert);
  w.text({99, 1}, u.protocol);
  w.text({101, 6}, u.last_scan);
  w.byte(107, u.level);
  w.int16(108, u.times_on);
  w.byte(110, u.page_length);
  w.int16(111, u.uploads);
  w.int16(113, u.downloads);
  w.text({123, 30}, u.comment);
  w.text({185, 6}, u.expiration);
  return r;
}

// Joins the records with no header or separator, so the entry at index n starts at n *
// PCB_USER_RECORD_SIZE. An empty list gives an empty file.
std::vector<uint8_t> users_file(const std::vector<PcbUser>& users, unsigned seed) {
  std::vector<uint8_t> all;
  for (const PcbUser& u : users) {
    std::vector<uint8_t> r = users_file_record(u, seed);
    // Different filler per record shows a record written back in another's place: seed 2 gives 2,
    // 3, 4 for three users. Seed 0 has to stay 0, or the records after the first would no longer
    // be NUL-filled.
    if (seed != 0) ++seed;
    all.insert(all.end(), r.begin(), r.end());
  }
  return all;
}

// In the test set these values differ from John's entry in USERS (level 30 against 20, 58 times on
// against 57, 4 uploads against 3), so a value shows which file it was read from.
struct UsersSys {
  std::string full_name, city, password, data_phone, home_phone;
  // The two bytes, 0x12 and 0x34, differ, so a swapped order shows.
  int16_t carried_132 = 0x1234;
  std::string time_stamp = "09:59";
  uint8_t expert = 1;
  std::string protocol = "X";
  int16_t level = 30, times_on = 58;
  uint8_t page_length = 24;
  int16_t uploads = 4, downloads = 13;
  int32_t today_download_bytes = 100000;
  std::string comment;
  int16_t minutes_used_today = 30, expired_level = 10;
  int32_t download_bytes = 2500000, upload_bytes = 600000;
};

// USERS.SYS: the 258-byte record and, as the BBS writes it, more that the door never touches.
std::vector<uint8_t> users_sys(const UsersSys& u, unsigned seed) {
  std::vector<uint8_t> r = patterned(tallix::USERS_SYS_RECORD_SIZE + 42, seed);
  ByteWriter w(r);
  // Set outright, as the pattern would leave something else: with seed 7 it is (39 * 37 + 77) %
  // 256 = 240.
  w.byte(39, 0);
  zero_filled(r, {40, 26}, u.full_name);
  zero_filled(r, {66, 25}, u.city);
  zero_filled(r, {91, 13}, u.password);
  w.text({104, 14}, u.data_phone);
  w.text({118, 14}, u.home_phone);
  w.int16(132, u.carried_132);
  w.text({134, 6}, u.time_stamp);
  w.byte(140, u.expert);
  w.text({141, 1}, u.protocol);
  w.int16(145, u.level);
  w.int16(147, u.times_on);
  w.byte(149, u.page_length);
  w.int16(150, u.uploads);
  w.int16(152, u.downloads);
  w.int32(154, u.today_download_bytes);
  zero_filled(r, {158, 31}, u.comment);
  w.int16(220, u.minutes_used_today);
  w.int16(224, u.expired_level);
  w.int32(228, u.download_bytes);
  w.int32(232, u.upload_bytes);
  return r;
}

// PCBOARD.DAT: only lines 29 and 30 matter to the door; the rest stand for the BBS's own.
std::vector<std::string> pcboard_dat(const std::string& users, const std::string& caller_log) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 32; ++i) lines.push_back("setting " + std::to_string(i));
  lines[28] = users;
  lines[29] = caller_log;
  return lines;
}

// The record files use different seeds (1, 2 to 4, 7), so filler from one is not taken for filler
// of another.
void make_test_fixtures(const fs::path& dir) {
  write_file(dir / "PCBOARD.SYS", pcboard_sys(PcbSys{}, 1));
  PcbUser sysop{.name = "SYSOP",
                .city = "CAPITAL CITY",
                .data_phone = "555-0000",
                .home_phone = "555-0001",
                .level = 110,
                .comment = "the sysop"};
  PcbUser john{.name = "JOHN Q PUBLIC",
               .city = "SPRINGFIELD, IL",
               .data_phone = "217-555-0101",
               .home_phone = "217-555-0199",
               .comment = "Likes ratio doors"};
  PcbUser other{.name = "MARY MAJOR",
                .city = "OGDENVILLE",
                .data_phone = "555-0300",
                .home_phone = "555-0301",
                .level = 30,
                .comment = "another caller"};
  // John has to stay second: user_record in PCBOARD.SYS is 2 and the full name there is his, so
  // the places count from 1.
  write_file(dir / "USERS", users_file({sysop, john, other}, 2));
  UsersSys us{.full_name = "John Q Public",
              .city = "Shelbyville, IL",
              .password = "SECRET2",
              .data_phone = "217-555-0102",
              .home_phone = "217-555-0198",
              .comment = "From USERS.SYS"};
  write_file(dir / "USERS.SYS", users_sys(us, 7));
  write_lines(dir / "PCBOARD.DAT", pcboard_dat("C:\\PCB\\USERS", "C:\\PCB\\MAIN\\CALLER"));
}

void make_sample_node(const fs::path& dir) {
  // Designated initialisers have to follow the order of declaration. What is not named keeps its
  // default, user_record 2 among them, which is Pat's place in USERS.
  PcbSys sys{.sysop_flag = " ",
             .error_correcting = " 0",
             .byte12 = " ",
             .port_speed = "38400",
             .connect_speed = "Local",
             .first_name = "PAT",
             .password = "SAMPLE",
             .logon_minute = 1200,
             .minutes_used = 0,
             .logon_time = "20:00",
             .daily_kbytes = 2048,
             .carried_80 = "    ",
             .full_name = "PAT SAMPLE",
             .minutes_left = 60,
             .node = 1,
             .com_port = "0"};
  write_file(dir / "PCBOARD.SYS", pcboard_sys(sys, 0));
  PcbUser sysop{.name = "SAM SYSOP",
                .city = "SAMPLETON, ST",
                .data_phone = "555-0100",
                .home_phone = "555-0101",
                .level = 110,
                .times_on = 812,
                .uploads = 250,
                .downloads = 40,
                .comment = "the sysop",
                .expiration = "000000"};
  // Level 20, 3 uploads and 12 downloads come from the defaults and have to match the USERS.SYS
  // record below, which spells them out.
  PcbUser pat{.name = "PAT SAMPLE",
              .city = "SAMPLETON, ST",
              .data_phone = "555-0142",
              .home_phone = "555-0143",
              .times_on = 42,
              .page_length = 24,
              .comment = "sample caller",
              .expiration = "000000"};
  PcbUser chris{.name = "CHRIS EXAMPLE",
                .city = "ELSEWHERE, ST",
                .data_phone = "555-0150",
                .home_phone = "555-0151",
                .level = 10,
                .times_on = 2,
                .uploads = 0,
                .downloads = 1,
                .comment = "new caller",
                .expiration = "000000"};
  write_file(dir / "USERS", users_file({sysop, pat, chris}, 0));
  UsersSys us{.full_name = "PAT SAMPLE",
              .city = "SAMPLETON, ST",
              .password = "SAMPLE",
              .data_phone = "555-0142",
              .home_phone = "555-0143",
              .time_stamp = "20:00",
              .expert = 0,
              .protocol = "Z",
              .level = 20,
              .times_on = 42,
              .page_length = 24,
              .uploads = 3,
              .downloads = 12,
              .today_download_bytes = 0,
              .comment = "sample caller",
              .minutes_used_today = 15,
              .expired_level = 10,
              .download_bytes = 2500000,
              .upload_bytes = 600000};
  write_file(dir / "USERS.SYS", users_sys(us, 0));
  // The bare names hold no directory, so they stay the same wherever the sample is copied.
  write_lines(dir / "PCBOARD.DAT", pcboard_dat("USERS", "CALLER"));
  write_lines(dir / "TALLIX.CFG", {"USERS.SYS", "The Sample Board", "Sam", "Sysop", "",
                                   "TALLIX.LOG", "1", "100000", "/NONE", "STRICT", "NO"});
  // The third line's text contains a comma, so it is quoted to stay one field. Pat's level, 20,
  // has a line of its own.
  write_lines(dir / "TALLIX.REQ", {"10,0,0,New callers", "20,5,10,Regular callers",
                                   "30,10,20,\"Sysops, co-sysops\"", "110,0,0,The sysop"});
}

}  // namespace

// Returns 2 for a wrong argument count, 1 when an exception such as a failed write stops the work
// and 0 when both sets are done. Files written before a failure stay on disk.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_pcboard_fixtures <source tree>\n";
    return 2;
  }
  try {
    const fs::path root = argv[1];
    make_test_fixtures(root / "tests" / "data" / "pcboard" / "PCB");
    make_sample_node(root / "examples" / "pcboard");
  } catch (const std::exception& e) {
    std::cerr << "make_pcboard_fixtures: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

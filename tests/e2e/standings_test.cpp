// tallix-standings as a sysop runs it, and its pictures as a browser draws them: each SVG is
// rendered in headless Chromium, and the positions and sizes of what was drawn are read
// back from the renderer.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/support/spawn.h"
#include "tests/support/tempdir.h"

namespace tallix::test {
namespace {

std::string standings_program() { return std::string(TALLIX_BUILD_DIR) + "/tallix-standings"; }

// The status is the exit code, or 128 plus the signal number when a signal ended the program.
struct Ran {
  int status = -1;
  std::string out, err;
};

// Runs argv with standard output and error into files of `dir`; waits for its end.
Ran run(const TempDir& dir, const std::vector<std::string>& argv, int timeout_s = 120) {
  // Each run in the same directory reuses and truncates these two files, so their text is copied
  // into Ran before the next run. The child also works in that directory, which lets tests pass
  // plain file names.
  const std::string out = dir.file("run.out"), err = dir.file("run.err");
  const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // The timeout command sends TERM after timeout_s seconds and KILL 5 seconds later, so with the
  // default 120 the program is gone after about 125. That is why the waitpid below needs no limit
  // of its own.
  std::vector<std::string> timed = {"timeout", "-k", "5", std::to_string(timeout_s)};
  timed.insert(timed.end(), argv.begin(), argv.end());
  const pid_t pid = spawn(timed, {.cwd = dir.path(), .stdout_fd = o, .stderr_fd = e});
  ::close(o);
  ::close(e);
  Ran r;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // This follows the shell's convention: a child ended by SIGKILL, signal 9, gives 137.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = dir.read("run.out");
  r.err = dir.read("run.err");
  return r;
}

// A non-empty TALLIX_CHROMIUM wins and is returned unchecked. Otherwise the PATH directories are
// tried in order, with both names in one directory before the next, and an empty string means that
// none was found.
std::string find_chromium() {
  if (const char* named = std::getenv("TALLIX_CHROMIUM"); named && *named) return named;
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin");
  for (std::string d; std::getline(dirs, d, ':');)
    for (const char* name : {"chromium", "chromium-browser"})
      if (::access((d + "/" + name).c_str(), X_OK) == 0) return d + "/" + name;
  return "";
}

// What the renderer drew: one element of a class, with its data value and its box.
struct Drawn {
  // The day is "-" for an element without a data-day. The class must be a single word, because the
  // fields travel separated by spaces.
  std::string cls, day;
  double value = 0;
  double left = 0, top = 0, width = 0, height = 0;
  bool on_top = false;  // the element the renderer finds at its box's centre
  // Vertical positions grow downwards, so a larger value lies lower on the page.
  double bottom() const { return top + height; }
  double centre_y() const { return top + height / 2; }
};

// Renders `svg` in a page of Chromium's and reads back every marked element's box.
std::vector<Drawn> render(const TempDir& dir, const std::string& chromium, const std::string& svg) {
  std::ofstream page(dir.file("page.html"));
  // The script measures the elements after layout and writes one "@" row for each into the pre
  // element, from where --dump-dom brings them to standard output. Attribute values are strings,
  // so a value of "0" still counts as present in the || chain, and only a missing or empty one
  // falls through to the next.
  page << "<!doctype html><html><body style=\"margin:0\">" << svg
       << "<pre id=\"drawn\"></pre><script>\n"
          "const rows = [];\n"
          "for (const el of document.querySelectorAll('[data-day], [data-ratio]')) {\n"
          "  const r = el.getBoundingClientRect();\n"
          "  const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);\n"
          "  const v = el.dataset.bytes || el.dataset.percent || el.dataset.ratio;\n"
          "  rows.push(['@', el.getAttribute('class'), el.dataset.day || '-', v, r.left, r.top,\n"
          "             r.width, r.height, hit === el || el.contains(hit) ? 1 : 0].join(' '));\n"
          "}\n"
          "document.getElementById('drawn').textContent = rows.join('\\n');\n"
          "</script></body></html>\n";
  // Closing flushes the page to disk before Chromium opens it.
  page.close();
  std::vector<std::string> argv = {chromium,
                                   "--headless",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--window-size=1000,600",
                                   "--user-data-dir=" + dir.mkdir("profile"),
                                   "--dump-dom",
                                   "file://" + dir.file("page.html")};
  // Chromium will not start as root with its sandbox; a sysop's account needs no such flag.
  if (::geteuid() == 0) argv.insert(argv.begin() + 1, "--no-sandbox");
  const Ran r = run(dir, argv);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<Drawn> out;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    // The marker is searched for anywhere in the line, because the first row follows the pre tag
    // on the same line. The script's own source is dumped too, but there a quote follows the @, so
    // it does not match.
    const size_t at = line.find("@ ");
    if (at == std::string::npos) continue;
    std::istringstream f(line.substr(at + 2));
    Drawn d;
    int on_top = 0;
    f >> d.cls >> d.day >> d.value >> d.left >> d.top >> d.width >> d.height >> on_top;
    d.on_top = on_top == 1;
    // A row counts only if all eight fields were read. The last row runs straight into the closing
    // tag, which does no harm, as reading the integer stops at "<".
    if (f) out.push_back(d);
  }
  return out;
}

// Gives the first match, or null when nothing was drawn for that class and day. The pointer leads
// into `all` and is good only while that vector lives unchanged.
const Drawn* find(const std::vector<Drawn>& all, const std::string& cls, const std::string& day) {
  for (const Drawn& d : all)
    if (d.cls == cls && d.day == day) return &d;
  return nullptr;
}

// Builds one record line ending in a newline, so that calls can be joined into a file. The values
// up and down are the caller's running totals, not the traffic of one session. The name goes in
// unescaped and must hold no quote or backslash.
std::string record(const std::string& day, const std::string& name, int64_t up, int64_t down,
                   double file_ratio, double byte_ratio, bool over) {
  std::ostringstream s;
  s << "{\"time\":\"" << day << "T12:00:00\",\"node\":1,\"name\":\"" << name
    << "\",\"level\":20,\"req_file_ratio\":5,\"req_byte_ratio\":10,\"files_up\":1,\"bytes_up\":"
    << up << ",\"bytes_down\":" << down << ",\"file_ratio\":" << file_ratio
    << ",\"byte_ratio\":" << byte_ratio << ",\"over_ratio\":" << (over ? "true" : "false") << "}\n";
  return s.str();
}

class Pictures : public ::testing::Test {
 protected:
  void SetUp() override {
    chromium = find_chromium();
    // A skip in SetUp keeps the test body from running, so the bodies can rely on a Chromium path.
    if (chromium.empty()) GTEST_SKIP() << "no chromium on PATH (Debian package chromium)";
  }
  TempDir dir;
  std::string chromium;
};

TEST_F(Pictures, TheBoardsBarsAndShareAreDrawnToScale) {
  // Growth per day: Dec 2: up 1 MiB, down 2 MiB; Dec 3: nothing moved; Dec 4: up 4 MiB,
  // down 1 MiB. Sessions over ratio: Dec 2 one of two (50%), Dec 4 none (0%), Dec 5 all.
  const int64_t M = 1 << 20;
  // The Dec 1 rows lie before --since and set the starting totals at 0. For A, Dec 4 then shows 5M
  // - M = 4M up and 3M - 2M = 1M down.
  dir.write("records.jsonl", record("2026-12-01", "A", 0, 0, 1, 1, false) +
                                 record("2026-12-01", "B", 0, 0, 1, 1, false) +
                                 record("2026-12-02", "A", M, 2 * M, 1, 1, true) +
                                 record("2026-12-02", "B", 0, 0, 1, 1, false) +
                                 record("2026-12-04", "A", 5 * M, 3 * M, 1, 1, false) +
                                 record("2026-12-05", "B", 0, 0, 9, 1, true));
  const Ran made = run(dir, {standings_program(), "picture", "--since", "2026-12-02", "-o",
                             "board.svg", "records.jsonl"});
  ASSERT_EQ(made.status, 0) << made.err;
  const auto drawn = render(dir, chromium, dir.read("board.svg"));
  const Drawn* up2 = find(drawn, "up", "2026-12-02");
  const Drawn* down2 = find(drawn, "down", "2026-12-02");
  const Drawn* up3 = find(drawn, "up", "2026-12-03");
  const Drawn* up4 = find(drawn, "up", "2026-12-04");
  const Drawn* down4 = find(drawn, "down", "2026-12-04");
  // Dec 3 has no sessions, yet its bar must exist with no height, so that the day keeps its place
  // in the row.
  ASSERT_TRUE(up2 && down2 && up3 && up4 && down4) << made.out;
  EXPECT_EQ(find(drawn, "up", "2026-12-01"), nullptr);  // before the period
  EXPECT_EQ(up2->value, M);
  EXPECT_EQ(up4->value, 4 * M);
  // The comparisons below allow 1 pixel, so the smallest bar must be well above that; bars of no
  // height at all would pass them too.
  EXPECT_GT(up2->height, 10);
  EXPECT_NEAR(down2->height, 2 * up2->height, 1.0);
  EXPECT_NEAR(up4->height, 4 * up2->height, 1.0);
  EXPECT_NEAR(down4->height, up2->height, 1.0);
  EXPECT_NEAR(up3->height, 0, 0.01);
  // Every bar stands on the one base line, in day order, and nothing covers it.
  for (const Drawn* bar : {up2, down2, up4, down4}) {
    // The Dec 3 bar is left out of this loop, as a box without height has nothing to hit at its
    // centre.
    EXPECT_NEAR(bar->bottom(), up2->bottom(), 0.5);
    EXPECT_TRUE(bar->on_top) << bar->cls << " " << bar->day;
  }
  EXPECT_LT(up2->left, down2->left);
  EXPECT_LT(down2->left, up3->left);
  EXPECT_LT(up3->left, up4->left);
  // The share of sessions over ratio: 50% midway between 0% and 100%, no point for a day
  // without sessions.
  const Drawn* half = find(drawn, "share", "2026-12-02");
  const Drawn* none = find(drawn, "share", "2026-12-04");
  const Drawn* all = find(drawn, "share", "2026-12-05");
  ASSERT_TRUE(half && none && all);
  EXPECT_EQ(find(drawn, "share", "2026-12-03"), nullptr);
  EXPECT_EQ(half->value, 50);
  EXPECT_NEAR(half->centre_y(), (none->centre_y() + all->centre_y()) / 2, 1.0);
  // The midpoint check would also hold on a scale turned upside down; this one fixes the
  // direction, with 100% above 0%.
  EXPECT_LT(all->centre_y(), none->centre_y());
  EXPECT_NEAR(none->centre_y(), up2->bottom(), 1.0);  // 0% on the base line
}

TEST_F(Pictures, ACallersRatiosAndRequirementsAreDrawnWhereTheyBelong) {
  // The name holds characters that are markup in SVG, and it must match the record as typed while
  // appearing escaped in the picture. The other caller's ratios of 50 are there to show up if
  // records were not filtered by name.
  dir.write("records.jsonl", record("2026-12-01", "PAT <&> SAMPLE", 1, 1, 2, 4, false) +
                                 record("2026-12-01", "OTHER", 1, 1, 50, 50, true) +
                                 record("2026-12-02", "PAT <&> SAMPLE", 1, 1, 3, 8, false) +
                                 record("2026-12-02", "PAT <&> SAMPLE", 1, 1, 6, 12, true) +
                                 record("2026-12-04", "PAT <&> SAMPLE", 1, 1, 5, 10, false));
  const Ran made =
      run(dir, {standings_program(), "caller", "PAT <&> SAMPLE", "-o", "pat.svg", "records.jsonl"});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string svg = dir.read("pat.svg");
  EXPECT_NE(svg.find("Ratios of PAT &lt;&amp;&gt; SAMPLE"), std::string::npos);
  const auto drawn = render(dir, chromium, svg);
  // The pointers lead into `drawn`. Looking up a day that was not drawn would insert a null
  // pointer, so use [] only for days known to have a point.
  std::map<std::string, const Drawn*> file, byte;
  for (const Drawn& d : drawn) {
    if (d.cls == "file") file[d.day] = &d;
    if (d.cls == "byte") byte[d.day] = &d;
  }
  ASSERT_EQ(file.size(), 3u);  // one point a day: the day's last session; OTHER is not drawn
  // Dec 2 has two sessions, with file ratios 3 and then 6; the later one in the file is the one
  // drawn.
  EXPECT_EQ(file["2026-12-02"]->value, 6);
  const Drawn* req_file = nullptr;
  const Drawn* req_byte = nullptr;
  for (const Drawn& d : drawn) {
    if (d.cls == "req-file") req_file = &d;
    if (d.cls == "req-byte") req_byte = &d;
  }
  ASSERT_TRUE(req_file && req_byte);
  // A point at the required ratio sits on its dashed line; a higher ratio is drawn higher,
  // and the scale is linear.
  EXPECT_NEAR(file["2026-12-04"]->centre_y(), req_file->centre_y(), 1.0);
  // The Dec 4 session has the ratios 5 and 10, the same numbers that record() writes as the
  // required file and byte ratios.
  EXPECT_NEAR(byte["2026-12-04"]->centre_y(), req_byte->centre_y(), 1.0);
  EXPECT_LT(file["2026-12-02"]->centre_y(), file["2026-12-04"]->centre_y());
  EXPECT_LT(file["2026-12-04"]->centre_y(), file["2026-12-01"]->centre_y());
  // The file ratio is 2 on Dec 1 and 6 on Dec 2, so the distance between the two points covers 4
  // units of the scale.
  const double per_unit = (file["2026-12-01"]->centre_y() - file["2026-12-02"]->centre_y()) / 4;
  // From the file ratio 2 to the byte ratio 10 is 8 units. Measuring between the two series shows
  // that both are drawn on one scale.
  EXPECT_NEAR(file["2026-12-01"]->centre_y() - byte["2026-12-04"]->centre_y(), 8 * per_unit, 1.0);
  // The days keep their distance: Dec 3 is an empty slot between Dec 2 and Dec 4.
  const double step = file["2026-12-02"]->left - file["2026-12-01"]->left;
  // Left edges can stand for the points' places only while all the points are equally wide.
  EXPECT_NEAR(file["2026-12-04"]->left - file["2026-12-02"]->left, 2 * step, 1.0);
}

TEST(StandingsProgram, BadInputIsCountedAndABadCommandLineSaysWhy) {
  TempDir dir;
  // One good record, one line that is no JSON, and one record cut off in the middle without a
  // newline. The last two make up the 2 skipped lines, and they must not change the exit status.
  dir.write("records.jsonl", record("2026-12-01", "A", 10, 20, 1, 2, false) + "garbage\n" +
                                 "{\"time\":\"2026-12-01T12:00:00\",\"name\":\"TOR");
  Ran r = run(dir, {standings_program(), "bulletin", "--ascii", "records.jsonl"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("1 sessions by 1 callers"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("2 lines skipped"), std::string::npos) << r.err;
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  // A command line that makes no sense ends with 2, a file that cannot be read or written with 1.
  // In both cases the error output must contain the text in `says`.
  const Row rows[] = {
      {"no command", {}, 2, "no command given"},
      {"unknown command", {"chart", "records.jsonl"}, 2, "unknown command 'chart'"},
      {"bulletin option on a picture",
       {"picture", "--utf8", "records.jsonl"},
       2,
       "for the bulletin only"},
      {"bad date", {"bulletin", "--since", "12/01/26", "records.jsonl"}, 2, "YYYY-MM-DD"},
      {"bad top", {"bulletin", "--top", "0", "records.jsonl"}, 2, "1 to 10"},
      {"no records", {"bulletin"}, 2, "no records file"},
      {"missing file", {"bulletin", "nowhere.jsonl"}, 1, "nowhere.jsonl"},
      {"unwritable output",
       {"picture", "-o", "/nonexistent/dir/x.svg", "records.jsonl"},
       1,
       "x.svg"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> argv = {standings_program()};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    // Each run truncates the output files, so a message from an earlier row cannot satisfy a later
    // one.
    r = run(dir, argv);
    EXPECT_EQ(r.status, row.status);
    EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
  }
}

// The --today option fixes the date, so the result does not depend on the clock. The "-" in place
// of a file name stands for standard input.
TEST(StandingsProgram, DaysCountBackFromTodayAndStdinIsRead) {
  TempDir dir;
  dir.write("records.jsonl", record("2026-11-01", "OLD", 10, 0, 1, 1, false) +
                                 record("2026-12-30", "NEW", 10, 0, 1, 1, false));
  // The run() helper has no way to pass a standard input, so this test opens the files and starts
  // the program itself.
  const int in = ::open(dir.file("records.jsonl").c_str(), O_RDONLY | O_CLOEXEC);
  const std::string out = dir.file("run.out");
  const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const pid_t pid = spawn(
      {standings_program(), "bulletin", "--ascii", "--days", "7", "--today", "2026-12-31", "-"},
      {.stdin_fd = in, .stdout_fd = o});
  ::close(in);
  ::close(o);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string text = dir.read("run.out");
  // The 7 days include today, so the period starts on 31 - 7 + 1 = 25 December. The record of 30
  // December falls inside it and that of 1 November does not.
  EXPECT_NE(text.find("2026-12-25 to 2026-12-31"), std::string::npos) << text;
  EXPECT_NE(text.find("NEW"), std::string::npos);
  EXPECT_EQ(text.find("OLD"), std::string::npos);
}

}  // namespace
}  // namespace tallix::test

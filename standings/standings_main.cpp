// tallix-standings: the caller bulletin and the sysop's pictures from session records.
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/program_info.h"
#include "standings/bulletin.h"
#include "standings/pictures.h"
#include "standings/standings_usage.h"

namespace {

using namespace tallix::standings;

// Runs one command from argument list to finished output. The main function lets the shared help
// and version handler answer first, then parses into a Command, and a non-empty reason from the
// parser ends the program with status 2. Otherwise the run turns the date options into a period,
// reads the records once, and builds the whole result as a string before any output is opened.
// Failures to open, read or write give status 1.
struct Command {
  std::string verb;
  std::string caller;
  std::string records;
  std::string output;
  BulletinOptions bulletin;
  std::optional<int64_t> since, today;
  std::optional<int> days;
};

int usage_error(const std::string& why) {
  std::fprintf(stderr, "tallix-standings: %s\nTry 'tallix-standings --help'.\n", why.c_str());
  return 2;
}

bool whole_number(const std::string& text, int low, int high, int& out) {
  // Six digits at most keep std::stoi within int, and signs and spaces fail the digit check. `out`
  // is written even when the range test then fails: 11 against 1 to 10 stores 11 and returns
  // false.
  if (text.empty() || text.size() > 6) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  out = std::stoi(text);
  return out >= low && out <= high;
}

// Today in local time, passed through YYYY-MM-DD text so that it gets its number from the same
// day_number as dates typed by the user.
int64_t system_today() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  int64_t day = 0;
  day_number(buf, day);
  return day;
}

// Reads the command line into `c`; "" when it is good, else why not.
std::string parse(int argc, char** argv, Command& c) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return "no command given";
  c.verb = args[0];
  if (c.verb != "bulletin" && c.verb != "picture" && c.verb != "caller")
    return "unknown command '" + c.verb + "'";
  size_t i = 1;
  if (c.verb == "caller") {
    if (i >= args.size()) return "caller needs a NAME";
    // Taken as it stands, so a name that begins with '-' is not mistaken for an option.
    c.caller = args[i++];
  }
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Steps `i` onto the option's argument, so the loop does not see it again. `a` still refers to
    // the option itself, which the messages rely on.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    const bool for_bulletin =
        a == "--utf8" || a == "--ascii" || a == "--top" || a == "--hide-names";
    if (for_bulletin && c.verb != "bulletin") return a + " is for the bulletin only";
    if (a == "--utf8") {
      c.bulletin.format = BulletinFormat::AnsiUtf8;
    } else if (a == "--ascii") {
      c.bulletin.format = BulletinFormat::Ascii;
    } else if (a == "--hide-names") {
      c.bulletin.show_names = false;
    } else if (a == "--top") {
      const auto v = value();
      int n = 0;
      if (!v || !whole_number(*v, 1, 10, n)) return "--top takes a number from 1 to 10";
      c.bulletin.top = static_cast<size_t>(n);
    } else if (a == "--days") {
      const auto v = value();
      int n = 0;
      if (!v || !whole_number(*v, 1, 100000, n)) return "--days takes a number of days";
      c.days = n;
    } else if (a == "--since" || a == "--today") {
      const auto v = value();
      int64_t day = 0;
      if (!v || !day_number(*v, day)) return a + " takes a date as YYYY-MM-DD";
      (a == "--since" ? c.since : c.today) = day;
    } else if (a == "-o") {
      const auto v = value();
      if (!v || v->empty()) return "-o takes a file name";
      // A lone "-" fails the size test and falls through to become the records name, meaning
      // standard input.
      c.output = *v;
    } else if (a.size() > 1 && a[0] == '-') {
      return "unknown option '" + a + "'";
    } else if (c.records.empty()) {
      c.records = a;
    } else {
      return "more than one records file";
    }
  }
  if (c.records.empty()) return "no records file given (- for standard input)";
  return "";
}

Period period_of(const Command& c) {
  Period p;
  if (c.since) p.first = *c.since;
  // Both ends count, hence the + 1: 7 days ending on day 20000 start at 19994. With --since as
  // well, the later start wins. Without --days, --today still ends the period.
  if (c.days) {
    p.last = c.today ? *c.today : system_today();
    p.first = std::max(p.first, p.last - *c.days + 1);
  } else if (c.today) {
    p.last = *c.today;
  }
  return p;
}

std::string period_text(const Period& p, const BoardStandings& b) {
  // With neither end limited, the text names the first and last days that have sessions, which the
  // ordered map holds at its two ends. Otherwise it names the limits asked for, whether or not
  // sessions fall on them.
  if (p.first == Period{}.first && p.last == Period{}.last) {
    if (b.days.empty()) return "";
    return day_of_number(b.days.begin()->first) + " to " + day_of_number(b.days.rbegin()->first);
  }
  const std::string from = p.first == Period{}.first ? "the first session" : day_of_number(p.first);
  const std::string to = p.last == Period{}.last ? "the last" : day_of_number(p.last);
  return from + " to " + to;
}

int run(const Command& c) {
  // Declared outside the branch because `in` may point to it until the end of the run.
  std::ifstream file;
  std::istream* in = &std::cin;
  if (c.records != "-") {
    file.open(c.records, std::ios::binary);
    if (!file) {
      std::perror(("tallix-standings: " + c.records).c_str());
      return 1;
    }
    in = &file;
  }
  const Period period = period_of(c);
  std::string out;
  uint64_t skipped = 0;
  if (c.verb == "caller") {
    out = caller_picture(c.caller, caller_history(*in, period, c.caller, skipped));
  } else {
    const BoardStandings board = gather(*in, period);
    skipped = board.skipped;
    if (c.verb == "picture") {
      out = board_picture(board, period);
    } else {
      BulletinOptions o = c.bulletin;
      o.period_text = period_text(period, board);
      out = make_bulletin(board, o);
    }
  }
  // Reaching the end of the input does not set bad(), only a real read failure does. Checked
  // before the output file is opened, so a failed read leaves an earlier file untouched.
  if (in->bad()) {
    std::fprintf(stderr, "tallix-standings: %s: read error\n", c.records.c_str());
    return 1;
  }
  // Goes to standard error to keep the bulletin or SVG on standard output intact; the exit status
  // is unaffected.
  if (skipped > 0)
    std::fprintf(stderr, "tallix-standings: %llu line%s skipped (torn, or not a session record)\n",
                 static_cast<unsigned long long>(skipped), skipped == 1 ? "" : "s");
  if (c.output.empty()) {
    std::cout << out;
    // Buffered output may fail only when flushed, so the stream is tested after this.
    std::cout.flush();
    if (!std::cout) {
      std::fprintf(stderr, "tallix-standings: cannot write to standard output\n");
      return 1;
    }
    return 0;
  }
  std::ofstream o(c.output, std::ios::binary | std::ios::trunc);
  o << out;
  // Closing writes out what is still buffered and sets the fail state on error, so the one test
  // below covers opening, writing and closing.
  o.close();
  if (!o) {
    std::perror(("tallix-standings: " + c.output).c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before parse, which would refuse --help as an unknown command.
  if (auto answered = tallix::answer_info_request(argc, argv, tallix::standings_program_info()))
    return *answered;
  Command c;
  const std::string why = parse(argc, argv, c);
  if (!why.empty()) return usage_error(why);
  return run(c);
}

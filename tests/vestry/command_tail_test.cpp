// The command tail's options, the markers of the drop-file path and the caller's
// character set: text in, options out, with the environment given as a table.
#include "vestry/command_tail.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tallix {
namespace {

using Env = std::map<std::string, std::string>;

// Checks the way from a command tail to the options and paths of a session. parse_start_options
// turns the tail into StartOptions; the functions for the character set, drop-file path and record
// path then take those options together with the environment, so that a word in the tail can win
// over a variable. lookup plays the environment: it returns a closure that holds its own copy of
// the table and gives an empty string for a missing name, so the results do not depend on the
// machine's variables.
EnvLookup lookup(const Env& env) {
  return [env](const std::string& name) {
    auto it = env.find(name);
    return it == env.end() ? std::string() : it->second;
  };
}

// The defaults are what a tail without options must give, so a row names just the fields it
// expects to differ. Designated initialisers have to follow the order of declaration here.
struct Parsed {
  std::string path = {};
  int16_t irq = 0;
  bool fd = false;
  bool local = false;
  bool utf8 = false;
  std::optional<std::string> node = std::nullopt;
  // No DROP= word gives nullopt, while a bare DROP= gives an empty string; the comparison below
  // tells them apart.
  std::optional<std::string> drop = std::nullopt;
};

struct TailRow {
  const char* name;
  // A std::string rather than a char pointer, as one tail holds a NUL in the middle and needs its
  // length of 8 given.
  std::string tail;
  Env env;
  Parsed want;
};

TEST(CommandTail, TailsGiveTheirOptions) {
  // An irq is the one digit after a slash, so /10 gives 1. LOCAL and FD are found even inside
  // C:\LOCAL\FDOOR, but not in /usr/local, where the word has a later slash. The same rule parts
  // /3, an option, from /3rd/tallix.cfg, a path. %IRQ% needs a slash outside the path: with IRQ=5,
  // "/ %IRQ%" gives 5.
  const std::vector<TailRow> rows = {
      // DOS-style tails: the options anywhere in the upper-cased tail, also inside the path.
      {"irq digit and FD",
       "C:\\BBS\\TALLIX.CFG /3 FD",
       {},
       {.path = "C:\\BBS\\TALLIX.CFG", .irq = 3, .fd = true}},
      {"irq digit and FD after a bare name",
       "TALLIX.CFG /3 FD",
       {},
       {.path = "TALLIX.CFG", .irq = 3, .fd = true}},
      {"LOCAL after a DOS path",
       "C:\\DOORS\\TALLIX.CFG LOCAL",
       {},
       {.path = "C:\\DOORS\\TALLIX.CFG", .local = true}},
      {"a slash followed by 10 gives 1", "x.cfg /10", {}, {.path = "X.CFG", .irq = 1}},
      {"lower-case %irq% counts with a slash",
       "a.cfg / %irq%",
       {{"IRQ", "5"}},
       {.path = "A.CFG", .irq = 5}},
      {"%IRQ% without slash or star does not", "a.cfg %IRQ%", {{"IRQ", "5"}}, {.path = "A.CFG"}},
      {"a star alone names no irq", "c.cfg *", {}, {.path = "C.CFG"}},
      {"options inside a DOS path",
       "C:\\LOCAL\\FDOOR\\TALLIX.CFG",
       {},
       {.path = "C:\\LOCAL\\FDOOR\\TALLIX.CFG", .fd = true, .local = true}},
      {"leading blanks removed, ends at CR",
       "   b.cfg local\rFD",
       {},
       {.path = "B.CFG", .local = true}},
      {"ends at NUL", std::string("b.cfg\0FD", 8), {}, {.path = "B.CFG"}},
      // Linux paths: a word with a "/" after its first character holds no options.
      {"a path under /usr/local",
       "/usr/local/etc/tallix/TALLIX.CFG",
       {},
       {.path = "/USR/LOCAL/ETC/TALLIX/TALLIX.CFG"}},
      {"a path under fdoors",
       "/srv/bbs/fdoors/tallix.cfg",
       {},
       {.path = "/SRV/BBS/FDOORS/TALLIX.CFG"}},
      {"a relative path", "doors/fd/local/tallix.cfg", {}, {.path = "DOORS/FD/LOCAL/TALLIX.CFG"}},
      {"a digit after a path's slash names no irq",
       "/3rd/tallix.cfg",
       {},
       {.path = "/3RD/TALLIX.CFG"}},
      {"%IRQ% needs a slash outside the path",
       "/opt/tallix.cfg %IRQ%",
       {{"IRQ", "5"}},
       {.path = "/OPT/TALLIX.CFG"}},
      {"%IRQ% with a lone slash",
       "/opt/tallix.cfg / %IRQ%",
       {{"IRQ", "5"}},
       {.path = "/OPT/TALLIX.CFG", .irq = 5}},
      {"options as words after a path",
       "/srv/fdoors/tallix.cfg FD /4 local",
       {},
       {.path = "/SRV/FDOORS/TALLIX.CFG", .irq = 4, .fd = true, .local = true}},
      {"a word glued to /3 is a path", "TALLIX.CFG/3", {}, {.path = "TALLIX.CFG/3"}},
      // The words of a node: whole words, any case, holding no options themselves.
      {"NODE= gives the node",
       "/bbs/tallix.cfg FD NODE=2",
       {},
       {.path = "/BBS/TALLIX.CFG", .fd = true, .node = "2"}},
      {"DROP= keeps its case",
       "tallix.cfg drop=/Srv/Node1/door.sys",
       {},
       {.path = "TALLIX.CFG", .drop = "/Srv/Node1/door.sys"}},
      {"DROP= hides LOCAL and FD",
       "tallix.cfg DROP=C:\\FD\\LOCAL\\DOOR.SYS",
       {},
       {.path = "TALLIX.CFG", .drop = "C:\\FD\\LOCAL\\DOOR.SYS"}},
      {"NODE= hides an irq slash", "tallix.cfg NODE=/3", {}, {.path = "TALLIX.CFG", .node = "/3"}},
      {"the first NODE= counts",
       "tallix.cfg NODE=1 node=2",
       {},
       {.path = "TALLIX.CFG", .node = "1"}},
      {"an empty DROP=", "tallix.cfg DROP=", {}, {.path = "TALLIX.CFG", .drop = ""}},
      {"UTF8", "tallix.cfg FD utf8", {}, {.path = "TALLIX.CFG", .fd = true, .utf8 = true}},
      {"UTF-8", "tallix.cfg UTF-8", {}, {.path = "TALLIX.CFG", .utf8 = true}},
      {"UTF8 only as a whole word", "tallix.cfg UTF8X", {}, {.path = "TALLIX.CFG"}},
      {"a short last word", "tallix.cfg ab", {}, {.path = "TALLIX.CFG"}},
      {"an empty tail", "", {}, {.path = ""}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const StartOptions o = parse_start_options(row.tail, lookup(row.env));
    EXPECT_EQ(o.settings_path, row.want.path);
    EXPECT_EQ(o.comm_irq, row.want.irq);
    // use_fossil is a number, so the expected flag is turned into 1 or 0 before comparing.
    EXPECT_EQ(o.use_fossil, row.want.fd ? 1 : 0);
    EXPECT_EQ(o.local, row.want.local);
    EXPECT_EQ(o.utf8, row.want.utf8);
    EXPECT_EQ(o.node, row.want.node);
    EXPECT_EQ(o.drop, row.want.drop);
  }
}

struct MarkerRow {
  const char* name;
  const char* text;
  // The value of the NODE= word. With nullopt, %NODE% falls back to the variable NODE, as the
  // NODE7 and NODE9 rows show.
  std::optional<std::string> node = std::nullopt;
  Env env;
  const char* want;
};

TEST(DropFileMarkers, MarkersTakeTheEnvironmentAndTheNode) {
  // In 50%%PCBDIR% the first % is followed by another, begins no marker and stays; the second
  // opens %PCBDIR%, which gives 50%P. A blank or small letters between the signs make no marker.
  // The value %NODE% put in for PCBDIR stays as it is, though NODE is set.
  const std::vector<MarkerRow> rows = {
      {"PCBDIR", "C:\\%PCBDIR%\\DOOR.SYS", {}, {{"PCBDIR", "PCB"}}, "C:\\PCB\\DOOR.SYS"},
      {"PCBDRIVE and PCBDIR, values as they are",
       "%PCBDRIVE%%PCBDIR%\\PCBOARD.SYS",
       {},
       {{"PCBDRIVE", "c:"}, {"PCBDIR", "\\pcb"}},
       "c:\\pcb\\PCBOARD.SYS"},
      {"an unset variable is empty", "%PCBDRIVE%\\DOOR.SYS", {}, {}, "\\DOOR.SYS"},
      {"any variable",
       "/SBBS/NODE%PCBNODE%/DOOR.SYS",
       {},
       {{"PCBNODE", "3"}},
       "/SBBS/NODE3/DOOR.SYS"},
      {"NODE= wins over the variable NODE",
       "/DROP/NODE%NODE%/DOOR.SYS",
       "7",
       {{"NODE", "9"}},
       "/DROP/NODE7/DOOR.SYS"},
      {"else the variable NODE",
       "/DROP/NODE%NODE%/DOOR.SYS",
       {},
       {{"NODE", "9"}},
       "/DROP/NODE9/DOOR.SYS"},
      {"every marker, each once", "/%A%/%A%/%B_2%", {}, {{"A", "x"}, {"B_2", "y"}}, "/x/x/y"},
      {"inserted values are not expanded again",
       "/%PCBDIR%/X",
       {},
       {{"PCBDIR", "%NODE%"}, {"NODE", "1"}},
       "/%NODE%/X"},
      {"a % that begins no marker stays",
       "50%%PCBDIR% %A B% %%",
       {},
       {{"PCBDIR", "P"}},
       "50%P %A B% %%"},
      {"an unclosed marker stays", "/BBS/%NODE", "1", {}, "/BBS/%NODE"},
      {"lower-case is no marker", "/bbs/%node%/door.sys", "1", {}, "/bbs/%node%/door.sys"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(expand_markers(row.text, row.node, lookup(row.env)), row.want);
  }
}

TEST(DropFileMarkers, LineOneIsTrimmedAndUpperCasedAndDropKeepsItsCase) {
  // NODE is 5 here so that a 3 in the results below must have come from the NODE= word.
  const Env env{{"PCBNODE", "2"}, {"NODE", "5"}};
  StartOptions none = parse_start_options("TALLIX.CFG", lookup(env));
  // The small-letter %pcbnode% is expanded here although expand_markers ignores such markers, so
  // upper-casing has to come before expansion.
  EXPECT_EQ(drop_file_path_for("  /sbbs/node%pcbnode%/door.sys  ", none, lookup(env)),
            "/SBBS/NODE2/DOOR.SYS");
  StartOptions node = parse_start_options("TALLIX.CFG NODE=3", lookup(env));
  EXPECT_EQ(drop_file_path_for("/drop/node%node%/door.sys", node, lookup(env)),
            "/DROP/NODE3/DOOR.SYS");
  // DROP= replaces the settings line altogether. Its text is not upper-cased, so its marker has to
  // be written in capitals.
  StartOptions drop =
      parse_start_options("TALLIX.CFG NODE=3 DROP=/Drop/n%NODE%/Door.Sys", lookup(env));
  EXPECT_EQ(drop_file_path_for("/ELSEWHERE/DOOR.SYS", drop, lookup(env)), "/Drop/n3/Door.Sys");
}

TEST(CallerCharset, TheTailWordWinsOverTheEnvironment) {
  struct Row {
    const char* tail;
    const char* env;  // TALLIX_CHARSET, nullptr: unset
    CallerCharset want;
  };
  // Environment values are trimmed and matched in any case, and an unknown one such as latin1
  // falls back to CP437. A known word in the tail wins in both directions: utf-8 over CP437, and
  // CHARSET=AUTO over UTF-8. With both words present UTF8 wins over AUTO, and CHARSET=AUTOMATIC
  // counts as no word at all.
  const std::vector<Row> rows = {
      {"X.CFG", nullptr, CallerCharset::CP437},
      {"X.CFG", "CP437", CallerCharset::CP437},
      {"X.CFG", "latin1", CallerCharset::CP437},
      {"X.CFG", "utf-8", CallerCharset::UTF8},
      {"X.CFG", " UTF8 ", CallerCharset::UTF8},
      {"X.CFG UTF8", nullptr, CallerCharset::UTF8},
      {"X.CFG utf-8", "CP437", CallerCharset::UTF8},
      {"X.CFG charset=auto", nullptr, CallerCharset::AUTO},
      {"X.CFG", " Auto", CallerCharset::AUTO},
      {"X.CFG CHARSET=AUTO", "UTF-8", CallerCharset::AUTO},
      {"X.CFG UTF8 CHARSET=AUTO", nullptr, CallerCharset::UTF8},
      {"X.CFG CHARSET=AUTOMATIC", nullptr, CallerCharset::CP437},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.tail) + " / " + (row.env ? row.env : "unset"));
    Env env;
    // A null row leaves the name out of the table; assigning a null pointer to a std::string would
    // be undefined.
    if (row.env) env["TALLIX_CHARSET"] = row.env;
    EXPECT_EQ(caller_charset(parse_start_options(row.tail, lookup(env)), lookup(env)), row.want);
  }
}

}  // namespace
}  // namespace tallix

namespace tallix {
namespace {

TEST(SessionRecordPath, TheWordWinsKeepsItsCaseAndHoldsNoOptions) {
  struct Row {
    const char* name;
    std::string tail;
    Env env;
    std::string want;
    bool fd;
  };
  // An empty result means no record. The path is the RECORD= word or else TALLIX_RECORD, trimmed.
  // NODE=4 fills %NODE% without a NODE in the table, while BOARD comes from the table, giving
  // /rec/main-n4.jsonl.
  const std::vector<Row> rows = {
      {"off by default", "TALLIX.CFG", {}, "", false},
      {"the word",
       "TALLIX.CFG RECORD=/var/Log/Bbs/Sessions.jsonl",
       {},
       "/var/Log/Bbs/Sessions.jsonl",
       false},
      {"the environment",
       "TALLIX.CFG",
       {{"TALLIX_RECORD", " /srv/rec.jsonl "}},
       "/srv/rec.jsonl",
       false},
      {"the word over the environment",
       "TALLIX.CFG RECORD=a.jsonl",
       {{"TALLIX_RECORD", "b"}},
       "a.jsonl",
       false},
      {"markers and the node",
       "TALLIX.CFG NODE=4 RECORD=/rec/%BOARD%-n%NODE%.jsonl",
       {{"BOARD", "main"}},
       "/rec/main-n4.jsonl",
       false},
      {"FD inside the value is no option",
       "TALLIX.CFG RECORD=FDLOG.JSONL",
       {},
       "FDLOG.JSONL",
       false},
      {"FD beside it still is", "TALLIX.CFG FD RECORD=x", {}, "x", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const StartOptions o = parse_start_options(row.tail, lookup(row.env));
    EXPECT_EQ(session_record_path_for(o, lookup(row.env)), row.want);
    // The FD in FDLOG.JSONL must leave the flag alone, while a separate FD word must still set it.
    EXPECT_EQ(o.use_fossil == 1, row.fd);
  }
}

}  // namespace
}  // namespace tallix

// The door's command tail and the markers of its drop-file path: text rules only, with
// the environment handed in as a lookup.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tallix {

// A variable of the environment, "" when it is not set.
using EnvLookup = std::function<std::string(const std::string& name)>;
// The process's own environment.
std::string system_env(const std::string& name);

// AUTO: UTF-8 when the caller's terminal shows itself to decode UTF-8 in the ANSI probe,
// else CP437.
enum class CallerCharset { CP437, UTF8, AUTO };

// What the command tail asks of a run.
struct StartOptions {
  // The tail: leading blanks removed, a..z upper-cased, ending at the first CR or NUL.
  std::string tail;
  // The tail with its path words and value words blanked out, where LOCAL, FD, "/", "*"
  // and %IRQ% are looked for.
  std::string option_text;
  std::string settings_path;  // the tail up to its first blank
  bool local = false;         // LOCAL
  int16_t use_fossil = 0;     // FD: the caller is on standard input/output
  int16_t comm_irq = 0;
  bool utf8 = false;                  // UTF8 or UTF-8: the caller's terminal takes UTF-8
  bool auto_charset = false;          // CHARSET=AUTO: the probe finds the caller's charset
  std::optional<std::string> node;    // NODE=<n>: the value of %NODE%
  std::optional<std::string> drop;    // DROP=<path>: the drop file, as written
  std::optional<std::string> record;  // RECORD=<path>: the session-record file, as written
};

// Reads a command tail. The DOS options are found anywhere in the upper-cased tail, as
// DOS doors did, except inside a word that holds a "/" after its first character: on
// Linux that is a path, and /usr/local or /srv/fdoors names no option. The words
// NODE=, DROP=, RECORD=, UTF8 and CHARSET=AUTO are taken whole, in any case, and hold no
// options either.
StartOptions parse_start_options(std::string_view raw_tail, const EnvLookup& env);

// The caller's character set: UTF-8 for the tail word UTF8, else AUTO for CHARSET=AUTO,
// else TALLIX_CHARSET ("UTF-8" or "UTF8", or "auto", in any case), else CP437.
CallerCharset caller_charset(const StartOptions& options, const EnvLookup& env);

// Replaces every marker %NAME% (NAME of A-Z, 0-9 and _) in `text` by the environment
// variable NAME, and %NODE% by `node` when it is given. Inserted values are not searched
// for markers again; a "%" that begins no marker stays as it is.
std::string expand_markers(std::string_view text, const std::optional<std::string>& node,
                           const EnvLookup& env);

// The drop file of this run: the DROP= word when given (its case kept), else settings
// line 1 trimmed and upper-cased; markers expanded in either.
std::string drop_file_path_for(std::string_view line1, const StartOptions& options,
                               const EnvLookup& env);

// The file the door appends its session record to: the RECORD= word when given (its case
// kept), else TALLIX_RECORD; markers expanded in either. "" (the default) records nothing.
std::string session_record_path_for(const StartOptions& options, const EnvLookup& env);

}  // namespace tallix

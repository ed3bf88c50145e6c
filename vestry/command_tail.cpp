/*
 * Turns the door's start command tail into options, then settles the caller's character set and
 * the drop file and session record paths from them. Parsing comes first, because the later
 * functions take its StartOptions, and what the tail gives wins over the environment or the line
 * passed in. Both paths go through the same marker expansion, which uses the node from the tail
 * for %NODE%. Variables are read through the lookup passed in.
 */
#include "vestry/command_tail.h"

#include <cstdlib>

#include "dropfile/caller_record.h"
#include "platform/text.h"

namespace tallix {

namespace {

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool is_marker_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

}  // namespace

// An unset variable reads as an empty string, so callers can't tell it from one set to nothing.
std::string system_env(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v ? v : "";
}

StartOptions parse_start_options(std::string_view raw_tail, const EnvLookup& env) {
  StartOptions o;
  // As written (for the values of NODE= and DROP=) and upper-cased, of the same length.
  std::string written = trim_left(raw_tail);
  // The explicit length 2 keeps the NUL in the search set; as a plain C string the set would end
  // before it.
  const size_t end = written.find_first_of(std::string_view("\r\0", 2));
  if (end != std::string::npos) written.resize(end);
  o.tail = to_upper(written);
  o.option_text = o.tail;

  for (size_t start = 0; start < o.tail.size();) {
    size_t stop = o.tail.find(' ', start);
    if (stop == std::string::npos) stop = o.tail.size();
    const std::string_view word = std::string_view(o.tail).substr(start, stop - start);
    // Cuts from the text as written at offsets found in the upper-cased copy, so "node=3a" gives
    // "3a".
    auto value = [&](size_t name_len) {
      return written.substr(start + name_len, stop - start - name_len);
    };
    bool holds_no_options = true;
    // The first NODE= wins, even an empty one, since it still sets the option.
    if (starts_with(word, "NODE=")) {
      if (!o.node) o.node = value(5);
    } else if (starts_with(word, "DROP=")) {
      if (!o.drop) o.drop = value(5);
    } else if (starts_with(word, "RECORD=")) {
      if (!o.record) o.record = value(7);
    } else if (word == "UTF8" || word == "UTF-8") {
      o.utf8 = true;
    } else if (word == "CHARSET=AUTO") {
      o.auto_charset = true;
    } else {
      // A slash after the first character marks a path such as "/opt/door.cfg"; "/5" has its slash
      // only in front and stays an option.
      holds_no_options = word.find('/', 1) != std::string_view::npos;
    }
    // Blanks of equal length hide the word from the loose searches below, so an "FD" inside a
    // DROP= path doesn't switch on the fossil.
    if (holds_no_options) o.option_text.replace(start, word.size(), word.size(), ' ');
    start = stop + 1;
  }

  const std::string& t = o.option_text;
  if (t.find('/') != std::string::npos || t.find('*') != std::string::npos) {
    if (t.find("%IRQ%") != std::string::npos) {
      o.comm_irq = parse_int16(env("IRQ"));
    } else {
      const size_t slash = t.find('/');
      // A "*" without "/" names no IRQ: the driver's default.
      o.comm_irq = slash == std::string::npos ? 0 : parse_int16(t.substr(slash + 1, 1));
    }
  }
  if (t.find("FD") != std::string::npos) o.use_fossil = 1;
  o.local = t.find("LOCAL") != std::string::npos;
  // Read from the tail, because a path with slashes is already blanked in option_text. The result
  // is upper-cased.
  o.settings_path = trim(o.tail.substr(0, o.tail.find(' ')));
  return o;
}

CallerCharset caller_charset(const StartOptions& options, const EnvLookup& env) {
  if (options.utf8) return CallerCharset::UTF8;
  if (options.auto_charset) return CallerCharset::AUTO;
  const std::string chosen = to_upper(trim(env("TALLIX_CHARSET")));
  if (chosen == "UTF-8" || chosen == "UTF8") return CallerCharset::UTF8;
  return chosen == "AUTO" ? CallerCharset::AUTO : CallerCharset::CP437;
}

// Makes one pass from left to right and doesn't expand inserted values again. A "%" that opens no
// closed upper-case name is copied as text, so "%%" and "50% off" stay as they are.
std::string expand_markers(std::string_view text, const std::optional<std::string>& node,
                           const EnvLookup& env) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t j = i + 1;
    if (text[i] == '%') {
      while (j < text.size() && is_marker_char(text[j])) ++j;
      if (j > i + 1 && j < text.size() && text[j] == '%') {
        const std::string name(text.substr(i + 1, j - i - 1));
        out += name == "NODE" && node ? *node : env(name);
        i = j + 1;
        continue;
      }
    }
    out += text[i];
    ++i;
  }
  return out;
}

std::string drop_file_path_for(std::string_view line1, const StartOptions& options,
                               const EnvLookup& env) {
  if (options.drop) return expand_markers(*options.drop, options.node, env);
  // Upper-casing comes before expansion, so "%node%" works as a marker while the inserted value
  // keeps its case.
  return expand_markers(to_upper(trim(line1)), options.node, env);
}

std::string session_record_path_for(const StartOptions& options, const EnvLookup& env) {
  if (options.record) return expand_markers(*options.record, options.node, env);
  return expand_markers(trim(env("TALLIX_RECORD")), options.node, env);
}

}  // namespace tallix

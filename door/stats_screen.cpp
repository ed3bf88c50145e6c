// What the caller sees: the one-line verdict or the statistics screen, the verdict lines,
// the allowance line and the closing prompt.
#include <cmath>
#include <cstdio>
#include <string>

#include "door/door.h"
#include "output/display.h"
#include "platform/rounding.h"
#include "term/pc_colours.h"
#include "vestry/input.h"

namespace tallix {

namespace {

// Byte CD is the double horizontal line in CP437, so this is a rule 63 columns wide.
const std::string SEPARATOR(63, '\xCD');
// Where the rows above have "FILES:" or "BYTES:".
const std::string UPLOADED_LEAD = std::string(12, ' ') + std::string(6, '\xCD');

// One line in the given colour, which stays the door's current colour.
void print_line(Output& s, DoorScreen& scr, std::string text, int16_t colour, bool centred,
                bool new_line = true) {
  // Storing the colour before printing is what lets print_current continue in it. A line sent
  // straight to display_text would leave the old colour in force for the next print_current.
  scr.colour = colour;
  display_text(s, {.text = std::move(text), .fg = colour, .new_line = new_line, .centre = centred});
}

// A line in whatever the current colour is.
void print_current(Output& s, DoorScreen& scr, std::string text, bool centred,
                   bool new_line = true) {
  print_line(s, scr, std::move(text), scr.colour, centred, new_line);
}

// A blank stands where a minus sign would, so 5 gives " 5" and -5 gives "-5". Texts joined to it
// therefore bring no space of their own.
std::string signed_form(int32_t v) { return (v < 0 ? "" : " ") + std::to_string(v); }
std::string plain_form(int32_t v) { return std::to_string(v); }

// A requirement of 3 gives "(3:1)", while zero or a negative number counts as no requirement and
// gives "(^Exempt^)".
std::string requirement_text(int32_t required) {
  return "Req'd Ratio: (" +
         (required > 0 ? plain_form(required) + ":1)" : std::string("^Exempt^)"));
}

// The three rows of one kind of transfer: downloads, uploads (the caller's own counts) and
// the ratio with its requirement.
void transfer_rows(Output& s, DoorScreen& scr, const std::string& label, int64_t down, int64_t up,
                   float ratio, int32_t requirement, int16_t colour) {
  print_line(s, scr, "            " + label + "  Downloaded -  " + format_thousands(down), colour,
             false);
  print_line(s, scr, UPLOADED_LEAD + "  Uploaded   -  " + format_thousands(up), colour, false);
  print_line(s, scr,
             "                    Ratio      -  " + format_ratio(ratio) + ":1   " +
                 requirement_text(requirement),
             colour, false);
}

void show_statistics(Output& s, DoorScreen& scr, const CallerRecord& caller,
                     const RequirementRecord& req, const RatioEvaluation& eval) {
  print_line(s, scr, "Tallix v1.4", YELLOW, false);
  new_lines(s, 2);
  print_line(s, scr,
             "Current File Stats: " + caller.full_name +
                 "  -  Security Level:" + signed_form(caller.security_level),
             LIGHT_MAGENTA, true);
  // Cuts the description to 70 characters; a shorter or empty one passes unchanged.
  print_line(s, scr, req.description.substr(0, 70), LIGHT_MAGENTA, true);
  print_line(s, scr,
             "Maximum Daily Download Bytes: " + format_thousands(caller.daily_download_bytes),
             LIGHT_MAGENTA, true);
  print_line(s, scr, SEPARATOR, LIGHT_BLUE, true);
  transfer_rows(s, scr, "FILES:", caller.downloads, caller.uploads, eval.file_ratio,
                req.required_file_ratio, LIGHT_CYAN);
  print_line(s, scr, SEPARATOR, LIGHT_BLUE, true);
  transfer_rows(s, scr, "BYTES:", caller.download_bytes, caller.upload_bytes, eval.byte_ratio,
                req.required_byte_ratio, BRIGHT_WHITE);
  print_line(s, scr, SEPARATOR, LIGHT_BLUE, true);
}

void show_verdict(Output& s, DoorScreen& scr, const DoorConfig& config, const CallerRecord& caller,
                  const RequirementRecord& req, const RatioEvaluation& eval) {
  // Both texts are built before the switch because status 6 prints the two together. signed_form
  // supplies the space, so a requirement of 3 reads "exceeded the 3:1 Byte Ratio".
  const std::string byte_exceeded =
      "You have exceeded the" + signed_form(req.required_byte_ratio) + ":1 Byte Ratio";
  const std::string file_exceeded =
      "You have exceeded the" + signed_form(req.required_file_ratio) + ":1 File Ratio";
  // Status 0 is within the ratios, 2 is bytes exceeded, 4 is files exceeded, 6 is both and 7 asks
  // for an upload first. Other values print nothing.
  switch (eval.status) {
    case 0:
      if (config.discrete_mode) break;
      // A requirement of zero or less gets no line, so a caller exempt from both ratios sees at
      // most the thanks.
      if (req.required_file_ratio > 0)
        print_line(
            s, scr,
            "You are within the required " + plain_form(req.required_file_ratio) + ":1 File Ratio",
            LIGHT_CYAN, true);
      if (req.required_byte_ratio > 0)
        print_line(
            s, scr,
            "You are within the required " + plain_form(req.required_byte_ratio) + ":1 Byte Ratio",
            BRIGHT_WHITE, true);
      // The caller's own uploads: free credits alone earn no thanks.
      if (caller.uploads > 0) print_line(s, scr, "{Thanks for your participation!{", YELLOW, true);
      break;
    case 2:
      print_line(s, scr, byte_exceeded, LIGHT_RED, true);
      break;
    case 4:
      print_line(s, scr, file_exceeded, LIGHT_RED, true);
      break;
    case 6:
      print_line(s, scr, byte_exceeded, LIGHT_RED, true);
      print_line(s, scr, file_exceeded, LIGHT_RED, true);
      break;
    case 7:
      // No colour of its own: it keeps the separator's light blue.
      print_current(s, scr, "%^Sysop requires an upload before you may download^", true);
      break;
    default:
      break;
  }
}

// show_result and pause_for_key must share this test: the one-line verdict goes with no pause, the
// full screen with one.
bool quiet_verdict(const DoorConfig& config, const RatioEvaluation& eval) {
  return config.discrete_mode && eval.status == 0;
}

}  // namespace

void show_result(Output& s, DoorScreen& scr, const DoorConfig& config, const CallerRecord& caller,
                 const RequirementRecord& req, const RatioEvaluation& eval,
                 const std::string& bbs_name) {
  if (quiet_verdict(config, eval)) {
    print_line(s, scr, "-> TALLIX v1.4 - File Ratio OK / " + bbs_name, YELLOW, false);
    return;
  }
  show_statistics(s, scr, caller, req, eval);
  show_verdict(s, scr, config, caller, req, eval);
}

// Leaves yellow as the current colour, which a following pause_for_key prompt takes over.
void show_allowance_line(Output& s, DoorScreen& scr, const RatioEvaluation& eval) {
  print_line(s, scr,
             "You may download " + format_thousands(eval.download_allowance) + " bytes today",
             YELLOW, true);
}

void pause_for_key(Session& s, DoorScreen& scr, const DoorConfig& config,
                   const RatioEvaluation& eval) {
  if (quiet_verdict(config, eval)) return;
  // The prompt has no colour of its own and stays on its line without a line end.
  print_current(s, scr, "*}- Press any key to continue -}", true, false);
  InputRequest in;
  in.max_len = 1;
  // Limits the wait to 20 seconds, so the door goes on to its session end even when no key comes.
  in.timeout_seconds = 20;
  in.echo_fg = 0;
  in.echo_bg = 0;
  in.auto_enter = 1;
  in.prompt = "";
  in.prompt_fg = 0;
  in.prompt_bg = 0;
  in.row = 0;
  in.col = 0;
  in.echo = 0;
  // Whatever get_input returns is dropped, because the pause has no answer to act on.
  get_input(s, in);
}

std::string format_thousands(int64_t value) {
  // The digits are grouped alone, so that -123 does not become "-,123"; the magnitude is
  // taken unsigned, so that the smallest value has one too.
  const bool negative = value < 0;
  const uint64_t magnitude =
      negative ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  for (int64_t pos = static_cast<int64_t>(digits.size()) - 3; pos >= 1; pos -= 3)
    digits.insert(static_cast<size_t>(pos), ",");
  return (negative ? "-" : "") + digits;
}

namespace {

// printf's "%.*f" of a float's value, for 0 to 7 decimals, without the C library's printf:
// its formatting and floating-point code are pages of the C library that nothing else
// before the prompt touches. A float times a power of ten up to 10^7 is exact in a double
// (24 significant bits times 24), so that product rounded to a whole number, halves to
// even, is the rounding printf makes of the exact value.
std::string fixed_decimals(double v, int decimals) {
  const bool negative = std::signbit(v);
  double scaled = negative ? -v : v;
  for (int i = 0; i < decimals; ++i) scaled *= 10;
  if (!(scaled < 9223372036854775808.0)) {  // 2^63 and beyond: no fraction, printf's digits
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
  }
  std::string digits = std::to_string(static_cast<uint64_t>(whole_nearest_even(scaled)));
  const auto places = static_cast<size_t>(decimals);
  if (digits.size() <= places) digits.insert(0, places + 1 - digits.size(), '0');
  if (places > 0) digits.insert(digits.size() - places, ".");
  return negative ? "-" + digits : digits;
}

}  // namespace

std::string format_ratio(float value) {
  double v = value;
  if (!std::isfinite(v)) return "0";
  // Seven significant digits: as many decimals as the whole part leaves over. From ten
  // million on the whole part is written in full, without an exponent.
  double whole = whole_toward_zero(v < 0 ? -v : v);
  int int_digits = whole < 1 ? 0 : whole_digits(whole);
  int decimals = int_digits >= 7 ? 0 : 7 - int_digits;
  std::string text = fixed_decimals(v, decimals);
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.erase(0, 1);
  if (text.size() > 1 && text[0] == '0' && text[1] == '.') text.erase(0, 1);
  if (text.empty() || text == "0") return "0";
  return (negative ? "-" : "") + text;
}

}  // namespace tallix

/*
 * Plays the caller's end of the line: it reads what the door sends, decodes it as the chosen kind
 * of terminal would, and draws it on a screen of 25 rows by 80 columns. run_until() feeds each
 * chunk to take(), which passes characters to show() and finished escape sequences to
 * control_sequence(). Decoding state lives in members, so a sequence or a UTF-8 character may be
 * split between two reads.
 */
#include "tests/support/caller_terminal.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>

#include "term/charset.h"

namespace tallix::test {

namespace {

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string utf8_text(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) out += utf8_of(c);
  return out;
}

}  // namespace

// Searches everything shown so far, so text from an earlier call or a cleared screen still matches
// at once. Line ends are not part of shown_: "A\r\nB" is found as "AB".
bool CallerTerminal::run_until(std::string_view text, int timeout_ms) {
  const int64_t end = now_ms() + timeout_ms;
  while (shown_.find(text) == std::string::npos) {
    const int64_t left = end - now_ms();
    if (left <= 0) return false;
    pollfd p{line_.master(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left < 100 ? left : 100)) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(line_.master(), buf, sizeof buf);
    if (n <= 0) {
      // A hang-up counts only once a read brings nothing, so output still waiting in the line is
      // taken first.
      if (p.revents & POLLHUP) return false;  // the door has gone
      continue;
    }
    const std::string_view bytes(buf, static_cast<size_t>(n));
    received_.append(bytes);
    // received_ keeps the bytes as sent. Converting chunk by chunk works because each CP437
    // character is one byte.
    if (kind_ == Kind::TRANSLATING_BOARD)
      take(cp437_text_to_utf8(bytes));
    else
      take(bytes);
  }
  return true;
}

void CallerTerminal::take(std::string_view bytes) {
  for (char ch : bytes) {
    const auto b = static_cast<uint8_t>(ch);
    if (in_escape_) {
      escape_ += ch;
      // The '[' lies within the range of final bytes itself, so the size check below keeps it from
      // ending the sequence. For "[6n" the parameters are "6" and the final byte is 'n'.
      if (escape_.size() == 1 && b != '[') {
        in_escape_ = false;  // no control sequence: dropped
      } else if (escape_.size() > 1 && b >= 0x40 && b <= 0x7e) {
        in_escape_ = false;
        control_sequence(std::string_view(escape_).substr(1, escape_.size() - 2), ch);
      }
      continue;
    }
    const bool utf8 = kind_ == Kind::UTF8 || kind_ == Kind::TRANSLATING_BOARD;
    if (utf8 && need_ > 0) {
      if ((b & 0xC0) == 0x80) {
        // Each continuation byte adds six bits: C3 85 gives (3 << 6) | 5 = 0xC5.
        code_ = (code_ << 6) | (b & 0x3F);
        if (--need_ == 0) show(code_);
        continue;
      }
      // The character was cut short. The byte that broke it is not lost but goes on to be handled
      // below as a new one.
      need_ = 0;
      show(U'\uFFFD');
    }
    if (b == 0x1b) {
      in_escape_ = true;
      escape_.clear();
    } else if (b == '\r') {
      col_ = 0;
    } else if (b == '\n') {
      // The screen does not scroll: on the last row the cursor stays there.
      if (row_ < 24) ++row_;
    } else if (b == '\b') {
      if (col_ > 0) --col_;
    } else if (b == '\f') {
      clear();
    } else if (b < 0x20 || b == 0x7f) {
      // other controls show nothing
    } else if (b < 0x80 || !utf8) {
      show(b < 0x80 ? b : cp437_to_unicode(b));
    } else if (b >= 0xC2 && b <= 0xDF) {
      code_ = b & 0x1F;
      need_ = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      code_ = b & 0x0F;
      need_ = 2;
    } else if (b >= 0xF0 && b <= 0xF4) {
      code_ = b & 0x07;
      need_ = 3;
    } else {
      show(U'\uFFFD');
    }
  }
}

void CallerTerminal::show(char32_t c) {
  shown_ += utf8_of(c);
  std::u32string& r = rows_[row_];
  if (r.size() <= static_cast<size_t>(col_)) r.resize(col_ + 1, U' ');
  r[col_] = c;
  // There is no wrap, so further characters overwrite the last column, though shown_ keeps them
  // all.
  if (col_ < 79) ++col_;
}

void CallerTerminal::control_sequence(std::string_view params, char final_byte) {
  if (final_byte == 'n' && params == "6") {
    if (probe_row_ < 0) probe_row_ = row_;
    ++requests_;
    // The reply counts from 1, while row_ and col_ count from 0. A silent terminal still counts
    // the request.
    if (kind_ != Kind::SILENT)
      line_.write("\x1b[" + std::to_string(row_ + 1) + ";" + std::to_string(col_ + 1) + "R");
  } else if (final_byte == 'J' && params == "2") {
    clear();
  } else if (final_byte == 'H' || final_byte == 'f') {
    const size_t semi = params.find(';');
    // Missing numbers mean 1 and the rest are held to the screen: ";10" gives row 0 and column 9,
    // "30;90" gives row 24 and column 79.
    const int r = params.empty() ? 1 : std::atoi(std::string(params.substr(0, semi)).c_str());
    const int c = semi == std::string_view::npos
                      ? 1
                      : std::atoi(std::string(params.substr(semi + 1)).c_str());
    row_ = r < 1 ? 0 : (r > 25 ? 24 : r - 1);
    col_ = c < 1 ? 0 : (c > 80 ? 79 : c - 1);
  }
}

void CallerTerminal::clear() {
  // Only the first clear after a position request keeps the text of the probed row, and it must do
  // so before the rows are wiped. Trailing spaces go, so a row overwritten with blanks reads as
  // empty.
  if (probe_row_ >= 0 && !cleared_after_probe_) {
    cleared_after_probe_ = true;
    std::u32string r = rows_[probe_row_];
    while (!r.empty() && r.back() == U' ') r.pop_back();
    probe_row_at_clear_ = utf8_text(r);
  }
  for (auto& r : rows_) r.clear();
  row_ = col_ = 0;
}

}  // namespace tallix::test

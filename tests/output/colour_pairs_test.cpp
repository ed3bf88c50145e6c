// The colour-code language against a reference model: the pair processing as it was first
// built (the coloured form rebuilt around each pair, rescanned from inside the inserted
// sequences) is kept here, and display_text must give the caller exactly its bytes, for a
// table of texts and for many generated ones, including the long caller texts that the
// output layer must handle in one pass.
#include "output/display.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/output/screen_fixture.h"
#include "tests/support/display_bytes.h"

namespace tallix::test {
namespace {

// --- Reference model: the rebuilding pair processing ---

int16_t model_code_colour(char c) {
  switch (c) {
    case '@':
      return 11;
    case '^':
      return 12;
    case '|':
      return 13;
    case '{':
      return 14;
    case '}':
      return 15;
    case '~':
      return 9;
    case '`':
      return 10;
    default:
      return 0;
  }
}

// Bytes with a mark per byte: true for a byte of the text, false for an inserted sequence.
struct Marked {
  std::string bytes;
  std::vector<bool> text;
  void append(const std::string& b, bool is_text) {
    bytes += b;
    text.insert(text.end(), b.size(), is_text);
  }
  void append_range(const Marked& m, size_t from, size_t to) {
    bytes.append(m.bytes, from, to - from);
    text.insert(text.end(), m.text.begin() + from, m.text.begin() + to);
  }
  std::string readable() const {
    std::string r;
    for (size_t i = 0; i < bytes.size(); ++i)
      if (text[i]) r += bytes[i];
    return r;
  }
};

Marked model_piece(const Session& s, int16_t colour, int16_t bg, bool blinking) {
  std::string f, b;
  ansi_color_sequences(s, colour, bg, f, b);
  std::string prefix = f + b;
  const size_t len = prefix.size();
  if (blinking) {
    if (colour > 7) {
      prefix.insert(0, prefix.substr(0, len));
      if (prefix.size() > 12) prefix[12] = '5';
    } else if (prefix.size() > 2) {
      prefix[2] = '5';
    }
  }
  Marked m;
  m.append(prefix, false);
  return m;
}

void model_pairs(const Session& s, Marked& form, int16_t fg, int16_t bg, bool blink) {
  const std::string reset = s.escape_char + "[0m";
  size_t pos = 0;
  while (pos < form.bytes.size()) {
    const char ch = form.bytes[pos];
    const int16_t colour = form.text[pos] ? model_code_colour(ch) : 0;
    size_t close = std::string::npos;
    if (colour != 0) close = form.bytes.find(ch, pos + 1);
    if (close == std::string::npos) {
      ++pos;
      continue;
    }
    auto prefix_at = [&](size_t i, char c) { return form.text[i] && form.bytes[i] == c; };
    int16_t pair_colour = colour;
    bool pair_blinks = false;
    size_t drop = 0;
    if (pos >= 2 && ((prefix_at(pos - 2, '%') && prefix_at(pos - 1, '*')) ||
                     (prefix_at(pos - 2, '*') && prefix_at(pos - 1, '%')))) {
      drop = 2;
      pair_blinks = true;
      pair_colour -= 8;
    } else if (pos >= 1 && prefix_at(pos - 1, '*')) {
      drop = 1;
      pair_colour -= 8;
    } else if (pos >= 1 && prefix_at(pos - 1, '%')) {
      drop = 1;
      pair_blinks = true;
    }
    Marked next;
    next.append_range(form, 0, pos - drop);
    next.append(reset, false);
    Marked inner = model_piece(s, pair_colour, bg, pair_blinks);
    inner.append_range(form, pos + 1, close);
    next.append_range(inner, 0, inner.bytes.size());
    next.append(reset, false);
    Marked after = model_piece(s, fg, bg, blink);
    after.append_range(form, close + 1, form.bytes.size());
    next.append_range(after, 0, after.bytes.size());
    form = std::move(next);
    pos = pos + 1;
  }
}

// The coloured form and the plain form of a text, as the reference model makes them.
struct ModelForms {
  std::string coloured;
  std::string plain;
};

ModelForms model_forms(const Session& s, const std::string& text, int16_t fg, int16_t bg,
                       bool blink) {
  Marked form = model_piece(s, fg, bg, blink);
  form.append(text, true);
  model_pairs(s, form, fg, bg, blink);
  return {form.bytes, form.readable()};
}

// The reference model of strip_colour_codes: erasing in place.
void model_strip(std::string& text, size_t start) {
  auto is_code = [](char c) { return model_code_colour(c) != 0; };
  auto is_prefix = [](char c) { return c == '*' || c == '%'; };
  const size_t length = text.size();
  for (size_t d = (start == 0 ? 0 : start - 1); d < length; ++d) {
    if (d + 2 < text.size() &&
        ((text[d] == '%' && text[d + 1] == '*') || (text[d] == '*' && text[d + 1] == '%')) &&
        is_code(text[d + 2]))
      text.erase(d, 3);
    if (d + 1 < text.size() && is_prefix(text[d]) && is_code(text[d + 1])) text.erase(d, 2);
  }
}

// --- The comparison ---

class ColourPairs : public ScreenTest {
 protected:
  // What an ANSI colour caller and a plain caller get for `text`, from display_text's own
  // composition (compose_text) and from the reference model; and the local screen that
  // display_text draws, against a console fed the model's bytes.
  void expect_as_model(const std::string& text, int16_t fg, int16_t bg, int16_t blink) {
    DisplayRequest r{.text = text,
                     .fg = fg,
                     .bg = bg,
                     .row = 4,
                     .col = 2,
                     .new_line = false,
                     .blink = blink != 0};
    const ModelForms model = model_forms(s, text, fg, bg, blink != 0);

    // An ANSI caller without colour graphics gets the positioning and the plain form.
    const bool colour = s.caller.color_graphics == -1;
    for (int16_t ansi : {int16_t{-1}, int16_t{0}}) {
      SCOPED_TRACE(ansi == -1 ? "ANSI caller" : "plain caller");
      s.caller.ansi_detected = ansi;
      if (ansi == -1)
        ASSERT_EQ(test::caller_bytes(s, r),
                  at(4, 2) + (colour ? model.coloured : model.plain) + RESET);
      else
        ASSERT_EQ(test::caller_bytes(s, r), model.plain);
      if (ansi == -1 && !colour) continue;  // the console gets the caller's plain bytes

      HeadlessConsole reference;
      reference.screen() = screen();
      reference.screen().set_cursor(4, 2);
      reference.write(at(4, 2) + model.coloured + RESET);
      reference.screen().set_attr(0x0F);
      DisplayRequest shown = r;
      display_text(s, shown);
      ASSERT_TRUE(screen() == reference.screen()) << "the local screen differs";
    }
    s.caller.ansi_detected = -1;
  }
};

TEST_F(ColourPairs, TextsGiveTheBytesOfTheReferenceModel) {
  const std::vector<std::string> texts = {
      "",
      "plain text",
      "{Thanks for your participation!{",
      " Press <%}ENTER}> to Continue ",
      "%^Sysop requires an upload before you may download^",
      "*}- Press any key to continue -}",
      "a{b^c^d{e",
      "a{b^c{d^e",  // pairs that cross: the inner pair runs past the outer closing
      "^a*{b^c{",   // a prefixed opening inside another pair
      "{a*{b{",     // a prefix right before a closing
      "*%*{x{",     // three prefix characters, two of them used
      "%%{x{ **}y}",
      "%*@a@*%@b@%@c@*@d@",
      "{{}}{{",
      "@@@@@@@",
      "@",
      "*",
      "%*",
      "{ alone",
      "50% *{x",
      "a{b%{",
      "``~~||^^",
      "{a{b{c{d{e{f{",
      std::string("x\x1b[2J{\x9b}\x7f}{"),
      "\x1b@@[2J",  // an ESC of the text, then empty pairs, then the rest of a sequence
      "a\x1b[3@@@;4H{x{\x1b[1{{m",
      "\r\n\b\x07@@\t}}",
      std::string(200, '@'),
      std::string(101, '{') + "*%" + std::string(37, '}'),
  };
  struct Colours {
    int16_t fg, bg, blink;
  };
  const std::vector<Colours> colours = {{7, 0, 0}, {14, 0, 0}, {12, 3, 1}, {4, 7, 1}, {0, 0, 1}};
  for (const std::string& text : texts) {
    for (const Colours& c : colours) {
      SCOPED_TRACE("text \"" + text + "\" fg " + std::to_string(c.fg) + " bg " +
                   std::to_string(c.bg) + " blink " + std::to_string(c.blink));
      expect_as_model(text, c.fg, c.bg, c.blink);
    }
  }
}

TEST_F(ColourPairs, WithoutColourGraphicsTheCodesStillShapeThePlainText) {
  for (int16_t graphics : {int16_t{0}, int16_t{1}}) {
    SCOPED_TRACE(graphics);
    s.caller.color_graphics = graphics;
    for (const std::string text : {"a{b^c{d^e", "%*{x{ *}y}", "@@@@@"})
      expect_as_model(text, 12, 2, 1);
  }
}

TEST_F(ColourPairs, GeneratedTextsGiveTheBytesOfTheReferenceModel) {
  // Texts over the code characters, the prefixes and a few ordinary characters, where
  // pairs, prefixes and lone codes meet in every arrangement.
  const std::string alphabet = "@^|{}~`*%ab ";
  std::mt19937 rng(20261221);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> length(0, 40);
  std::uniform_int_distribution<int> colour(0, 15);
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    for (int n = length(rng); n > 0; --n) text += alphabet[pick(rng)];
    const int16_t fg = static_cast<int16_t>(colour(rng));
    const int16_t blink = static_cast<int16_t>(i % 3 == 0);
    SCOPED_TRACE("text \"" + text + "\" fg " + std::to_string(fg));
    expect_as_model(text, fg, static_cast<int16_t>(i % 8), blink);
    if (HasFatalFailure()) return;
  }
}

TEST_F(ColourPairs, LongCallerTextsGiveTheBytesOfTheReferenceModel) {
  // Long names of the kinds that give the pair processing the most to do: all codes,
  // alternating codes, codes with prefixes, and a single code among ordinary text.
  const std::vector<std::string> texts = {
      std::string(1200, '@'),
      std::string(1199, '{'),
      [] {
        std::string t;
        for (int i = 0; i < 300; ++i) t += "*%{a";
        return t;
      }(),
      [] {
        std::string t;
        for (int i = 0; i < 400; ++i) t += "^@|";
        return t;
      }(),
      std::string(1000, 'x') + "{" + std::string(1000, 'y'),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE("a text of " + std::to_string(text.size()) + " starting " + text.substr(0, 8));
    expect_as_model(text, 11, 0, 0);
  }
}

TEST(StripColourCodesModel, GivesTheReferenceResultFromEveryStart) {
  const std::string alphabet = "@^{}*%x";
  std::mt19937 rng(7);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> length(0, 24);
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    for (int n = length(rng); n > 0; --n) text += alphabet[pick(rng)];
    const size_t start = static_cast<size_t>(i % (text.size() + 3));
    std::string expected = text, got = text;
    model_strip(expected, start);
    strip_colour_codes(got, start);
    ASSERT_EQ(got, expected) << "text \"" << text << "\" from " << start;
  }
}

}  // namespace
}  // namespace tallix::test

/*
 * Checks how terminal bytes become PC keys, from the whole decoder down to the pieces it can be
 * tested by. The KeyDecoder tests feed bytes and let time pass through tick or feed's second
 * argument, since an Esc may be a key or the start of a sequence and only time can tell. The
 * matcher tests ask the same question of a single buffer without any clock. The last tests cover
 * the two forms of a finished Key, its number and its PC bytes.
 */
#include "term/keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tallix {
namespace {

using Keys = std::vector<Key>;

Key ext(uint8_t scan_code) { return extended_key(scan_code); }
Key ch(char c) { return Key::character(c); }

// The keys are expected in order, and an empty list means that the bytes are swallowed. ESC ESC
// [A, for instance, gives Esc and then Up, while ESC [1; gives nothing at all.
struct Case {
  const char* name;
  std::string bytes;
  Keys keys;
};

// What the terminal sends and the PC keys it must give (after the Esc timeout has passed).
const Case kCases[] = {
    {"letter", "a", {ch('a')}},
    {"Up", "\x1b[A", {ext(scan::UP)}},
    {"Up application mode", "\x1bOA", {ext(scan::UP)}},
    {"Down", "\x1b[B", {ext(scan::DOWN)}},
    {"Right", "\x1b[C", {ext(scan::RIGHT)}},
    {"Left", "\x1bOD", {ext(scan::LEFT)}},
    {"Home xterm", "\x1b[H", {ext(scan::HOME)}},
    {"Home VT220", "\x1b[1~", {ext(scan::HOME)}},
    {"End xterm", "\x1b[F", {ext(scan::END)}},
    {"End VT220", "\x1b[4~", {ext(scan::END)}},
    {"PgUp", "\x1b[5~", {ext(scan::PGUP)}},
    {"PgDn", "\x1b[6~", {ext(scan::PGDN)}},
    {"Ins", "\x1b[2~", {ext(scan::INS)}},
    {"Del", "\x1b[3~", {ext(scan::DEL)}},
    {"F1", "\x1bOP", {ext(scan::F1)}},
    {"F3 VT100", "\x1bOR", {ext(scan::F3)}},
    {"F4 VT220", "\x1b[14~", {ext(scan::F4)}},
    {"F5", "\x1b[15~", {ext(scan::F5)}},
    {"F8", "\x1b[19~", {ext(scan::F8)}},
    {"F10", "\x1b[21~", {ext(scan::F10)}},
    {"F1 Linux console", "\x1b[[A", {ext(scan::F1)}},
    {"Ctrl-F3", "\x1b[13;5~", {ext(scan::CTRL_F3)}},
    {"Ctrl-F3 xterm", "\x1b[1;5R", {ext(scan::CTRL_F3)}},
    {"Ctrl-F4", "\x1b[14;5~", {ext(scan::CTRL_F4)}},
    {"Ctrl-F5", "\x1b[15;5~", {ext(scan::CTRL_F5)}},
    {"Ctrl-F10", "\x1b[21;5~", {ext(scan::CTRL_F10)}},
    {"Ctrl-Home", "\x1b[1;5H", {ext(scan::CTRL_HOME)}},
    {"Ctrl-End", "\x1b[1;5F", {ext(scan::CTRL_END)}},
    {"Alt-X", "\x1bx", {ext(scan::ALT_X)}},
    {"Alt-Shift-X", "\x1bX", {ext(scan::ALT_X)}},
    {"Alt-N", "\x1bn", {ext(scan::ALT_N)}},
    {"high-bit meta x is no key", "\xf8", {}},
    {"high-bit meta n is no key", "\xee", {}},
    {"Backspace DEL", "\x7f", {ch('\x08')}},
    {"Backspace BS", "\x08", {ch('\x08')}},
    {"Enter CR", "\r", {ch('\r')}},
    {"Enter LF", "\n", {ch('\r')}},
    {"Ctrl-X", "\x18", {ch('\x18')}},
    {"lone Esc", "\x1b", {ch('\x1b')}},
    {"Esc Esc", "\x1b\x1b", {ch('\x1b'), ch('\x1b')}},
    {"Esc then Up", "\x1b\x1b[A", {ch('\x1b'), ext(scan::UP)}},
    {"several keys at once", "ab\x1b[Ac\r", {ch('a'), ch('b'), ext(scan::UP), ch('c'), ch('\r')}},
    {"unknown CSI dropped", "\x1b[99~z", {ch('z')}},
    {"unknown modified key dropped", "\x1b[1;3Az", {ch('z')}},
    {"unknown SS3 dropped", "\x1bOzq", {ch('q')}},
    {"unknown meta dropped", "\x1bqz", {ch('z')}},
    {"stale CSI prefix dropped", "\x1b[1;", {}},
    {"UTF-8 letter as CP437", "\xc3\xbc", {ch('\x81')}},
    {"UTF-8 box drawing as CP437", "\xe2\x95\x90", {ch('\xcd')}},
    {"UTF-8 without a CP437 form", "\xe2\x82\xac", {}},
    {"NUL is no key", std::string(1, '\0'), {}},
};

TEST(KeyDecoder, TerminalSequencesGiveKeys) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    KeyDecoder d = KeyDecoder::xterm_defaults();
    Keys got = d.feed(c.bytes);
    // Lets the whole timeout pass, so that bytes still held are settled: a lone Esc becomes a key
    // and an unfinished sequence is dropped. After that nothing may be pending.
    Keys later = d.tick(KeyDecoder::esc_timeout_ms);
    got.insert(got.end(), later.begin(), later.end());
    EXPECT_EQ(got, c.keys);
    EXPECT_FALSE(d.pending());
  }
}

TEST(KeyDecoder, SequencesSplitByteByByteGiveTheSameKeys) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    KeyDecoder d = KeyDecoder::xterm_defaults();
    Keys got;
    for (char b : c.bytes) {
      // The 1 is the time in milliseconds since the bytes before, short enough for an Esc to wait
      // for its sequence. The string is built with a length, so the NUL case still feeds one byte.
      Keys k = d.feed(std::string(1, b), 1);
      got.insert(got.end(), k.begin(), k.end());
    }
    Keys later = d.tick(KeyDecoder::esc_timeout_ms);
    got.insert(got.end(), later.begin(), later.end());
    EXPECT_EQ(got, c.keys);
  }
}

// Ticks add up: one millisecond short of the timeout gives nothing, and the last one completes the
// Esc.
TEST(KeyDecoder, LoneEscCompletesOnlyAfterTheTimeout) {
  KeyDecoder d = KeyDecoder::xterm_defaults();
  EXPECT_TRUE(d.feed("\x1b").empty());
  EXPECT_TRUE(d.pending());
  EXPECT_TRUE(d.tick(KeyDecoder::esc_timeout_ms - 1).empty());
  EXPECT_EQ(d.tick(1), Keys{ch('\x1b')});
  EXPECT_FALSE(d.pending());
}

TEST(KeyDecoder, EscFollowedQuicklyByTheRestIsOneKey) {
  KeyDecoder d = KeyDecoder::xterm_defaults();
  EXPECT_TRUE(d.feed("\x1b").empty());
  EXPECT_TRUE(d.feed("[", 10).empty());
  EXPECT_EQ(d.feed("A", 10), Keys{ext(scan::UP)});
}

// The time given to feed counts before its bytes are looked at. Without that order, ESC and x
// would join to Alt-X.
TEST(KeyDecoder, EscFollowedLateIsEscThenTheCharacters) {
  KeyDecoder d = KeyDecoder::xterm_defaults();
  EXPECT_TRUE(d.feed("\x1b").empty());
  // The next bytes arrive after the timeout: the Esc was a key of its own.
  EXPECT_EQ(d.feed("x", KeyDecoder::esc_timeout_ms + 5), (Keys{ch('\x1b'), ch('x')}));
}

// Unlike a lone Esc, a sequence cut short gives no key when its time is up. Its [ and 1 must not
// turn up as typed characters, and the k that follows is decoded afresh.
TEST(KeyDecoder, StalePrefixNeverBecomesCharacters) {
  KeyDecoder d = KeyDecoder::xterm_defaults();
  EXPECT_TRUE(d.feed("\x1b[1").empty());
  EXPECT_TRUE(d.tick(KeyDecoder::esc_timeout_ms).empty());
  EXPECT_FALSE(d.pending());
  EXPECT_EQ(d.feed("k"), Keys{ch('k')});
}

TEST(KeyDecoder, CustomTableMatchesTheLongestSequence) {
  // The first sequence is the start of the second, so ESC [1 alone is complete and yet undecided.
  // The rest ;5H makes it Ctrl-Home; the timeout settles for the shorter one, F1.
  KeyDecoder d({{"\x1b[1", ext(scan::F1)}, {"\x1b[1;5H", ext(scan::CTRL_HOME)}});
  EXPECT_TRUE(d.feed("\x1b[1").empty()) << "a longer sequence may still come";
  EXPECT_EQ(d.feed(";5H", 5), Keys{ext(scan::CTRL_HOME)});
  EXPECT_TRUE(d.feed("\x1b[1").empty());
  EXPECT_EQ(d.tick(KeyDecoder::esc_timeout_ms), Keys{ext(scan::F1)});
}

// The table matcher alone: what it answers for the bytes at the start of the input.
TEST(MatchSequence, AnswersCompletePartialOrNone) {
  // The last entry has no Esc at its start; it is there to show that match_sequence passes over
  // such entries.
  const KeyTable table = {{"\x1b[1", ext(scan::F1)},
                          {"\x1b[1;5H", ext(scan::CTRL_HOME)},
                          {"\x1b[A", ext(scan::UP)},
                          {"\x7f", ext(scan::DEL)}};
  // The length and key describe the longest complete sequence found so far, also when the answer
  // is Partial. For ESC [1; that is 3 bytes and F1, to fall back on if 5H never comes; 0 and no
  // key mean that nothing is complete. In ESC [1x the longer sequence is ruled out, so F1 is final
  // and the x stays in the input.
  struct Row {
    const char* name;
    std::string bytes;
    KeyMatch match;
    size_t length;
    std::optional<Key> key;
  } rows[] = {
      {"exact sequence", "\x1b[A", KeyMatch::Complete, 3, ext(scan::UP)},
      {"sequence then more bytes", "\x1b[Axy", KeyMatch::Complete, 3, ext(scan::UP)},
      {"longest of two that fit", "\x1b[1;5Hz", KeyMatch::Complete, 6, ext(scan::CTRL_HOME)},
      {"shorter one is no longer possible", "\x1b[1x", KeyMatch::Complete, 3, ext(scan::F1)},
      {"lone Esc may become any", "\x1b", KeyMatch::Partial, 0, std::nullopt},
      {"prefix with nothing complete yet", "\x1b[", KeyMatch::Partial, 0, std::nullopt},
      {"past a complete one, a longer may come", "\x1b[1;", KeyMatch::Partial, 3, ext(scan::F1)},
      {"complete one that may still grow", "\x1b[1", KeyMatch::Partial, 3, ext(scan::F1)},
      {"unknown sequence", "\x1b[Z", KeyMatch::None, 0, std::nullopt},
      {"table entries without Esc are not matched", "\x7f", KeyMatch::None, 0, std::nullopt},
      {"plain text", "abc", KeyMatch::None, 0, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const SequenceMatch m = match_sequence(table, row.bytes);
    EXPECT_EQ(m.match, row.match);
    EXPECT_EQ(m.length, row.length);
    EXPECT_EQ(m.key, row.key);
  }
}

TEST(MatchUtf8, AnswersCompleteOrPartial) {
  // Here the length is the number of bytes to take off the input, and Complete without a key means
  // that they are dropped. E2 95 followed by z takes 2, so the z is still decoded as a key of its
  // own. Partial reports the bytes of the character that have arrived.
  struct Row {
    const char* name;
    std::string bytes;
    KeyMatch match;
    size_t length;
    std::optional<Key> key;
  } rows[] = {
      {"two-byte letter", "\xc3\xbcz", KeyMatch::Complete, 2, ch('\x81')},
      {"three-byte box drawing", "\xe2\x95\x90", KeyMatch::Complete, 3, ch('\xcd')},
      {"no CP437 form: dropped", "\xe2\x82\xac", KeyMatch::Complete, 3, std::nullopt},
      {"control character: dropped", "\xc2\x85", KeyMatch::Complete, 2, std::nullopt},
      {"not a lead byte: dropped", "\xf8z", KeyMatch::Complete, 1, std::nullopt},
      {"cut short by another byte: dropped", "\xe2\x95z", KeyMatch::Complete, 2, std::nullopt},
      {"rest still to come", "\xe2\x95", KeyMatch::Partial, 2, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const SequenceMatch m = match_utf8(row.bytes);
    EXPECT_EQ(m.match, row.match);
    EXPECT_EQ(m.length, row.length);
    EXPECT_EQ(m.key, row.key);
  }
}

TEST(KeyCode, AsTheDoorComputesIt) {
  // An extended key's code is its scan code times 256: F5 is 63, so 16128. A character's code is
  // its byte taken as unsigned, so 0x81 gives 129 and not a negative number. Scan code 0x85 gives
  // 34048, too large for int16_t, which becomes -31488. No key and the NUL character both give 0,
  // so the code alone cannot tell them apart.
  struct Row {
    const char* name;
    Key key;
    int16_t code;
  } rows[] = {
      {"none", Key(), 0},
      {"Esc", ch('\x1b'), 27},
      {"Enter", ch('\r'), 13},
      {"letter", ch('A'), 65},
      {"F5", ext(scan::F5), 16128},
      {"Up", ext(scan::UP), 18432},
      {"Alt-X", ext(scan::ALT_X), 11520},
      {"Alt-N", ext(scan::ALT_N), 12544},
      {"F10", ext(scan::F10), 17408},
      {"Ctrl-Home", ext(scan::CTRL_HOME), 30464},
      {"high CP437 character", ch('\x81'), 129},
      {"NUL character", ch('\0'), 0},
      {"scan code above 127: a negative code", ext(0x85), static_cast<int16_t>(0x8500)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(key_code(row.key), row.code);
  }
}

// The key messages of the console socket carry a key as PC keyboard bytes: one byte, or a
// zero byte and the scan code. Each key goes out and comes back as itself; other bytes
// are no key.
TEST(KeyPcBytes, EachKeyAndBackAndOtherBytesAreNoKey) {
  // The strings with a zero byte are built with an explicit length, because a plain literal would
  // end at the zero. D is 68, the scan code of F10.
  struct Row {
    const char* name;
    Key key;
    std::string bytes;
  } rows[] = {
      {"none", Key(), ""},
      {"letter", ch('a'), "a"},
      {"Esc", ch('\x1b'), "\x1b"},
      {"NUL character", ch('\0'), std::string(1, '\0')},
      {"high CP437 character", ch('\xcd'), "\xcd"},
      {"F10", ext(scan::F10), std::string("\0D", 2)},
      {"scan code above 127", ext(0x85), std::string("\0\x85", 2)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.key.pc_bytes(), row.bytes);
    EXPECT_EQ(Key::of_pc_bytes(row.bytes), row.key);
  }
  // A key takes two bytes only when the first is zero, and never three. So "a" with a zero after
  // it is no key, and neither is zero, H and !, although its first two bytes alone would be Up.
  for (const std::string& other : {std::string("ab"), std::string("a\0", 2),
                                   std::string("\0\0\0", 3), std::string("\0H!", 3)}) {
    SCOPED_TRACE(::testing::PrintToString(other));
    EXPECT_EQ(Key::of_pc_bytes(other), Key());
  }
  // The two differ although key_code gives 0 for both, so a test for no key has to compare Keys
  // and not codes.
  EXPECT_NE(ch('\0'), Key()) << "a NUL character is a key";
  // H is 0x48, which is also the scan code of Up, so a Key must record which kind it is besides
  // the number.
  EXPECT_NE(ch('H'), ext(0x48)) << "a character is no extended key of the same number";
}

}  // namespace
}  // namespace tallix

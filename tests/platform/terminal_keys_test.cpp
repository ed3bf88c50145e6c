// The key decoder of the local terminal: the xterm forms and the terminal's own terminfo keys.
#include "platform/terminal_keys.h"

#include <gtest/gtest.h>

#include <vector>

#include "term/keys.h"

namespace tallix {
namespace {

using Keys = std::vector<Key>;

Key ext(uint8_t scan_code) { return extended_key(scan_code); }

TEST(KeyDecoder, TerminfoTableAddsTheTerminalsOwnKeys) {
  // The "ansi" entry's Insert key is ESC [ L, which no xterm sends.
  KeyDecoder xterm = KeyDecoder::xterm_defaults();
  EXPECT_TRUE(xterm.feed("\x1b[L").empty());
  KeyDecoder d = key_decoder_for_terminal("ansi");
  EXPECT_EQ(d.feed("\x1b[L"), Keys{ext(scan::INS)});
  EXPECT_EQ(d.feed("\x1b[21~"), Keys{ext(scan::F10)}) << "the xterm forms stay";
  EXPECT_EQ(d.feed("\x08"), Keys{Key::character('\x08')}) << "its Backspace (^H) stays Backspace";
  // An unknown terminal type keeps the defaults.
  KeyDecoder u = key_decoder_for_terminal("no-such-terminal-type");
  EXPECT_EQ(u.feed("\x1b[21~"), Keys{ext(scan::F10)});
}

}  // namespace
}  // namespace tallix

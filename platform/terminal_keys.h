// The key table of the terminal the sysop's console runs on, read from terminfo.
#pragma once
#include "term/keys.h"

namespace tallix {

// The decoder for the terminal named by TERM: the xterm defaults merged with the escape
// sequences of its terminfo entry (an unknown or empty name keeps the defaults).
KeyDecoder key_decoder_for_terminal(const char* term);

}  // namespace tallix

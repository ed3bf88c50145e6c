// The door's side of tallix-console: the node's console offered on its socket, the keys
// of an attached console handed to the input loop, the status for the node list.
#pragma once
#include <functional>
#include <string>

#include "term/keys.h"
#include "vestry/session.h"

namespace tallix {

// Offers the session's console on node<N>.sock when s.offer_console is set. When it cannot
// be offered (runtime directory unsafe, path too long, the node's socket live) the session
// goes on without it.
void offer_node_console(Session& s);

// The next key of the attached console (none when none is there). A console that went away during a
// chat no other sysop console can end gives the Esc that ends it.
Key attached_console_key(Session& s);

// Runs the sysop's shell (`work`): meanwhile the node list still shows the node, in the
// shell, and an attach is refused until the shell ends.
void while_in_shell(Session& s, const std::function<void()>& work);

// The status lines answered to a query: node, name, level, minutes_left, state.
std::string node_status_text(const Session& s);

}  // namespace tallix

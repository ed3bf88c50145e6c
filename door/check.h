// The dry run, `tallix --check SETTINGS [words]`: start-up and the verdict worked through as a
// session would, without a caller, on standard output, and without writing anything.
#pragma once
#include <string>

namespace tallix {

// Runs the dry run on the command tail that follows --check (the settings file and the
// BBS's words) and appends its report to `out`. Returns the exit status: 0 when a session
// would run, 1 after the first error a session would meet, in the words of the error trap.
// (A string rather than a stream: the door links no iostreams, whose start-up builds every
// locale facet in each node.)
int run_check(const std::string& tail, std::string& out);

}  // namespace tallix

// Session records as many doors would append them, for the standings tests and benchmark:
// `callers` callers over `days` days, deterministic for a seed.
#pragma once
#include <cstdint>
#include <string>

namespace tallix::test {

// Writes `sessions` record lines to `path`; returns the file's size in bytes.
uint64_t write_session_records(const std::string& path, uint64_t sessions, int callers = 200,
                               int days = 365, uint32_t seed = 1);

}  // namespace tallix::test

// Pictures for the sysop, as SVG files that any browser or image viewer shows: the board's
// transfers per day with the share of sessions over ratio, and one caller's ratios over
// time.
#pragma once
#include <string>
#include <vector>

#include "standings/standings.h"

namespace tallix::standings {

// Bars of the bytes uploaded and downloaded each day of the period (every day from the
// first to the last, empty days included), and a line of the share of sessions judged
// over their ratio. Each bar is a rect of class "up" or "down" with data-day and
// data-bytes; each point of the line a circle of class "share" with data-day and
// data-percent.
std::string board_picture(const BoardStandings& board, const Period& period);

// The caller's file and byte ratios, the last session of each day (circles of class
// "file" and "byte" with data-day and data-ratio, joined by lines), and their required
// ratios as dashed lines (class "req-file", "req-byte").
std::string caller_picture(const std::string& name, const std::vector<CallerDay>& days);

}  // namespace tallix::standings

/*
 * Draws two SVG charts by appending text to one string, which each picture function opens with
 * open_svg and closes itself after the legend or the "no sessions" message. Both use the same
 * canvas, margins and axes: a scale top is picked from the largest value, values become heights
 * under it, and days become equal slots across the plot. SVG paints in document order and its y
 * grows downwards, so the order of the appends decides what lies on top, and heights are taken off
 * the plot's bottom edge.
 */
#include "standings/pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "standings/bulletin.h"

namespace tallix::standings {

namespace {

constexpr double W = 960, H = 480;
constexpr double LEFT = 90, RIGHT = 70, TOP = 50, BOTTOM = 70;
// The plot is 800 by 360, from x 90 to 890 and from y 50 at the top to y 410 at the bottom.
constexpr double PLOT_W = W - LEFT - RIGHT, PLOT_H = H - TOP - BOTTOM;

// Keeps coordinates short: 480.00 becomes 480 and 1.50 becomes 1.5. For a finite number the point
// stops the loop, so zeros before it survive.
std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// clean_name first turns control characters into '?', since XML 1.0 forbids most of them. Quotes
// are escaped along with the brackets, so the result can stand in an attribute as well as in text.
std::string xml(const std::string& text) {
  std::string out;
  for (const char c : clean_name(text)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// 1536 gives "1.5 KB". The unit index stops at the last entry, so larger values stay in PB with a
// bigger number.
std::string bytes_label(double v) {
  static const char* units[] = {"B", "KB", "MB", "GB", "TB", "PB"};
  int u = 0;
  while (v >= 1024 && u < 5) v /= 1024, ++u;
  return num(std::round(v * 10) / 10) + " " + units[u];
}

// A scale's top: 1, 2 or 5 times a power of ten (of 1024 for bytes) at or above `v`.
double nice_top(double v, double base) {
  // A chart of zeros still needs a top above zero, because the heights are divided by it.
  if (v <= 0) return 1;
  double step = 1;
  while (step * base <= v) step *= base;
  // step is now the largest power of base not above v, or 1 for smaller values. A ratio of 3.2
  // gives a top of 5. With base 1024 the factors have to run on to 1000: 600 KB gives 1000 KB.
  // Between 1000 and 1024 units no factor reaches v, and v itself becomes the top.
  for (const double f : {1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0})
    if (f * step >= v) return f * step;
  return v;
}

// The root element is left open for the caller to close. The title must be passed raw: it is
// escaped here, once for the document title and once for the visible heading, and escaping it
// beforehand would show the entities.
std::string open_svg(const std::string& title) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(W) + "\" height=\"" + num(H) +
         "\" viewBox=\"0 0 " + num(W) + " " + num(H) +
         "\" font-family=\"sans-serif\" font-size=\"12\">\n<title>" + xml(title) +
         "</title>\n<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n<text x=\"" +
         num(W / 2) + "\" y=\"28\" text-anchor=\"middle\" font-size=\"18\" fill=\"#000000\">" +
         xml(title) + "</text>\n";
}

std::string axes() {
  return "<line class=\"axis\" x1=\"" + num(LEFT) + "\" y1=\"" + num(TOP + PLOT_H) + "\" x2=\"" +
         num(LEFT + PLOT_W) + "\" y2=\"" + num(TOP + PLOT_H) + "\" stroke=\"#000000\"/>\n" +
         "<line class=\"axis\" x1=\"" + num(LEFT) + "\" y1=\"" + num(TOP) + "\" x2=\"" + num(LEFT) +
         "\" y2=\"" + num(TOP + PLOT_H) + "\" stroke=\"#000000\"/>\n";
}

// text goes in unescaped, so it must be free of markup; the calls here pass numbers and units. The
// 4 added to y lowers the baseline so that the figure sits about level with its grid line.
std::string y_label(double y, const std::string& text, bool right_side) {
  const double x = right_side ? LEFT + PLOT_W + 6 : LEFT - 6;
  return "<text x=\"" + num(x) + "\" y=\"" + num(y + 4) + "\" text-anchor=\"" +
         (right_side ? "start" : "end") + "\" fill=\"#333333\">" + text + "</text>\n" +
         "<line x1=\"" + num(LEFT) + "\" y1=\"" + num(y) + "\" x2=\"" + num(LEFT + PLOT_W) +
         "\" y2=\"" + num(y) + "\" stroke=\"#dddddd\"/>\n";
}

// Day labels under the plot, at most about twelve of them.
std::string x_labels(int64_t first, int64_t count, double slot) {
  std::string out;
  // Rounding up gives a step of 3 for 31 days and so 11 labels; the count never passes twelve.
  const int64_t every = std::max<int64_t>(1, (count + 11) / 12);
  for (int64_t i = 0; i < count; i += every) {
    // The extra half slot puts the label under the middle of its day. The substr below drops the
    // year and its dash.
    const double x = LEFT + slot * (static_cast<double>(i) + 0.5);
    out += "<text x=\"" + num(x) + "\" y=\"" + num(TOP + PLOT_H + 18) +
           "\" text-anchor=\"middle\" fill=\"#333333\">" + day_of_number(first + i).substr(5) +
           "</text>\n";
  }
  return out;
}

}  // namespace

std::string board_picture(const BoardStandings& board, const Period& period) {
  std::string svg = open_svg("Uploads and downloads per day");
  // These values make count 0 for a board without days. Otherwise a bound equal to that of a
  // default Period is taken as open and replaced by the first or last day that has data, while a
  // set bound stretches the chart to the period asked for.
  int64_t first = 0, last = -1;
  if (!board.days.empty()) {
    first = period.first != Period{}.first ? period.first : board.days.begin()->first;
    last = period.last != Period{}.last ? period.last : board.days.rbegin()->first;
  }
  const int64_t count = last - first + 1;
  svg += axes();
  if (count <= 0) {
    svg += "<text x=\"" + num(W / 2) + "\" y=\"" + num(H / 2) +
           "\" text-anchor=\"middle\">No sessions in the period</text>\n</svg>\n";
    return svg;
  }
  double most = 0;
  for (const auto& [day, t] : board.days)
    most = std::max({most, static_cast<double>(t.bytes_up), static_cast<double>(t.bytes_down)});
  const double top = nice_top(most, 1024);
  for (int i = 0; i <= 4; ++i)
    svg += y_label(TOP + PLOT_H * (1 - i / 4.0), bytes_label(top * i / 4.0), false);
  // The five percentages stand at the same heights as the byte labels, so the grid lines serve
  // both scales.
  for (int i = 0; i <= 4; ++i)
    svg += "<text x=\"" + num(LEFT + PLOT_W + 6) + "\" y=\"" +
           num(TOP + PLOT_H * (1 - i / 4.0) + 4) + "\" fill=\"#b35900\">" + std::to_string(i * 25) +
           "%</text>\n";
  const double slot = PLOT_W / static_cast<double>(count);
  // A slot holds a margin of 0.1, two bars of 0.4 and another margin of 0.1. Thirty days give
  // slots of 26.67 and bars of 10.67; beyond 640 days the floor of 0.5 keeps the bars from
  // thinning to nothing.
  const double bar = std::max(0.5, slot * 0.4);
  std::string line;
  for (int64_t i = 0; i < count; ++i) {
    const int64_t day = first + i;
    const auto it = board.days.find(day);
    // A day without records gets zero totals, so its two bars are still written, with height 0,
    // and carry their data attributes.
    const DayTotals t = it == board.days.end() ? DayTotals{} : it->second;
    const double x = LEFT + slot * static_cast<double>(i) + slot * 0.1;
    const std::string date = day_of_number(day);
    auto rect = [&](const char* cls, const char* fill, double left, int64_t bytes) {
      // A rect is placed by its upper corner, hence bottom minus height: half of top is 180 high
      // and starts at y 230. data-bytes keeps the exact count, which the rounded height can't.
      const double h = PLOT_H * static_cast<double>(bytes) / top;
      svg += "<rect class=\"" + std::string(cls) + "\" data-day=\"" + date + "\" data-bytes=\"" +
             std::to_string(bytes) + "\" x=\"" + num(left) + "\" y=\"" + num(TOP + PLOT_H - h) +
             "\" width=\"" + num(bar) + "\" height=\"" + num(h) + "\" fill=\"" + fill +
             "\"><title>" + date + " " + cls + " " + grouped(bytes) + " bytes</title></rect>\n";
    };
    rect("up", "#2e8b57", x, t.bytes_up);
    rect("down", "#c0392b", x + bar, t.bytes_down);
    // An empty day has no share and would divide by zero. The line then runs straight from the
    // last point before the gap to the next one after it.
    if (t.sessions > 0) {
      const double percent = 100.0 * t.over_ratio / t.sessions;
      const double cx = LEFT + slot * (static_cast<double>(i) + 0.5);
      const double cy = TOP + PLOT_H * (1 - percent / 100);
      line += (line.empty() ? "" : " ") + num(cx) + "," + num(cy);
      svg += "<circle class=\"share\" data-day=\"" + date + "\" data-percent=\"" + num(percent) +
             "\" cx=\"" + num(cx) + "\" cy=\"" + num(cy) + "\" r=\"3\" fill=\"#e67e22\"><title>" +
             date + " " + num(percent) + "% of " + std::to_string(t.sessions) +
             " sessions over ratio</title></circle>\n";
    }
  }
  // Added after the loop so that the line is painted over the bars of all days.
  if (!line.empty())
    svg += "<polyline class=\"share-line\" points=\"" + line +
           "\" fill=\"none\" stroke=\"#e67e22\" stroke-width=\"2\"/>\n";
  svg += x_labels(first, count, slot);
  svg += "<g font-size=\"13\"><rect x=\"" + num(LEFT) + "\" y=\"" + num(H - 28) +
         "\" width=\"12\" height=\"12\" fill=\"#2e8b57\"/><text x=\"" + num(LEFT + 16) + "\" y=\"" +
         num(H - 18) + "\">uploaded</text><rect x=\"" + num(LEFT + 100) + "\" y=\"" + num(H - 28) +
         "\" width=\"12\" height=\"12\" fill=\"#c0392b\"/><text x=\"" + num(LEFT + 116) +
         "\" y=\"" + num(H - 18) + "\">downloaded</text><rect x=\"" + num(LEFT + 220) + "\" y=\"" +
         num(H - 24) + "\" width=\"12\" height=\"3\" fill=\"#e67e22\"/><text x=\"" +
         num(LEFT + 236) + "\" y=\"" + num(H - 18) +
         "\">sessions over ratio (right scale)</text></g>\n</svg>\n";
  return svg;
}

std::string caller_picture(const std::string& name, const std::vector<CallerDay>& days) {
  std::string svg = open_svg("Ratios of " + name);
  svg += axes();
  if (days.empty()) {
    svg += "<text x=\"" + num(W / 2) + "\" y=\"" + num(H / 2) +
           "\" text-anchor=\"middle\">No judged sessions of this caller in the period</text>\n"
           "</svg>\n";
    return svg;
  }
  // The required ratios count towards the top as well, so a requirement above all the caller's own
  // ratios still falls inside the plot.
  double most = 0;
  for (const auto& d : days)
    most = std::max({most, d.row.file_ratio, d.row.byte_ratio,
                     static_cast<double>(d.row.req_file_ratio),
                     static_cast<double>(d.row.req_byte_ratio)});
  const double top = nice_top(most, 10);
  for (int i = 0; i <= 4; ++i)
    svg += y_label(TOP + PLOT_H * (1 - i / 4.0), num(top * i / 4.0) + ":1", false);
  // Needs days in ascending order, as caller_history returns them. A date between the first and
  // last entries that has no entry leaves its slot empty.
  const int64_t first = days.front().day;
  const int64_t count = days.back().day - first + 1;
  const double slot = PLOT_W / static_cast<double>(count);
  // With a top of 5, a ratio of 2.5 lands at y 230. nice_top returns at least the largest value,
  // so the min does not cut the ratios plotted here.
  auto y_of = [&](double ratio) { return TOP + PLOT_H * (1 - std::min(ratio, top) / top); };
  // Appends the circles as it goes and the joining line at the end. A single entry has a slot of
  // 800 and its point at x 490, where the circle is all that shows, since a line needs two points.
  auto series = [&](const char* cls, const char* colour, bool file) {
    std::string points;
    for (const auto& d : days) {
      const double ratio = file ? d.row.file_ratio : d.row.byte_ratio;
      const double cx = LEFT + slot * (static_cast<double>(d.day - first) + 0.5);
      const double cy = y_of(ratio);
      points += (points.empty() ? "" : " ") + num(cx) + "," + num(cy);
      svg += "<circle class=\"" + std::string(cls) + "\" data-day=\"" + day_of_number(d.day) +
             "\" data-ratio=\"" + num(ratio) + "\" cx=\"" + num(cx) + "\" cy=\"" + num(cy) +
             "\" r=\"3.5\" fill=\"" + colour + "\"><title>" + day_of_number(d.day) + " " + cls +
             " ratio " + num(ratio) + ":1</title></circle>\n";
    }
    svg += "<polyline class=\"" + std::string(cls) + "-line\" points=\"" + points +
           "\" fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"2\"/>\n";
  };
  auto requirement = [&](const char* cls, const char* colour, int req) {
    // Zero or less means exempt, in step with the bulletin's "(exempt)", so there is no line to
    // draw.
    if (req <= 0) return;
    svg += "<line class=\"" + std::string(cls) + "\" data-ratio=\"" + std::to_string(req) +
           "\" x1=\"" + num(LEFT) + "\" y1=\"" + num(y_of(req)) + "\" x2=\"" + num(LEFT + PLOT_W) +
           "\" y2=\"" + num(y_of(req)) + "\" stroke=\"" + colour +
           "\" stroke-width=\"1.5\" stroke-dasharray=\"6 4\"/>\n";
  };
  // The dashed lines show what the last entry demanded, straight across the chart even if the
  // requirement was different earlier. They come before the series so that the curves are painted
  // over them.
  requirement("req-file", "#1f5fbf", days.back().row.req_file_ratio);
  requirement("req-byte", "#8e44ad", days.back().row.req_byte_ratio);
  series("file", "#1f5fbf", true);
  series("byte", "#8e44ad", false);
  svg += x_labels(first, count, slot);
  svg += "<g font-size=\"13\"><rect x=\"" + num(LEFT) + "\" y=\"" + num(H - 28) +
         "\" width=\"12\" height=\"12\" fill=\"#1f5fbf\"/><text x=\"" + num(LEFT + 16) + "\" y=\"" +
         num(H - 18) + "\">file ratio</text><rect x=\"" + num(LEFT + 110) + "\" y=\"" +
         num(H - 28) + "\" width=\"12\" height=\"12\" fill=\"#8e44ad\"/><text x=\"" +
         num(LEFT + 126) + "\" y=\"" + num(H - 18) +
         "\">byte ratio (dashed: required)</text></g>\n</svg>\n";
  return svg;
}

}  // namespace tallix::standings

#include "profiles/pdf_layout.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace quillbay::server::profiles {
namespace {

// Narrowest empty band between two columns, in points; words may not cross it except on
// a few lines (a name or a title set across both columns).
constexpr double kMinGutterWidth = 12.0;
constexpr double kMinColumnShare = 0.15;  // of the words, on each side
constexpr std::size_t kMaxCrossingWords = 3;
constexpr double kMaxCrossingShare = 0.1;     // of the lines
constexpr double kMinSideBySideShare = 0.25;  // of the lines

double center_y(const PlacedWord& w) {
  return (w.y0 + w.y1) / 2;
}

// Groups words into lines (by vertical overlap), each ordered left to right, lines top
// to bottom.
std::vector<std::vector<const PlacedWord*>> group_lines(
    const std::vector<const PlacedWord*>& words) {
  std::vector<const PlacedWord*> sorted = words;
  std::sort(sorted.begin(), sorted.end(), [](const PlacedWord* a, const PlacedWord* b) {
    return center_y(*a) < center_y(*b) || (center_y(*a) == center_y(*b) && a->x0 < b->x0);
  });
  std::vector<std::vector<const PlacedWord*>> lines;
  double line_center = 0, line_height = 0;
  for (const PlacedWord* word : sorted) {
    const double height = std::max(word->y1 - word->y0, 1.0);
    if (lines.empty() ||
        std::abs(center_y(*word) - line_center) > 0.5 * std::min(height, line_height)) {
      lines.emplace_back();
      line_center = center_y(*word);
      line_height = height;
    }
    lines.back().push_back(word);
  }
  for (auto& line : lines)
    std::sort(line.begin(), line.end(),
              [](const PlacedWord* a, const PlacedWord* b) { return a->x0 < b->x0; });
  return lines;
}

void append_line(std::string& out, const std::vector<const PlacedWord*>& line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    out += line[i]->text;
    if (i + 1 < line.size()) {
      const double gap = line[i + 1]->x0 - line[i]->x1;
      if (line[i]->space_after || gap > 0.15 * (line[i]->y1 - line[i]->y0)) out += ' ';
    }
  }
  out += '\n';
}

// Whether `x` separates two columns: few lines cross it, and many lines have words on
// both sides of it (a one-column page with right-aligned dates has a few such lines, a
// page with a sidebar has many).
bool separates_columns(const std::vector<std::vector<const PlacedWord*>>& lines, double x) {
  std::size_t crossing = 0, both = 0;
  for (const auto& line : lines) {
    bool left = false, right = false, across = false;
    for (const PlacedWord* w : line) {
      across = across || (w->x0 < x && w->x1 > x);
      left = left || w->x1 <= x;
      right = right || w->x0 >= x;
    }
    crossing += across ? 1 : 0;
    both += (!across && left && right) ? 1 : 0;
  }
  const double n = static_cast<double>(lines.size());
  return static_cast<double>(crossing) <= kMaxCrossingShare * n &&
         static_cast<double>(both) >= kMinSideBySideShare * n;
}

// The x of the widest band that almost no word crosses and that has enough words on
// both sides, if there is one.
std::optional<double> find_gutter(const std::vector<PlacedWord>& words,
                                  const std::vector<std::vector<const PlacedWord*>>& lines) {
  double right = 0;
  for (const PlacedWord& w : words) right = std::max(right, w.x1);
  const int width = static_cast<int>(std::ceil(right)) + 1;
  if (width < 100 || words.size() < 10) return std::nullopt;
  std::vector<std::size_t> crossing(static_cast<std::size_t>(width), 0);
  for (const PlacedWord& w : words) {
    const int from = std::max(0, static_cast<int>(std::floor(w.x0)));
    const int to = std::min(width - 1, static_cast<int>(std::ceil(w.x1)));
    for (int x = from; x <= to; ++x) ++crossing[static_cast<std::size_t>(x)];
  }
  std::optional<double> best;
  double best_width = 0;
  const int lo = width / 5, hi = width * 4 / 5;
  for (int start = lo; start < hi;) {
    if (crossing[static_cast<std::size_t>(start)] > kMaxCrossingWords) {
      ++start;
      continue;
    }
    int end = start;
    while (end < hi && crossing[static_cast<std::size_t>(end)] <= kMaxCrossingWords) ++end;
    const double band = end - start;
    const double middle = (start + end) / 2.0;
    std::size_t left = 0, right_count = 0;
    for (const PlacedWord& w : words) {
      if (w.x1 <= middle) ++left;
      if (w.x0 >= middle) ++right_count;
    }
    const double share = kMinColumnShare * static_cast<double>(words.size());
    if (band >= kMinGutterWidth && band > best_width && static_cast<double>(left) >= share &&
        static_cast<double>(right_count) >= share && separates_columns(lines, middle)) {
      best = middle;
      best_width = band;
    }
    start = end;
  }
  return best;
}

}  // namespace

std::string lay_out_page(std::vector<PlacedWord> words) {
  std::vector<const PlacedWord*> all;
  for (const PlacedWord& w : words) all.push_back(&w);
  std::string out;
  const auto lines = group_lines(all);
  const std::optional<double> gutter = find_gutter(words, lines);
  if (!gutter) {
    for (const auto& line : lines) append_line(out, line);
    return out;
  }
  // Lines with a word across the gutter span both columns.
  std::vector<const PlacedWord*> left, right, spanning;
  for (const auto& line : lines) {
    const bool spans = std::any_of(line.begin(), line.end(), [&](const PlacedWord* w) {
      return w->x0 < *gutter && w->x1 > *gutter;
    });
    for (const PlacedWord* w : line)
      (spans ? spanning : (w->x1 <= *gutter ? left : right)).push_back(w);
  }
  double columns_top = 1e300;
  for (const PlacedWord* w : left) columns_top = std::min(columns_top, w->y0);
  for (const PlacedWord* w : right) columns_top = std::min(columns_top, w->y0);
  std::vector<const PlacedWord*> above, below;
  for (const PlacedWord* w : spanning) (w->y1 <= columns_top ? above : below).push_back(w);
  for (const auto* part : {&above, &left, &right, &below})
    for (const auto& line : group_lines(*part)) append_line(out, line);
  return out;
}

}  // namespace quillbay::server::profiles

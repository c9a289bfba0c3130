#pragma once

#include <string>
#include <vector>

// Reading order for a page of positioned words. Résumés often set a sidebar beside the
// main column; reading such a page line by line across both columns interleaves them, so
// the columns are found first and read one after the other. Pure: used by the
// quillbay-pdf-text helper and testable without any PDF.
namespace quillbay::server::profiles {

// One word as a PDF reader places it; y grows downwards.
struct PlacedWord {
  std::string text;  // UTF-8
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool space_after = true;  // false when the next word on the line follows without a gap
};

// The page's text, one line per output line: lines spanning the page at its top first,
// then, when the page has two columns separated by an empty vertical band, the left
// column top to bottom, then the right; otherwise all lines top to bottom. Words on a
// line are ordered left to right.
std::string lay_out_page(std::vector<PlacedWord> words);

}  // namespace quillbay::server::profiles

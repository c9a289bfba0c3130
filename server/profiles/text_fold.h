#pragma once

#include <string>
#include <string_view>

// Comparison keys for text people type in Spanish and English.
namespace quillbay::server::profiles {

// `text` (UTF-8) lower-cased, with the accents of Latin letters removed ("Ñandú" ->
// "nandu", "Æ" -> "ae"), runs of white space collapsed to one space and the ends trimmed.
// Characters outside the Latin-1 and Latin Extended-A blocks are kept as they are.
std::string fold_for_search(std::string_view text);

// `text` with the Latin letters of every word lower-cased but the first ("ANA MARÍA" ->
// "Ana María"); other characters unchanged.
std::string title_case(std::string_view text);

}  // namespace quillbay::server::profiles

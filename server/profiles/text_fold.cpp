#include "profiles/text_fold.h"

#include <array>
#include <cstdint>

namespace quillbay::server::profiles {
namespace {

// Base letters of U+00C0..U+00DF (and, lower-case, U+00E0..U+00FF); empty: keep as is.
constexpr std::array<std::string_view, 32> kLatin1 = {
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",
    "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "ss"};

// Base letters of U+0100..U+017F, one per code point; '1' stands for "ij", '2' for "oe".
constexpr std::string_view kLatinExtendedA =
    "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiii11jjkkkllllllllllnnnnnnnnn"
    "oooooo22rrrrrrssssssssttttttuuuuuuuuuuuuwwyyyzzzzzzs";
static_assert(kLatinExtendedA.size() == 128);

// Decodes the two-byte sequence at text[i] (a lead byte 0xC2..0xC5), or -1.
int two_byte_code_point(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0xC2 || lead > 0xC5 || i + 1 >= text.size()) return -1;
  const auto next = static_cast<unsigned char>(text[i + 1]);
  if ((next & 0xC0) != 0x80) return -1;
  return ((lead & 0x1F) << 6) | (next & 0x3F);
}

void append_folded(std::string& out, int code_point) {
  if (code_point >= 0xC0 && code_point <= 0xFF) {
    const std::string_view base = code_point == 0xFF ? "y" : kLatin1[code_point & 0x1F];
    if (!base.empty()) {
      out.append(base);
      return;
    }
  } else if (code_point >= 0x100 && code_point <= 0x17F) {
    const char base = kLatinExtendedA[code_point - 0x100];
    out.append(base == '1' ? "ij" : base == '2' ? "oe" : std::string(1, base));
    return;
  }
  // Anything else (×, ÷, NBSP handled by the caller, symbols): re-encode unchanged.
  out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
  out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
}

}  // namespace

std::string fold_for_search(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const int code_point = two_byte_code_point(text, i);
    const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' ||
                       code_point == 0xA0;
    if (space) {
      pending_space = !out.empty();
      if (code_point >= 0) ++i;
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    if (code_point >= 0) {
      append_folded(out, code_point);
      ++i;
    } else if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string title_case(std::string_view text) {
  std::string out(text);
  bool word_start = true;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (c == ' ' || c == '-' || c == '\'') {
      word_start = true;
      continue;
    }
    const bool lower_it = !word_start;
    word_start = false;
    if (c >= 'A' && c <= 'Z') {
      if (lower_it) out[i] = static_cast<char>(c - 'A' + 'a');
    } else if (c == 0xC3 && i + 1 < out.size()) {
      // U+00C0..U+00DE upper-case letters are their lower-case forms minus 0x20 (but ×).
      const auto next = static_cast<unsigned char>(out[i + 1]);
      if (lower_it && next >= 0x80 && next <= 0x9E && next != 0x97)
        out[i + 1] = static_cast<char>(next + 0x20);
      ++i;
    } else if (c >= 0x80) {
      // Skip the rest of any other multi-byte character.
      while (i + 1 < out.size() && (static_cast<unsigned char>(out[i + 1]) & 0xC0) == 0x80) ++i;
    }
  }
  return out;
}

}  // namespace quillbay::server::profiles

/*
 * Checks account fields on the server side: email addresses against one allowed domain, PIN and
 * code digit strings, and first or last names. Names are measured in Unicode code points by a
 * small UTF-8 decoder. That decoder also rejects malformed bytes and control characters, so the
 * name limits count characters as typed rather than bytes.
 */
#include "accounts/validation.h"

namespace quillbay::server::accounts {
namespace {

// Upper limit on the part before the '@'. An empty user part is rejected separately.
constexpr std::size_t kMaxEmailUserLength = 64;

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// True only for exactly `length` ASCII digits, so "0123" passes as a PIN while "123" and "12a4" do
// not.
bool all_digits(std::string_view text, std::size_t length) {
  if (text.size() != length) return false;
  for (char c : text) {
    if (!is_ascii_digit(c)) return false;
  }
  return true;
}

// Code points in `text`, or nullopt when it is not valid UTF-8 or holds a control character.
std::optional<std::size_t> printable_length(std::string_view text) {
  std::size_t count = 0;
  // `count` advances once per decoded character in the loop header, while `i` jumps by that
  // character's byte length at the end of the body.
  for (std::size_t i = 0; i < text.size(); ++count) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    char32_t code = 0;
    if (lead < 0x80) {
      code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1;
      code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2;
      code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3;
      code = lead & 0x07;
    } else {
      return std::nullopt;
    }
    // All `extra` continuation bytes must lie inside the text: a lone "\xC3" gives 0 + 1 >= 1 and
    // is rejected.
    if (i + extra >= text.size()) return std::nullopt;  // cut off mid-character
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      code = (code << 6) | (next & 0x3F);
    }
    // Smallest code point each byte length may encode, indexed by `extra`. The bytes C0 80 decode
    // to 0, which is below 0x80, so they are refused as an overlong form.
    static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return std::nullopt;  // overlong form, beyond Unicode, or a surrogate
    }
    // Rejects C0 controls (tab and newline included), DEL and the C1 range. "é" (C3 A9, decoded as
    // 0xE9) passes.
    if (code < 0x20 || (code >= 0x7F && code < 0xA0)) return std::nullopt;
    i += extra + 1;
  }
  return count;
}

}  // namespace

std::optional<std::string> normalize_email(std::string_view address, std::string_view domain) {
  const auto at = address.find('@');
  if (at == std::string_view::npos) return std::nullopt;
  std::string lowered(address);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const std::string_view user = std::string_view(lowered).substr(0, at);
  if (std::string_view(lowered).substr(at + 1) != domain) return std::nullopt;
  // The user part must start with a letter and must not end with a dot. The loop below adds that a
  // dot never follows a dot, so "ana.torres" passes while "ana..torres" and "1ana" do not.
  if (user.empty() || user.size() > kMaxEmailUserLength || !is_ascii_letter(user.front()) ||
      user.back() == '.') {
    return std::nullopt;
  }
  char previous = '\0';
  for (char c : user) {
    const bool allowed = is_ascii_letter(c) || is_ascii_digit(c) || (c == '.' && previous != '.');
    if (!allowed) return std::nullopt;
    previous = c;
  }
  return lowered;
}

bool is_valid_pin(std::string_view pin) { return all_digits(pin, kPinLength); }

bool is_valid_code(std::string_view code) { return all_digits(code, kCodeLength); }

// Checks run in order: empty, then encoding, then the lower and upper length bounds. "José" is 4
// characters although it takes 5 bytes, and a tab anywhere gives the not-allowed message.
std::optional<std::string> name_problem(std::string_view name, std::string_view label) {
  const std::string subject(label);
  if (name.empty()) return subject + " is required";
  const auto length = printable_length(name);
  if (!length) return subject + " contains characters that are not allowed";
  if (*length < kNameMinLength) {
    return subject + " must be at least " + std::to_string(kNameMinLength) + " characters";
  }
  if (*length > kNameMaxLength) {
    return subject + " must be at most " + std::to_string(kNameMaxLength) + " characters";
  }
  return std::nullopt;
}

}  // namespace quillbay::server::accounts

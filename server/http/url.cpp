/*
 * Decodes percent-escapes and splits an origin-form request target into its still-encoded path and
 * a decoded query map. parse_target decodes each query key and value with percent_decode, reading
 * '+' as a space.
 */
#include "http/url.h"

namespace quillbay::server::http {
namespace {

// Gives the value of one hex digit in either case, or -1 for anything else, which percent_decode
// treats as a malformed escape.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && plus_is_space) {
      out.push_back(' ');
    } else if (c != '%') {
      out.push_back(c);
    } else {
      // An escape needs two more characters. For "%4" (size 2, i 0), 0 + 2 >= 2 rejects it, and so
      // does a lone trailing "%".
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = hex_digit(text[i + 1]);
      const int low = hex_digit(text[i + 2]);
      // "%00" is refused, so decoded text never holds a NUL byte; every other byte value,
      // including non-ASCII ones, is written as is.
      if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    }
  }
  return out;
}

std::optional<Target> parse_target(std::string_view target) {
  if (!target.starts_with('/')) return std::nullopt;
  // The fragment is cut off before splitting, so in "/x?a=1#f" the value of a is "1" and not
  // "1#f".
  target = target.substr(0, target.find('#'));
  Target result;
  const auto question = target.find('?');
  result.path = target.substr(0, question);
  if (question == std::string_view::npos) return result;

  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    // Empty pairs from "&&" or a trailing '&' are skipped. A key without '=' gets an empty value,
    // and a repeated key keeps its last value, because each assignment overwrites the one before.
    if (pair.empty()) continue;
    const auto equals = pair.find('=');
    auto key = percent_decode(pair.substr(0, equals), true);
    auto value = percent_decode(
        equals == std::string_view::npos ? std::string_view{} : pair.substr(equals + 1), true);
    if (!key || !value) return std::nullopt;
    result.query[std::move(*key)] = std::move(*value);
  }
  return result;
}

}  // namespace quillbay::server::http

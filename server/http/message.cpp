/*
 * Implements the case-insensitive header lookup and replacement for Request and Response. Both
 * types share one linear search that returns the first header whose name matches, whatever the
 * letter case.
 */
#include "http/message.h"

#include <algorithm>

namespace quillbay::server::http {
namespace {

std::optional<std::string_view> find_header(const std::vector<Header>& headers,
                                            std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return std::nullopt;
}

}  // namespace

bool iequals(std::string_view a, std::string_view b) {
  // Only ASCII A to Z are folded, by adding 32 (for example 'C', 67, becomes 'c', 99); every other
  // byte is compared unchanged.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

std::optional<std::string_view> Request::header(std::string_view name) const {
  return find_header(headers, name);
}

std::optional<std::string_view> Response::header(std::string_view name) const {
  return find_header(headers, name);
}

void Response::set_header(std::string_view name, std::string value) {
  // Erasing every match before appending leaves at most one header of that name, placed at the end
  // of the list.
  std::erase_if(headers, [&](const Header& h) { return iequals(h.first, name); });
  headers.emplace_back(std::string(name), std::move(value));
}

}  // namespace quillbay::server::http

#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

// Decoding of request targets ("/path?query") in origin form.
namespace quillbay::server::http {

// `text` with %XX escapes decoded (and '+' as a space when `plus_is_space`, as in query
// strings); nullopt for a malformed escape or an encoded NUL.
std::optional<std::string> percent_decode(std::string_view text, bool plus_is_space = false);

struct Target {
  std::string path;                          // still encoded; always starts with '/'
  std::map<std::string, std::string> query;  // decoded
};

// Splits an origin-form target into path and query; nullopt when it is not origin form
// (e.g. "*" or an absolute URL) or the query holds a malformed escape.
std::optional<Target> parse_target(std::string_view target);

}  // namespace quillbay::server::http

#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The server's own view of an HTTP exchange, independent of the network library, so that
// route handlers and their tests need nothing but these two types.
namespace quillbay::server::http {

// A header as (name, value). Request header names are lower-case.
using Header = std::pair<std::string, std::string>;

struct Request {
  std::string method;  // upper-case token, e.g. "GET"
  std::string path;    // as sent, still percent-encoded, without the query string
  std::map<std::string, std::string> query;        // decoded; a repeated key keeps the last value
  std::map<std::string, std::string> path_params;  // decoded; filled in by the Router
  std::vector<Header> headers;
  std::string body;
  std::string remote_address;  // the peer's IP address

  // The first header with this name (case-insensitive), if any.
  std::optional<std::string_view> header(std::string_view name) const;
};

struct Response {
  int status = 200;
  std::vector<Header> headers;  // Content-Length is computed when sending
  std::string body;

  // The first header with this name (case-insensitive), if any.
  std::optional<std::string_view> header(std::string_view name) const;
  // Replaces every header with this name by one with `value`.
  void set_header(std::string_view name, std::string value);
};

// ASCII case-insensitive comparison, as header names and origins need.
bool iequals(std::string_view a, std::string_view b);

}  // namespace quillbay::server::http

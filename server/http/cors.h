#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "http/message.h"

namespace quillbay::server::http {

// Which browser origins may call the API (the desktop shell's "quillbay://app" among
// them), and the CORS headers that say so. Immutable after construction.
class CorsPolicy {
 public:
  // `allowed_origins` as "scheme://host[:port]"; compared case-insensitively.
  explicit CorsPolicy(std::vector<std::string> allowed_origins);

  bool allows(std::string_view origin) const;

  // Whether `request` is a browser's preflight (OPTIONS with Origin and
  // Access-Control-Request-Method).
  static bool is_preflight(const Request& request);

  // The answer to a preflight: 204 with the allowed methods, headers and cache time for
  // an allowed origin; 403 without any CORS header otherwise.
  Response preflight(const Request& request) const;

  // Adds Access-Control-Allow-Origin (echoing the request's origin) when that origin is
  // allowed, and always Vary: Origin since the answer depends on it.
  void decorate(const Request& request, Response& response) const;

 private:
  std::vector<std::string> allowed_origins_;
};

}  // namespace quillbay::server::http

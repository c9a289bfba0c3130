#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "http/message.h"

namespace quillbay::server::http {

// Answers one request. A GET or HEAD route runs on a network thread, so it must do only short
// work (a few database reads); routes of other methods run on a request-handler thread and
// may block for long (PIN hashing, reading a PDF). An escaping exception becomes a 500 answer.
using Handler = std::function<Response(const Request&)>;

// Maps (method, path) to handlers. Modules register their routes at start-up; matching is
// then read-only and safe from any thread.
class Router {
 public:
  // Registers `handler` for `method` (upper-case, e.g. "PATCH") on `pattern`, whose
  // segments are literals or `{name}` placeholders: "/profiles/{id}/photos". A placeholder
  // matches one non-empty path segment and reaches the handler, percent-decoded, in
  // Request::path_params. Where several patterns match, literals win over placeholders
  // from the left ("/profiles/me" before "/profiles/{id}"). A GET route also answers HEAD.
  // A malformed or already registered pattern is a programming error: throws
  // std::invalid_argument during start-up.
  void add(std::string_view method, std::string_view pattern, Handler handler);

  struct Match {
    enum class Kind { kFound, kNotFound, kMethodNotAllowed };
    Kind kind = Kind::kNotFound;
    const Handler* handler = nullptr;                // set when kFound
    std::map<std::string, std::string> path_params;  // set when kFound
    std::vector<std::string> allowed_methods;        // set when kMethodNotAllowed
  };

  // Finds the route for `path` (still percent-encoded, no query). One trailing slash is
  // ignored; a path whose segments cannot be decoded matches nothing.
  Match match(std::string_view method, std::string_view path) const;

 private:
  struct Segment {
    std::string text;  // the literal, or the placeholder's name
    bool is_param;
  };
  struct Route {
    std::string method;
    std::vector<Segment> segments;
    Handler handler;
  };

  std::vector<Route> routes_;
};

}  // namespace quillbay::server::http

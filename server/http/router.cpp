/*
 * Stores routes as lists of literal or placeholder segments and matches request paths against
 * them. add validates a pattern, splits it, and rejects a second route with the same method and
 * shape. match percent-decodes the request's segments and keeps the most specific route that fits
 * both the path and the method. When no route fits the method, it reports whether the path exists
 * under other methods, for a 405. Registration must finish before matching, since match reads
 * routes_ without any lock.
 */
#include "http/router.h"

#include <algorithm>
#include <stdexcept>

#include "http/url.h"

namespace quillbay::server::http {
namespace {

// The segments of a path, without its leading slash and one trailing slash ("/" has none).
std::vector<std::string_view> split(std::string_view path) {
  std::vector<std::string_view> segments;
  if (path.starts_with('/')) path.remove_prefix(1);
  // Only one trailing slash is removed. "/a//" becomes "a/", which splits into "a" and an empty
  // segment, and add and match both reject empty segments.
  if (path.ends_with('/')) path.remove_suffix(1);
  // Both "/" and "" give no segments.
  if (path.empty()) return segments;
  for (;;) {
    const auto slash = path.find('/');
    // substr with npos takes the rest, so the last segment needs no special case.
    segments.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) return segments;
    path.remove_prefix(slash + 1);
  }
}

}  // namespace

void Router::add(std::string_view method, std::string_view pattern, Handler handler) {
  if (method.empty() || !pattern.starts_with('/') || !handler) {
    throw std::invalid_argument("route " + std::string(method) + " " + std::string(pattern) +
                                ": needs a method, a pattern starting with '/' and a handler");
  }
  Route route{std::string(method), {}, std::move(handler)};
  for (std::string_view segment : split(pattern)) {
    // A size above 2 requires a name, so "{}" is not a placeholder; it contains braces and is
    // rejected below.
    const bool is_param = segment.size() > 2 && segment.starts_with('{') && segment.ends_with('}');
    // A brace in any other position, as in "{id" or "a{b}", makes the pattern malformed.
    if (segment.empty() || (!is_param && segment.find_first_of("{}") != std::string_view::npos)) {
      throw std::invalid_argument("route pattern " + std::string(pattern) + " is malformed");
    }
    route.segments.push_back(
        {std::string(is_param ? segment.substr(1, segment.size() - 2) : segment), is_param});
  }
  for (const Route& existing : routes_) {
    const bool same_shape =
        std::equal(existing.segments.begin(), existing.segments.end(), route.segments.begin(),
                   route.segments.end(), [](const Segment& a, const Segment& b) {
                     // Placeholder names are ignored, so "/profiles/{id}" and "/profiles/{other}"
                     // have the same shape. The four-iterator std::equal also requires equal
                     // segment counts.
                     return a.is_param == b.is_param && (a.is_param || a.text == b.text);
                   });
    if (same_shape && existing.method == route.method) {
      throw std::invalid_argument("route " + route.method + " " + std::string(pattern) +
                                  " is registered twice");
    }
  }
  routes_.push_back(std::move(route));
}

Router::Match Router::match(std::string_view method, std::string_view path) const {
  std::vector<std::string> decoded;
  for (std::string_view segment : split(path)) {
    auto text = percent_decode(segment);
    // A segment that fails to decode, or an empty one as in "/a//b", makes the whole path match
    // nothing, not even a 405.
    if (!text || text->empty()) return {};
    decoded.push_back(std::move(*text));
  }

  const auto path_matches = [&decoded](const Route& route) {
    return route.segments.size() == decoded.size() &&
           std::equal(route.segments.begin(), route.segments.end(), decoded.begin(),
                      [](const Segment& s, const std::string& text) {
                        return s.is_param || s.text == text;
                      });
  };
  const auto more_specific = [](const Route& a, const Route& b) {
    // This is called only on two routes that both matched, so both have as many segments as the
    // path. The first position where one has a literal and the other a placeholder decides. For
    // example, "/profiles/me" beats "/profiles/{id}" at index 1.
    for (std::size_t i = 0; i < a.segments.size(); ++i) {
      if (a.segments[i].is_param != b.segments[i].is_param) return !a.segments[i].is_param;
    }
    return false;
  };
  const Route* best = nullptr;
  bool path_known = false;
  for (const Route& route : routes_) {
    if (!path_matches(route)) continue;
    path_known = true;
    const bool method_matches =
        route.method == method || (method == "HEAD" && route.method == "GET");
    if (!method_matches) continue;
    // An explicit HEAD route beats the GET fallback for the same pattern.
    if (best == nullptr || more_specific(route, *best) ||
        (!more_specific(*best, route) && route.method == method)) {
      // At equal specificity, a later route replaces the current best only if its method is the
      // request's own. Otherwise the first registered route stays.
      best = &route;
    }
  }

  Match match;
  if (best != nullptr) {
    match.kind = Match::Kind::kFound;
    match.handler = &best->handler;
    for (std::size_t i = 0; i < decoded.size(); ++i) {
      // Parameter names come from the chosen route, and the values are the decoded segments at the
      // same positions.
      if (best->segments[i].is_param) match.path_params[best->segments[i].text] = decoded[i];
    }
  } else if (path_known) {
    // Only a miss needs the methods the path has (for 405 and its Allow header).
    std::vector<std::string> allowed;
    for (const Route& route : routes_) {
      if (!path_matches(route)) continue;
      allowed.push_back(route.method);
      // A GET route also answers HEAD, so HEAD is listed with it. Sorting and deduplicating give a
      // stable list; for example, GET and PATCH on "/profiles/{id}" give GET, HEAD, PATCH.
      if (route.method == "GET") allowed.emplace_back("HEAD");
    }
    match.kind = Match::Kind::kMethodNotAllowed;
    std::sort(allowed.begin(), allowed.end());
    allowed.erase(std::unique(allowed.begin(), allowed.end()), allowed.end());
    match.allowed_methods = std::move(allowed);
  }
  // A path that no route fits keeps the default kNotFound, with no handler and empty lists.
  return match;
}

}  // namespace quillbay::server::http

/*
 * Implements an origin allow-list and the CORS headers built from it. is_preflight picks out a
 * browser's OPTIONS check, preflight answers it, and decorate adds headers to ordinary responses;
 * the last two check the Origin header against the list.
 */
#include "http/cors.h"

#include <algorithm>

#include "http/envelope.h"

namespace quillbay::server::http {
namespace {

constexpr std::string_view kAllowedMethods = "GET, POST, PATCH, PUT, DELETE, OPTIONS";
constexpr std::string_view kAllowedHeaders = "Authorization, Content-Type";
constexpr std::string_view kMaxAgeSeconds = "600";

}  // namespace

CorsPolicy::CorsPolicy(std::vector<std::string> allowed_origins)
    : allowed_origins_(std::move(allowed_origins)) {}

// An empty list allows no origin.
bool CorsPolicy::allows(std::string_view origin) const {
  return std::any_of(allowed_origins_.begin(), allowed_origins_.end(),
                     [&](const std::string& allowed) { return iequals(allowed, origin); });
}

bool CorsPolicy::is_preflight(const Request& request) {
  return request.method == "OPTIONS" && request.header("origin") &&
         request.header("access-control-request-method");
}

Response CorsPolicy::preflight(const Request& request) const {
  const auto origin = request.header("origin");
  if (!origin || !allows(*origin)) {
    // The refusal also carries Vary: Origin, since its outcome depends on the origin.
    Response refused = error(403, "origin not allowed");
    refused.set_header("Vary", "Origin");
    return refused;
  }
  Response response;
  response.status = 204;
  // The origin is echoed as the request spelled it, not as configured. Max-Age lets the browser
  // reuse this answer for 600 seconds.
  response.headers = {
      {"Access-Control-Allow-Origin", std::string(*origin)},
      {"Access-Control-Allow-Methods", std::string(kAllowedMethods)},
      {"Access-Control-Allow-Headers", std::string(kAllowedHeaders)},
      {"Access-Control-Max-Age", std::string(kMaxAgeSeconds)},
      {"Vary", "Origin"},
  };
  return response;
}

void CorsPolicy::decorate(const Request& request, Response& response) const {
  if (const auto origin = request.header("origin"); origin && allows(*origin)) {
    response.set_header("Access-Control-Allow-Origin", std::string(*origin));
  }
  const auto vary = response.header("Vary");
  // An existing Vary value is kept and Origin is appended, so "Accept-Encoding" becomes
  // "Accept-Encoding, Origin".
  response.set_header("Vary", vary ? std::string(*vary) + ", Origin" : std::string("Origin"));
}

}  // namespace quillbay::server::http

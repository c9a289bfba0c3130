/*
 * Decides which paths belong to the API rather than the bundled interface, and serves interface
 * files from the bundle. Each file is sent precompressed or inflated, depending on the client's
 * Accept-Encoding.
 */
#include "http/interface_files.h"

#include <algorithm>
#include <string>

#include "bundle/ui_bundle.h"

namespace quillbay::server::http {
namespace {

constexpr std::string_view kApiPrefixes[] = {
    "auth", "users", "profiles", "payments", "companies", "feedback", "api", "socket.io", "health"};

// An all-blank string trims to empty.
std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

bool is_api_path(std::string_view path) {
  // Normalized as the bundle sees it, so "/%61uth" or "/x/../auth" cannot reach the page.
  const std::string key = bundle::normalize_path(path);
  // Takes the first segment of the normalized key, or the whole key when it has no slash. Matching
  // is exact, so "authx" is not an API path.
  const std::string_view first = std::string_view(key).substr(0, key.find('/'));
  return std::find(std::begin(kApiPrefixes), std::end(kApiPrefixes), first) !=
         std::end(kApiPrefixes);
}

bool accepts_gzip(std::string_view accept_encoding) {
  // Only the first gzip, x-gzip or * entry in the list decides; later entries are not read.
  while (!accept_encoding.empty()) {
    const auto comma = accept_encoding.find(',');
    std::string_view item = accept_encoding.substr(0, comma);
    accept_encoding =
        comma == std::string_view::npos ? std::string_view{} : accept_encoding.substr(comma + 1);
    const auto semicolon = item.find(';');
    const std::string_view coding = trim(item.substr(0, semicolon));
    if (!iequals(coding, "gzip") && !iequals(coding, "x-gzip") && coding != "*") continue;
    if (semicolon == std::string_view::npos) return true;
    const std::string_view parameter = trim(item.substr(semicolon + 1));
    // A parameter other than a weight leaves the coding accepted. For a weight, "q=0.5" admits
    // because it has a digit other than 0, while "q=0.000" and an empty "q=" refuse.
    if (!parameter.starts_with("q=") && !parameter.starts_with("Q=")) return true;
    // q=0, q=0.0, … refuse the coding; any other weight admits it.
    return trim(parameter.substr(2)).find_first_not_of("0.") != std::string_view::npos;
  }
  return false;
}

Response interface_file(const Request& request) {
  const bundle::Asset& asset = bundle::resolve(request.path);
  Response response;
  response.headers.emplace_back("Content-Type", std::string(asset.mime_type));
  // Files under assets/ are cached for a year as immutable; everything else is revalidated on each
  // use.
  response.headers.emplace_back("Cache-Control", asset.path.starts_with("assets/")
                                                     ? "public, max-age=31536000, immutable"
                                                     : "no-cache");
  // The body depends on Accept-Encoding, so caches must key on it.
  response.headers.emplace_back("Vary", "Accept-Encoding");
  // A missing header counts as empty and gets the inflated body.
  if (accepts_gzip(request.header("accept-encoding").value_or(""))) {
    response.headers.emplace_back("Content-Encoding", "gzip");
    response.body.assign(asset.gzip.begin(), asset.gzip.end());
  } else {
    response.body = bundle::inflate(asset);
  }
  return response;
}

}  // namespace quillbay::server::http

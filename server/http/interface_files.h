#pragma once

#include <string_view>

#include "http/message.h"

// The web interface, served from the embedded bundle to browsers that open the server's
// address. Every path outside the API gets a file, falling back to index.html so that the
// interface's own routes (/dashboard, …) load the page.
namespace quillbay::server::http {

// Whether `path` (as sent) lies under one of the API's prefixes (/auth, /users, /health, …),
// which answer with JSON and never with the page.
bool is_api_path(std::string_view path);

// Whether an Accept-Encoding header value admits gzip.
bool accepts_gzip(std::string_view accept_encoding);

// The bundle file for a GET or HEAD request, gzip-encoded when the client accepts it.
// index.html is revalidated on every load; the content-hashed files under assets/ are
// cached for good.
Response interface_file(const Request& request);

}  // namespace quillbay::server::http

#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

// The interface's built files, embedded gzip-compressed in the executable that links
// this library. Both the shell (its own URI scheme) and the server (browsers) serve
// them from here, so they answer every path the same way.
namespace quillbay::bundle {

struct Asset {
  std::string_view path;                // key inside the bundle, e.g. "assets/index-4f2a.js"
  std::string_view mime_type;           // e.g. "text/javascript; charset=utf-8"
  std::span<const unsigned char> gzip;  // the file, gzip-compressed
  std::size_t size;                     // uncompressed size in bytes
};

// The file a request path names, or nullptr. `request_path` is the path part of a URL
// ("/assets/app.js", "assets/app.js", "/a/../index.html"); percent escapes are decoded,
// "." and ".." segments are resolved without ever rising above the bundle's root, and a
// query or fragment is ignored.
const Asset* find(std::string_view request_path);

// The file a request path names; a path that names no embedded file gets "index.html",
// so that client-side routes load the page.
const Asset& resolve(std::string_view request_path);

// The uncompressed contents of an asset.
std::string inflate(const Asset& asset);

// Every embedded file.
std::span<const Asset> all();

// The bundle-relative key a request path stands for, after decoding and resolving dot
// segments ("" for the root). Exposed for tests.
std::string normalize_path(std::string_view request_path);

}  // namespace quillbay::bundle

/*
 * Maps request paths onto the embedded asset table and unpacks asset contents. find turns a path
 * into a key with normalize_path and binary-searches the table, which must be sorted by path for
 * lower_bound to work. resolve adds the index.html fallback on top of find. inflate decompresses a
 * found asset into a buffer sized from its recorded length.
 */
#include "bundle/ui_bundle.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace quillbay::bundle {
namespace detail {
// Defined in the generated ui_bundle_data.cpp, sorted by path.
extern const Asset kAssets[];
extern const std::size_t kAssetCount;
}  // namespace detail

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // An escape is decoded only when two more characters follow and both are hex digits; otherwise
    // the '%' is kept, so "/%" and "a%zzb" pass through unchanged.
    if (in[i] == '%' && i + 2 < in.size()) {
      const int hi = hex_value(in[i + 1]);
      const int lo = hex_value(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

}  // namespace

std::string normalize_path(std::string_view request_path) {
  const auto cut = request_path.find_first_of("?#");
  // Decoding happens before splitting, so an encoded "%2f" or "%2e%2e" acts like a real separator
  // or parent step.
  const std::string decoded = percent_decode(request_path.substr(0, cut));

  // Backslashes count as separators so that "..\\" cannot smuggle a parent step.
  std::vector<std::string> segments;
  std::string segment;
  auto flush = [&] {
    if (segment == "..") {
      // A ".." at the root is dropped instead of failing, so "/../etc" becomes "etc".
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    segment.clear();
  };
  for (const char c : decoded) {
    if (c == '/' || c == '\\') {
      flush();
    } else if (c == '\0') {
      // A decoded NUL ends normalization with a key that begins with NUL, which find does not
      // locate.
      return std::string{"\0invalid", 8};  // never a key of the bundle
    } else {
      segment.push_back(c);
    }
  }
  flush();

  std::string key;
  for (const auto& s : segments) {
    if (!key.empty()) key.push_back('/');
    key += s;
  }
  return key;
}

std::span<const Asset> all() { return {detail::kAssets, detail::kAssetCount}; }

const Asset* find(std::string_view request_path) {
  const std::string key = normalize_path(request_path);
  const auto assets = all();
  const auto it = std::lower_bound(assets.begin(), assets.end(), key,
                                   [](const Asset& a, const std::string& k) { return a.path < k; });
  if (it != assets.end() && it->path == key) return &*it;
  return nullptr;
}

const Asset& resolve(std::string_view request_path) {
  if (const Asset* asset = find(request_path)) return *asset;
  const Asset* index = find("index.html");
  // Only reached when the table itself has no index.html, so a bad request path alone never makes
  // resolve throw.
  if (index == nullptr) throw std::logic_error("the embedded interface has no index.html");
  return *index;
}

std::string inflate(const Asset& asset) {
  std::string out(asset.size, '\0');
  z_stream stream{};
  // 16 + MAX_WBITS: expect a gzip header.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) throw std::runtime_error("inflateInit2 failed");
  stream.next_in = const_cast<Bytef*>(asset.gzip.data());  // zlib's API is not const-correct
  stream.avail_in = static_cast<uInt>(asset.gzip.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int rc = ::inflate(&stream, Z_FINISH);
  inflateEnd(&stream);
  // One Z_FINISH call must consume the whole stream into exactly asset.size bytes; output that is
  // longer or shorter, or damaged data, all end here. inflateEnd has already run, so the throw
  // leaves no zlib state behind.
  if (rc != Z_STREAM_END || stream.total_out != asset.size) {
    throw std::runtime_error("corrupt embedded file: " + std::string(asset.path));
  }
  return out;
}

}  // namespace quillbay::bundle

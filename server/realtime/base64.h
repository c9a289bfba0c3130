#pragma once

#include <optional>
#include <string>
#include <string_view>

// Standard base64 (RFC 4648 alphabet, '=' padding), the form binary packets take inside a
// long-polling payload.
namespace quillbay::server::realtime {

// `bytes` encoded with padding.
std::string base64_encode(std::string_view bytes);

// The bytes `text` encodes; nullopt unless `text` is padded base64 (length a
// multiple of four, alphabet characters only, '=' only as trailing padding).
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace quillbay::server::realtime

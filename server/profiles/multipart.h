#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

// multipart/form-data bodies (the profile uploads). Parts are views into the body, so the
// body must outlive them; nothing is copied but the small header values.
namespace quillbay::server::profiles {

// One form field or file.
struct FormPart {
  std::string name;                     // the Content-Disposition `name`
  std::optional<std::string> filename;  // present for file parts; the client's name, untrusted
  std::string content_type;             // as declared; "text/plain" when absent
  std::string_view data;                // the raw content, a view into the parsed body
};

// Bounds on what one body may hold; a body beyond them is refused, not truncated.
struct MultipartLimits {
  std::size_t max_parts = 32;
  std::size_t max_header_bytes = 4096;  // per part, all header lines together
};

// The boundary parameter of a "multipart/form-data; boundary=…" Content-Type header.
// Fails when the type is another one or the boundary is missing or malformed.
Result<std::string> form_data_boundary(std::string_view content_type);

// Splits `body` into its parts. Fails (with a message fit for the client) on a missing
// first or closing delimiter, a part without a form-data Content-Disposition naming the
// field, malformed headers, or a body beyond `limits`.
Result<std::vector<FormPart>> parse_form_data(std::string_view body, std::string_view boundary,
                                              const MultipartLimits& limits = {});

// The first part named `name`, or null.
const FormPart* find_part(const std::vector<FormPart>& parts, std::string_view name);

}  // namespace quillbay::server::profiles

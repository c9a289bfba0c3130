/*
 * Parses multipart/form-data request bodies. form_data_boundary reads the boundary from a
 * Content-Type header, using the same parameter parser that each part's Content-Disposition goes
 * through. parse_form_data then walks the body from one delimiter to the next. For each part it
 * reads the headers through parse_part_headers and keeps the content as a view into the body. Any
 * failure returns an Error with a short message and no partial list, and find_part looks up a
 * parsed field by name.
 */
#include "profiles/multipart.h"

#include <algorithm>
#include <cctype>

namespace quillbay::server::profiles {
namespace {

constexpr std::string_view kCrlf = "\r\n";

// Strips only spaces and tabs, not CR or LF, from both ends; text that is all blanks gives an
// empty view.
std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char keeps bytes above 0x7F from reaching std::tolower as negative
  // values.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// A header value's main token and its `key=value` parameters (keys lower-cased, quoted
// values unquoted). Fails on an unterminated quoted string or a parameter without '='.
struct HeaderValue {
  std::string token;
  std::vector<std::pair<std::string, std::string>> params;

  // Returns the first parameter with this key, so a repeated key keeps its first value. Keys are
  // stored lower-cased, so `key` must be lower case to match.
  const std::string* param(std::string_view key) const {
    for (const auto& [k, v] : params)
      if (k == key) return &v;
    return nullptr;
  }
};

Result<HeaderValue> parse_header_value(std::string_view text) {
  HeaderValue value;
  std::size_t pos = text.find(';');
  // The token is everything before the first ';', so "Multipart/Form-Data;BOUNDARY=x" gives the
  // token "multipart/form-data" and the key "boundary".
  value.token = lower(trim(text.substr(0, pos)));
  while (pos != std::string_view::npos) {
    ++pos;  // past ';'
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    if (pos == text.size()) break;  // a trailing ';'
    const auto equals = text.find('=', pos);
    if (equals == std::string_view::npos) return Error{"malformed header parameter"};
    std::string key = lower(trim(text.substr(pos, equals - pos)));
    if (key.empty()) return Error{"malformed header parameter"};
    pos = equals + 1;
    std::string param;
    // A quoted value runs to the next unescaped '"', so any ';' and spaces inside it are kept:
    // boundary="a b;c" gives a b;c.
    if (pos < text.size() && text[pos] == '"') {
      ++pos;
      bool closed = false;
      while (pos < text.size()) {
        const char c = text[pos++];
        if (c == '"') {
          closed = true;
          break;
        }
        // A backslash adds the character after it as is, which is how name="q\"x" yields q"x
        // instead of closing at the escaped quote.
        if (c == '\\' && pos < text.size()) {
          param.push_back(text[pos++]);
        } else {
          param.push_back(c);
        }
      }
      if (!closed) return Error{"unterminated quoted header parameter"};
      // Anything between the closing quote and the next ';' is dropped.
      pos = text.find(';', pos);
    } else {
      const auto end = text.find(';', pos);
      // An unquoted value ends at the next ';' and is trimmed. With no further ';', pos becomes
      // npos and the loop ends.
      param = std::string(trim(text.substr(pos, end - pos)));
      pos = end;
    }
    value.params.emplace_back(std::move(key), std::move(param));
  }
  return value;
}

// Reads the headers of one part (the text before the blank line) into `part`.
Status parse_part_headers(std::string_view headers, FormPart& part) {
  bool has_disposition = false;
  // Set first, so a part without a Content-Type, or with an empty one, reports text/plain.
  part.content_type = "text/plain";
  while (!headers.empty()) {
    const auto eol = headers.find(kCrlf);
    const std::string_view line = headers.substr(0, eol);
    headers = eol == std::string_view::npos ? std::string_view{} : headers.substr(eol + 2);
    if (line.empty() || line.front() == ' ' || line.front() == '\t')
      return Error{"malformed part header"};  // folded lines are obsolete and refused
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return Error{"malformed part header"};
    // Header names match case-insensitively. Headers other than these two are checked for syntax
    // and otherwise ignored.
    const std::string name = lower(trim(line.substr(0, colon)));
    const std::string_view value = trim(line.substr(colon + 1));
    if (name == "content-disposition") {
      if (has_disposition) return Error{"repeated Content-Disposition in a part"};
      auto parsed = parse_header_value(value);
      if (!parsed) return parsed.status();
      if (parsed->token != "form-data") return Error{"a part is not form-data"};
      const std::string* field = parsed->param("name");
      if (field == nullptr || field->empty()) return Error{"a part has no field name"};
      part.name = *field;
      // An empty filename="" still sets `filename` to an empty string, so its presence, not its
      // content, marks a file part.
      if (const std::string* filename = parsed->param("filename")) part.filename = *filename;
      has_disposition = true;
    } else if (name == "content-type") {
      // The whole value, parameters included, is lower-cased, so "Application/PDF" is stored as
      // application/pdf.
      if (!value.empty()) part.content_type = lower(value);
    }
  }
  if (!has_disposition) return Error{"a part has no Content-Disposition"};
  return {};
}

}  // namespace

Result<std::string> form_data_boundary(std::string_view content_type) {
  auto parsed = parse_header_value(content_type);
  if (!parsed || parsed->token != "multipart/form-data")
    return Error{"expected a multipart/form-data body"};
  const std::string* boundary = parsed->param("boundary");
  // Besides being present, the boundary is capped at 70 characters and may not end in a space; a
  // 71-character boundary is refused.
  if (boundary == nullptr || boundary->empty() || boundary->size() > 70 || boundary->back() == ' ')
    return Error{"multipart/form-data body without a valid boundary"};
  return *boundary;
}

Result<std::vector<FormPart>> parse_form_data(std::string_view body, std::string_view boundary,
                                              const MultipartLimits& limits) {
  if (boundary.empty()) return Error{"empty multipart boundary"};
  const std::string delimiter = "--" + std::string(boundary);
  // Inside the body, a delimiter counts only right after a CRLF. Content may hold "--XyZ" anywhere
  // else, and the CRLF before a delimiter belongs to the delimiter, not to the content.
  const std::string inner_delimiter = std::string(kCrlf) + delimiter;

  // A preamble before the first delimiter is allowed and ignored.
  std::size_t pos;
  if (body.starts_with(delimiter)) {
    pos = delimiter.size();
  } else {
    // Otherwise the first delimiter must follow a CRLF, so a body with neither, the empty body
    // included, is refused.
    pos = body.find(inner_delimiter);
    if (pos == std::string_view::npos) return Error{"multipart body without its boundary"};
    pos += inner_delimiter.size();
  }

  std::vector<FormPart> parts;
  for (;;) {
    // After a delimiter: "--" closes the body; otherwise optional padding, then CRLF.
    if (body.substr(pos, 2) == "--") return parts;
    while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t')) ++pos;
    // Anything else after the delimiter, such as "--XyZjunk", fails here.
    if (body.substr(pos, 2) != kCrlf) return Error{"malformed multipart delimiter line"};
    pos += 2;

    // Checked only when another part starts. A body with exactly max_parts parts passes, because
    // its last delimiter closes with "--" above.
    if (parts.size() == limits.max_parts) return Error{"too many parts in the form"};
    FormPart part;
    std::string_view headers;
    // The headers are empty when a blank line follows the delimiter; parse_part_headers then fails
    // for lack of a Content-Disposition.
    if (body.substr(pos, 2) == kCrlf) {
      pos += 2;  // a part without headers, refused below
    } else {
      const auto end = body.find("\r\n\r\n", pos);
      // The limit counts all of the part's header lines but not the blank line that ends them.
      if (end == std::string_view::npos || end - pos > limits.max_header_bytes)
        return Error{end == std::string_view::npos ? "unterminated part headers"
                                                   : "part headers too long"};
      headers = body.substr(pos, end - pos);
      pos = end + 4;
    }
    if (Status read = parse_part_headers(headers, part); !read) return Error{read.error()};

    // The content ends at the next CRLF-led delimiter. The search starts past the headers, so
    // header text never ends a part.
    const auto end = body.find(inner_delimiter, pos);
    if (end == std::string_view::npos) return Error{"multipart body is not closed"};
    part.data = body.substr(pos, end - pos);
    parts.push_back(std::move(part));
    pos = end + inner_delimiter.size();
  }
}

// Linear, first match. The pointer points into `parts` and stays valid only while that vector is
// unchanged.
const FormPart* find_part(const std::vector<FormPart>& parts, std::string_view name) {
  for (const FormPart& part : parts)
    if (part.name == name) return &part;
  return nullptr;
}

}  // namespace quillbay::server::profiles

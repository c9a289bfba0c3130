/*
 * Tests the multipart parser in several ways. A table of hand-written bodies lists the expected
 * fields or a refusal for each. Other tests cover the content-type default and lower-casing,
 * find_part, the part and header-size limits, and boundary extraction from Content-Type headers.
 * Two seeded random runs finish: one round-trips generated forms, and one checks that mutated
 * bodies either fail with a message or yield parts lying inside the body.
 */
#include "profiles/multipart.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace quillbay::server::profiles {
namespace {

// A short boundary that several test contents also contain on purpose, to show that only CRLF-led
// delimiters end a part.
constexpr std::string_view kBoundary = "XyZ";

struct BodyCase {
  std::string what;
  std::string body;
  // Expected parts as "name=content" (with "[filename]" after the name for files); empty
  // together with `error` set means the body is refused.
  std::vector<std::string> parts;
  bool error = false;
};

// Renders a part as name[filename]=data, so each case can list its expected parts as plain
// strings.
std::string describe(const FormPart& part) {
  std::string text = part.name;
  if (part.filename) text += "[" + *part.filename + "]";
  return text + "=" + std::string(part.data);
}

TEST(FormData, TableOfBodies) {
  // The accepted bodies cover several things. Lower-case header names and an upper-case FORM-DATA
  // still match. Text such as "--XyZ", or partial boundaries not at a line start, stays content.
  // The table also has empty content, a preamble before the delimiters and an epilogue after them,
  // and a body with no parts, which succeeds with an empty list.
  const std::vector<BodyCase> cases = {
      {"two fields",
       "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\none\r\n"
       "--XyZ\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\ntwo\r\n--XyZ--\r\n",
       {"a=one", "b=two"}},
      {"file with CRLF and dashes inside its content",
       "--XyZ\r\ncontent-disposition: FORM-DATA; filename=\"c v.pdf\"; name=file\r\n"
       "Content-Type: application/pdf\r\n\r\n%PDF--XyZ\r\n-XyZ\r\n--Xy\r\n--XyZ--",
       {"file[c v.pdf]=%PDF--XyZ\r\n-XyZ\r\n--Xy"}},
      {"empty content, escaped quote, preamble and epilogue",
       "preamble\r\n--XyZ\r\nContent-Disposition: form-data; name=\"q\\\"x\"\r\n\r\n\r\n"
       "--XyZ--\r\nepilogue",
       {"q\"x="}},
      {"no parts at all", "--XyZ--", {}},
      {"padding after a delimiter",
       "--XyZ  \r\nContent-Disposition: form-data; name=a\r\n\r\nv\r\n--XyZ--",
       {"a=v"}},
      {"missing closing delimiter",
       "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\none\r\n",
       {},
       true},
      {"wrong boundary",
       "--ABC\r\nContent-Disposition: form-data; name=a\r\n\r\nv\r\n--ABC--",
       {},
       true},
      {"no Content-Disposition", "--XyZ\r\nContent-Type: text/plain\r\n\r\nv\r\n--XyZ--", {}, true},
      {"part without headers", "--XyZ\r\n\r\nv\r\n--XyZ--", {}, true},
      {"not form-data",
       "--XyZ\r\nContent-Disposition: attachment; name=a\r\n\r\nv\r\n--XyZ--",
       {},
       true},
      {"field without a name",
       "--XyZ\r\nContent-Disposition: form-data; filename=\"x.pdf\"\r\n\r\nv\r\n--XyZ--",
       {},
       true},
      {"unterminated quote",
       "--XyZ\r\nContent-Disposition: form-data; name=\"a\r\n\r\nv\r\n--XyZ--",
       {},
       true},
      {"header without a colon",
       "--XyZ\r\nContent-Disposition form-data\r\n\r\nv\r\n--XyZ--",
       {},
       true},
      {"folded header line",
       "--XyZ\r\nContent-Disposition: form-data;\r\n name=a\r\n\r\nv\r\n--XyZ--",
       {},
       true},
      {"unterminated headers", "--XyZ\r\nContent-Disposition: form-data; name=a\r\n", {}, true},
      {"garbage after the delimiter",
       "--XyZjunk\r\nContent-Disposition: form-data; name=a\r\n\r\nv\r\n--XyZ--",
       {},
       true},
      {"empty body", "", {}, true},
  };
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto parts = parse_form_data(c.body, kBoundary);
    // ASSERT stops the whole test at the first case whose outcome differs, after printing the
    // parser's message.
    ASSERT_EQ(parts.ok(), !c.error) << (parts.ok() ? "" : parts.error());
    if (c.error) continue;
    std::vector<std::string> got;
    for (const FormPart& part : *parts) got.push_back(describe(part));
    EXPECT_EQ(got, c.parts);
  }
}

TEST(FormData, DeclaredContentTypeDefaultsToPlainText) {
  // The first part has no Content-Type and gets the default; the second declares one in mixed
  // case.
  const std::string body =
      "--XyZ\r\nContent-Disposition: form-data; name=a\r\n\r\nv\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=f; filename=x\r\n"
      "Content-Type: Application/PDF\r\n\r\nw\r\n--XyZ--";
  auto parts = parse_form_data(body, kBoundary);
  ASSERT_TRUE(parts.ok()) << parts.error();
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_EQ((*parts)[0].content_type, "text/plain");
  EXPECT_EQ((*parts)[1].content_type, "application/pdf");
  // find_part returns a pointer into this same vector, so the test compares identity, not content.
  EXPECT_EQ(find_part(*parts, "f"), &(*parts)[1]);
  EXPECT_EQ(find_part(*parts, "missing"), nullptr);
}

TEST(FormData, LimitsRefuseOversizedBodies) {
  std::string many;
  for (int i = 0; i < 3; ++i)
    many += "--XyZ\r\nContent-Disposition: form-data; name=a\r\n\r\nv\r\n";
  many += "--XyZ--";
  // Three parts pass with max_parts 3 because the count is checked only when a further part
  // starts; with 2, the third part is refused.
  EXPECT_TRUE(parse_form_data(many, kBoundary, {.max_parts = 3}).ok());
  EXPECT_FALSE(parse_form_data(many, kBoundary, {.max_parts = 2}).ok());

  // The header block is 38 characters of Content-Disposition, a CRLF, and 207 characters of X-Pad,
  // 247 bytes in all. A limit of 300 admits it and a limit of 100 refuses it.
  const std::string long_header =
      "--XyZ\r\nContent-Disposition: form-data; name=a\r\nX-Pad: " + std::string(200, 'p') +
      "\r\n\r\nv\r\n--XyZ--";
  EXPECT_TRUE(parse_form_data(long_header, kBoundary, {.max_header_bytes = 300}).ok());
  EXPECT_FALSE(parse_form_data(long_header, kBoundary, {.max_header_bytes = 100}).ok());
}

TEST(FormDataBoundary, FromContentType) {
  struct Case {
    std::string header;
    std::string boundary;  // empty: refused
  };
  // The type and parameter names match case-insensitively. A quoted boundary may hold a space and
  // a ';', other parameters may come first, and a 71-character boundary exceeds the 70 allowed.
  const std::vector<Case> cases = {
      {"multipart/form-data; boundary=abc", "abc"},
      {"Multipart/Form-Data;BOUNDARY=\"a b;c\"", "a b;c"},
      {"multipart/form-data; charset=utf-8; boundary=----WebKitFormBoundary7MA4YWxk",
       "----WebKitFormBoundary7MA4YWxk"},
      {"multipart/form-data", ""},
      {"multipart/form-data; boundary=", ""},
      {"multipart/form-data; boundary=" + std::string(71, 'b'), ""},
      {"application/json; boundary=abc", ""},
      {"multipart/mixed; boundary=abc", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    auto boundary = form_data_boundary(c.header);
    EXPECT_EQ(boundary.ok(), !c.boundary.empty());
    if (boundary.ok()) {
      EXPECT_EQ(*boundary, c.boundary);
    }
  }
}

// Random forms survive encoding and parsing unchanged.
TEST(FormDataFuzz, RandomFormsRoundTrip) {
  // A fixed seed keeps every run the same, so a failure can be replayed.
  std::mt19937 random(20240611);
  // Besides a few letters, the alphabet holds the characters the parser treats specially: CR, LF,
  // dash, quote, backslash and space.
  const std::string alphabet = "ab-\r\n\"\\ X";
  auto random_text = [&](std::size_t max) {
    std::string text(random() % (max + 1), ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    return text;
  };
  for (int round = 0; round < 2000; ++round) {
    const std::string boundary = "bnd" + std::to_string(random());
    std::vector<std::pair<std::string, std::string>> fields;
    std::string body;
    // From zero to four fields, so a body holding only the closing delimiter is covered too.
    const std::size_t count = random() % 5;
    for (std::size_t i = 0; i < count; ++i) {
      // Names keep the loop index, so a skipped value leaves a gap in the numbering while `fields`
      // still lists exactly what was written.
      const std::string name = "f" + std::to_string(i);
      std::string value = random_text(40);
      // The one thing content may not hold is its own delimiter.
      if (("\r\n" + value + "\r\n").find("\r\n--" + boundary) != std::string::npos) continue;
      body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name +
              "\"\r\n\r\n" + value + "\r\n";
      fields.emplace_back(name, value);
    }
    // A CRLF epilogue follows the closing delimiter, and the parser must ignore it.
    body += "--" + boundary + "--\r\n";
    auto parts = parse_form_data(body, boundary);
    ASSERT_TRUE(parts.ok()) << parts.error();
    ASSERT_EQ(parts->size(), fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
      EXPECT_EQ((*parts)[i].name, fields[i].first);
      EXPECT_EQ((*parts)[i].data, fields[i].second);
    }
  }
}

// A fixed budget of random mutations of a valid body: every outcome must be a clean
// success or failure, and every part a view inside the body (the sanitizer run checks the
// memory accesses themselves).
TEST(FormDataFuzz, MutatedBodiesNeverEscapeTheBody) {
  const std::string seed =
      "--XyZ\r\nContent-Disposition: form-data; name=\"profileName\"\r\n\r\nBackend\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"cv.pdf\"\r\n"
      "Content-Type: application/pdf\r\n\r\n%PDF-1.4 body\r\n--XyZ--\r\n";
  // The fragments are the tokens the parser splits on, so insertions tend to make or break
  // delimiters, quotes and header lines.
  const std::vector<std::string> fragments = {"\r\n", "--XyZ", "--",       "\"",    ";",
                                              "=",    ":",     "\r\n\r\n", "name=", "\\"};
  std::mt19937 random(7);
  int accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string body = seed;
    const int mutations = 1 + static_cast<int>(random() % 4);
    // The empty-body check avoids a modulo by zero once an erase or truncation has emptied the
    // string.
    for (int m = 0; m < mutations && !body.empty(); ++m) {
      const std::size_t at = random() % body.size();
      switch (random() % 4) {
        case 0:
          body[at] = static_cast<char>(random() % 256);
          break;
        case 1:
          // std::string::erase clamps the count at the end of the string, so a count past the end
          // just removes the rest.
          body.erase(at, 1 + random() % 8);
          break;
        case 2:
          body.insert(at, fragments[random() % fragments.size()]);
          break;
        default:
          // Cuts the body at `at`, dropping the closing delimiter unless the cut falls after it.
          body.resize(at);
          break;
      }
    }
    // Limits tighter than the defaults let mutations reach the part-count and header-size checks.
    auto parts = parse_form_data(body, "XyZ", {.max_parts = 4, .max_header_bytes = 256});
    if (!parts) {
      EXPECT_FALSE(parts.error().empty());
      continue;
    }
    ++accepted;
    // No accepted result may exceed max_parts, and each name must be non-empty because the parser
    // requires one.
    EXPECT_LE(parts->size(), 4u);
    for (const FormPart& part : *parts) {
      EXPECT_FALSE(part.name.empty());
      // Both ends of each data view are checked against the body's bounds. `body` lives for the
      // whole iteration, so the views are still valid here.
      EXPECT_GE(part.data.data(), body.data());
      EXPECT_LE(part.data.data() + part.data.size(), body.data() + body.size());
    }
  }
  // Mutations that keep the body valid (inside a value, say) must still be accepted.
  EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace quillbay::server::profiles

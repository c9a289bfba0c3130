/*
 * Tests CorsPolicy with one fixed two-origin policy. decorate is checked on GET requests with and
 * without an Origin header, and is_preflight and preflight on OPTIONS and POST requests with
 * different header sets.
 */
#include "http/cors.h"

#include <gtest/gtest.h>

namespace quillbay::server::http {
namespace {

// The path is fixed because the policy never reads it.
Request request(std::string method, std::vector<Header> headers) {
  Request r;
  r.method = std::move(method);
  r.path = "/profiles";
  r.headers = std::move(headers);
  return r;
}

const CorsPolicy kPolicy({"quillbay://app", "http://localhost:5173"});

TEST(CorsTest, AllowedOriginsAreEchoedOthersGetNothing) {
  struct Case {
    std::optional<std::string> origin;
    std::optional<std::string> allow_origin;  // expected Access-Control-Allow-Origin
  };
  // An origin must match in full, port included, so another port or no port is refused. The
  // literal "null" origin and a missing header get no allow header either. A case-changed origin
  // matches and is echoed as sent.
  const Case cases[] = {
      {"quillbay://app", "quillbay://app"},
      {"QUILLBAY://app", "QUILLBAY://app"},  // origins compare case-insensitively
      {"http://localhost:5173", "http://localhost:5173"},
      {"http://localhost:5174", std::nullopt},
      {"http://localhost", std::nullopt},
      {"https://evil.test", std::nullopt},
      {"null", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<Header> headers;
    if (c.origin) headers.emplace_back("origin", *c.origin);
    Response response;
    // A Vary already on the response must survive, with Origin appended in every case, allowed or
    // not.
    response.headers.emplace_back("Vary", "Accept-Encoding");
    kPolicy.decorate(request("GET", headers), response);
    EXPECT_EQ(response.header("access-control-allow-origin"), c.allow_origin)
        << c.origin.value_or("(none)");
    EXPECT_EQ(response.header("vary"), "Accept-Encoding, Origin");
  }
}

TEST(CorsTest, Preflight) {
  struct Case {
    std::string method;
    std::vector<Header> headers;
    bool is_preflight;
    int status;  // when a preflight
  };
  // Only OPTIONS carrying both Origin and Access-Control-Request-Method is a preflight; each of
  // the last three cases lacks one part.
  const Case cases[] = {
      {"OPTIONS",
       {{"origin", "quillbay://app"}, {"access-control-request-method", "PATCH"}},
       true,
       204},
      {"OPTIONS",
       {{"origin", "https://evil.test"}, {"access-control-request-method", "PATCH"}},
       true,
       403},
      {"OPTIONS", {{"origin", "quillbay://app"}}, false, 0},
      {"OPTIONS", {{"access-control-request-method", "GET"}}, false, 0},
      {"POST", {{"origin", "quillbay://app"}, {"access-control-request-method", "GET"}}, false, 0},
  };
  for (const Case& c : cases) {
    const Request r = request(c.method, c.headers);
    ASSERT_EQ(CorsPolicy::is_preflight(r), c.is_preflight) << c.method;
    // status is zero and unused in the non-preflight cases.
    if (!c.is_preflight) continue;
    const Response response = kPolicy.preflight(r);
    EXPECT_EQ(response.status, c.status);
    if (c.status == 204) {
      EXPECT_EQ(response.header("access-control-allow-origin"), "quillbay://app");
      EXPECT_EQ(response.header("access-control-allow-methods"),
                "GET, POST, PATCH, PUT, DELETE, OPTIONS");
      EXPECT_EQ(response.header("access-control-allow-headers"), "Authorization, Content-Type");
      EXPECT_TRUE(response.header("access-control-max-age"));
    } else {
      // A refused preflight carries no CORS allow headers.
      EXPECT_FALSE(response.header("access-control-allow-origin"));
      EXPECT_FALSE(response.header("access-control-allow-methods"));
    }
  }
}

}  // namespace
}  // namespace quillbay::server::http

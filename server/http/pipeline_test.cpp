/*
 * Tests Pipeline end to end through a fixture that registers two routes on a real Router. Requests
 * are built with only method, path and headers, so query and body stay empty. It checks routing
 * with decoded placeholders and CORS headers, JSON error answers for 405, 500 and 404, preflights,
 * and serving of the embedded bundle with and without gzip. A separate test checks the
 * Accept-Encoding parser on its own.
 */
#include "http/pipeline.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "bundle/ui_bundle.h"
#include "http/envelope.h"
#include "http/interface_files.h"

namespace quillbay::server::http {
namespace {

class PipelineTest : public ::testing::Test {
 protected:
  PipelineTest() {
    router_.add("GET", "/profiles/{id}", [](const Request& r) {
      // The helper never fills the query, so "q" falls back to an empty string here.
      return ok({{"id", r.path_params.at("id")}, {"q", r.query.count("q") ? r.query.at("q") : ""}});
    });
    // This handler throws so the tests can check that handle turns an escaping exception into a
    // 500 that still carries CORS headers.
    router_.add("GET", "/feedback/boom",
                [](const Request&) -> Response { throw std::runtime_error("database on fire"); });
  }

  Response handle(std::string method, std::string path, std::vector<Header> headers = {}) {
    Request request;
    request.method = std::move(method);
    request.path = std::move(path);
    request.headers = std::move(headers);
    return pipeline_.handle(std::move(request));
  }

  static nlohmann::json json(const Response& r) { return nlohmann::json::parse(r.body); }

  Router router_;
  // router_ is declared first, so it is built before the pipeline that holds a reference to it.
  // Routes are added in the constructor body, before any request is handled.
  Pipeline pipeline_{router_, CorsPolicy({"quillbay://app"})};
};

TEST_F(PipelineTest, RoutesGetPathParamsAndCorsHeaders) {
  // "%2B" decodes to '+', so the handler sees id "a+b", showing that placeholders arrive
  // percent-decoded.
  const Response response = handle("GET", "/profiles/a%2Bb", {{"origin", "quillbay://app"}});
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(json(response), (nlohmann::json{{"data", {{"id", "a+b"}, {"q", ""}}}}));
  EXPECT_EQ(response.header("access-control-allow-origin"), "quillbay://app");
  EXPECT_EQ(response.header("x-content-type-options"), "nosniff");
}

TEST_F(PipelineTest, FailuresAreJsonAndStillCarryCors) {
  struct Case {
    std::string method;
    std::string path;
    int status;
  };
  // Each case must give a JSON error and never the page. The encoded prefix and dot-segment paths
  // check that disguised API paths still get a 404.
  const Case cases[] = {
      {"DELETE", "/profiles/1", 405}, {"GET", "/feedback/boom", 500},  // the handler threw
      {"GET", "/auth/session", 404},  // API prefixes never get the page
      {"GET", "/health/extra", 404},  {"HEAD", "/socket.io/", 404},
      {"GET", "/%61uth/x", 404},       // encoded prefix
      {"GET", "/x/../api/v1", 404},    // dot segments
      {"POST", "/dashboard", 404},     // only GET and HEAD get the page
      {"OPTIONS", "/dashboard", 404},  // not a preflight: no Access-Control-Request-Method
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    const Response response = handle(c.method, c.path, {{"origin", "quillbay://app"}});
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(json(response)["statusCode"], c.status);
    EXPECT_TRUE(json(response)["message"].is_string());
    EXPECT_EQ(response.header("access-control-allow-origin"), "quillbay://app");
  }
  // This request has no Origin header, and the Allow header still lists HEAD, because the route is
  // a GET.
  EXPECT_EQ(handle("DELETE", "/profiles/1").header("allow"), "GET, HEAD");
}

TEST_F(PipelineTest, PreflightIsAnsweredBeforeRouting) {
  const Response response =
      handle("OPTIONS", "/anything",
             {{"origin", "quillbay://app"}, {"access-control-request-method", "POST"}});
  EXPECT_EQ(response.status, 204);
  EXPECT_EQ(response.header("access-control-allow-origin"), "quillbay://app");
}

TEST_F(PipelineTest, BrowserPathsGetInterfaceFiles) {
  const bundle::Asset& index = bundle::resolve("/");
  ASSERT_EQ(index.path, "index.html");
  // The helper puts "?tab=notes" inside the path itself, and the test expects the page to be
  // served anyway.
  for (const std::string path : {"/", "/dashboard", "/records/12?tab=notes", "/index.html"}) {
    SCOPED_TRACE(path);
    const Response plain = handle("GET", path);
    EXPECT_EQ(plain.status, 200);
    EXPECT_EQ(plain.header("content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(plain.header("cache-control"), "no-cache");
    EXPECT_FALSE(plain.header("content-encoding"));
    EXPECT_EQ(plain.body, bundle::inflate(index));

    // br is listed first, but gzip with q=0.8 is still acceptable, so the stored gzip bytes are
    // sent as they are.
    const Response zipped = handle("GET", path, {{"accept-encoding", "br, gzip;q=0.8"}});
    EXPECT_EQ(zipped.header("content-encoding"), "gzip");
    EXPECT_EQ(zipped.body, std::string(index.gzip.begin(), index.gzip.end()));
  }
  // Every file under assets/ must carry the year-long immutable cache header; 31536000 seconds is
  // 365 days.
  for (const bundle::Asset& asset : bundle::all()) {
    if (!asset.path.starts_with("assets/")) continue;
    EXPECT_EQ(handle("GET", "/" + std::string(asset.path)).header("cache-control"),
              "public, max-age=31536000, immutable");
  }
}

TEST(InterfaceFilesTest, AcceptEncodingAdmitsGzip) {
  // These cases fix the parser's rules. Names match without regard to case, and "x-gzip" and "*"
  // count as gzip. A q of zero refuses however it is spelled. A longer token such as "gzipper"
  // does not count, and neither does an empty header.
  const std::pair<std::string, bool> cases[] = {
      {"gzip", true},       {"deflate, gzip", true},
      {"GZIP;q=0.5", true}, {"x-gzip", true},
      {"*", true},          {"br;q=1.0, gzip; q=0.001", true},
      {"gzip;q=0", false},  {"gzip; q=0.000", false},
      {"identity", false},  {"gzipper", false},
      {"", false},
  };
  for (const auto& [header, expected] : cases) {
    EXPECT_EQ(accepts_gzip(header), expected) << header;
  }
}

}  // namespace
}  // namespace quillbay::server::http

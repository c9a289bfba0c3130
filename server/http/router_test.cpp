/*
 * Tests Router through a sample table whose handlers answer with their own name, so each case can
 * run the matched handler and compare its body. One table covers trailing slashes,
 * literal-over-placeholder priority, decoded parameters, the HEAD fallback and its override, 405
 * answers with sorted allowed lists, and paths that match nothing. A second test checks that
 * malformed or duplicate patterns throw.
 */
#include "http/router.h"

#include <gtest/gtest.h>

namespace quillbay::server::http {
namespace {

using Kind = Router::Match::Kind;

// Each handler answers with its own name, so a match shows which route was chosen.
Handler named(std::string name) {
  // The name is captured by value, so each handler keeps its own copy after named returns.
  return [name](const Request&) {
    Response response;
    response.body = name;
    return response;
  };
}

Router sample_router() {
  Router router;
  router.add("GET", "/health", named("health"));
  router.add("GET", "/profiles", named("list"));
  // add strips the trailing slash, so a POST to "/profiles" finds this route.
  router.add("POST", "/profiles/", named("create"));
  router.add("GET", "/profiles/{id}", named("get"));
  router.add("PATCH", "/profiles/{id}", named("update"));
  // This is added after "/profiles/{id}", so the cases show that the literal wins by specificity,
  // not by order.
  router.add("GET", "/profiles/me", named("me"));
  router.add("GET", "/profiles/{id}/files/{name}", named("file"));
  // An explicit HEAD on the same pattern as a GET, so HEAD requests must pick it over the GET
  // fallback.
  router.add("HEAD", "/profiles/{id}/files/{name}", named("file-head"));
  return router;
}

TEST(RouterTest, MatchesMethodAndPathWithDecodedParams) {
  const Router router = sample_router();
  struct Case {
    std::string method;
    std::string path;
    Kind kind;
    std::string handler;  // name answered when found
    std::map<std::string, std::string> params;
    std::vector<std::string> allowed;  // when 405
  };
  const Case cases[] = {
      {"GET", "/health", Kind::kFound, "health", {}, {}},
      {"GET", "/health/", Kind::kFound, "health", {}, {}},  // one trailing slash is ignored
      {"POST", "/profiles", Kind::kFound, "create", {}, {}},
      {"GET", "/profiles/42", Kind::kFound, "get", {{"id", "42"}}, {}},
      {"PATCH", "/profiles/42/", Kind::kFound, "update", {{"id", "42"}}, {}},
      {"GET", "/profiles/me", Kind::kFound, "me", {}, {}},  // literal beats placeholder
      {"GET", "/profiles/m%65", Kind::kFound, "me", {}, {}},
      {"GET", "/profiles/a%20b%2Fc", Kind::kFound, "get", {{"id", "a b/c"}}, {}},
      {"GET",
       "/profiles/7/files/cv%2Epdf",
       Kind::kFound,
       "file",
       {{"id", "7"}, {"name", "cv.pdf"}},
       {}},
      {"HEAD", "/profiles/42", Kind::kFound, "get", {{"id", "42"}}, {}},  // GET answers HEAD
      {"HEAD", "/profiles/7/files/x", Kind::kFound, "file-head", {{"id", "7"}, {"name", "x"}}, {}},
      {"DELETE", "/profiles/42", Kind::kMethodNotAllowed, "", {}, {"GET", "HEAD", "PATCH"}},
      {"DELETE", "/health", Kind::kMethodNotAllowed, "", {}, {"GET", "HEAD"}},
      {"GET", "/profiles/42/other", Kind::kNotFound, "", {}, {}},
      {"GET", "/Health", Kind::kNotFound, "", {}, {}},  // literals are case-sensitive
      {"GET", "/profiles//", Kind::kNotFound, "", {}, {}},
      {"GET", "/profiles/%zz", Kind::kNotFound, "", {}, {}},  // undecodable
      {"GET", "/profiles/%00", Kind::kNotFound, "", {}, {}},
      {"GET", "/", Kind::kNotFound, "", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    const Router::Match match = router.match(c.method, c.path);
    EXPECT_EQ(match.kind, c.kind);
    if (c.kind == Kind::kFound) {
      ASSERT_NE(match.handler, nullptr);
      // The named handlers ignore the request, so an empty one is enough to learn which route was
      // chosen.
      EXPECT_EQ((*match.handler)(Request{}).body, c.handler);
      EXPECT_EQ(match.path_params, c.params);
    }
    // This is checked for every case, so found and not-found matches must leave allowed_methods
    // empty.
    EXPECT_EQ(match.allowed_methods, c.allowed);
  }
}

TEST(RouterTest, RejectsMalformedAndDuplicatePatterns) {
  Router router = sample_router();
  const std::pair<std::string, std::string> bad[] = {
      {"GET", "profiles"},           // no leading slash
      {"GET", "/profiles/{}"},       // unnamed placeholder
      {"GET", "/profiles/{id"},      // unbalanced
      {"GET", "/a//b"},              // empty segment
      {"", "/x"},                    // no method
      {"GET", "/profiles/{other}"},  // same shape as /profiles/{id}
      {"POST", "/profiles"},         // registered as "/profiles/"
  };
  for (const auto& [method, pattern] : bad) {
    EXPECT_THROW(router.add(method, pattern, named("x")), std::invalid_argument) << pattern;
  }
  // This has the same shape as "/profiles/{id}" but a method not yet used on it, so it is
  // accepted; duplicates are judged per method.
  EXPECT_NO_THROW(router.add("DELETE", "/profiles/{other}", named("delete")));
}

}  // namespace
}  // namespace quillbay::server::http

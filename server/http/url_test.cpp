/*
 * Table-driven checks of percent_decode and parse_target. Each case gives an input and the
 * expected result, with nullopt meaning the input is rejected.
 */
#include "http/url.h"

#include <gtest/gtest.h>

namespace quillbay::server::http {
namespace {

TEST(UrlTest, PercentDecoding) {
  struct Case {
    std::string input;
    bool plus_is_space;
    std::optional<std::string> expected;
  };
  // '+' becomes a space only with plus_is_space, while "%2B" always decodes to a literal plus:
  // "a+b%2B" gives "a b+".
  const Case cases[] = {
      {"plain", false, "plain"},   {"a%20b%2fc", false, "a b/c"}, {"%C3%A9", false, "\xC3\xA9"},
      {"a+b", false, "a+b"},       {"a+b%2B", true, "a b+"},      {"%", false, std::nullopt},
      {"%4", false, std::nullopt}, {"%G1", false, std::nullopt},  {"%00", false, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(percent_decode(c.input, c.plus_is_space), c.expected) << c.input;
  }
}

TEST(UrlTest, TargetsSplitIntoPathAndDecodedQuery) {
  struct Case {
    std::string target;
    std::optional<std::string> path;  // nullopt: the target is rejected
    std::map<std::string, std::string> query;
  };
  const Case cases[] = {
      {"/profiles", "/profiles", {}},
      {"/p%20x?q=a+b&lang=es&&flag", "/p%20x", {{"q", "a b"}, {"lang", "es"}, {"flag", ""}}},
      {"/x?k=1&k=2", "/x", {{"k", "2"}}},
      {"/x?a=%E2%82%AC#frag", "/x", {{"a", "\xE2\x82\xAC"}}},
      {"/x?bad=%zz", std::nullopt, {}},
      {"*", std::nullopt, {}},
      {"http://example.test/x", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    auto target = parse_target(c.target);
    // Presence is asserted first, so *c.path is only read for targets the case expects to be
    // accepted.
    ASSERT_EQ(target.has_value(), c.path.has_value()) << c.target;
    if (!target) continue;
    EXPECT_EQ(target->path, *c.path);
    EXPECT_EQ(target->query, c.query);
  }
}

}  // namespace
}  // namespace quillbay::server::http

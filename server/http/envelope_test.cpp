/*
 * Checks both JSON envelopes. Each body is parsed and compared whole, along with the status and
 * the JSON content type.
 */
#include "http/envelope.h"

#include <gtest/gtest.h>

namespace quillbay::server::http {
namespace {

TEST(EnvelopeTest, SuccessAndFailureShapes) {
  struct Case {
    Response response;
    int status;
    nlohmann::json body;
  };
  // A null or empty-array value still sits under "data", and a message list stays an array.
  const Case cases[] = {
      {ok({{"id", 7}}), 200, {{"data", {{"id", 7}}}}},
      {ok(nullptr, 201), 201, {{"data", nullptr}}},
      {ok(nlohmann::json::array()), 200, {{"data", nlohmann::json::array()}}},
      {error(404, "no such profile"), 404, {{"statusCode", 404}, {"message", "no such profile"}}},
      {error(400, std::vector<std::string>{"name is required", "email is invalid"}),
       400,
       {{"statusCode", 400}, {"message", {"name is required", "email is invalid"}}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.response.status, c.status);
    EXPECT_EQ(c.response.header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(nlohmann::json::parse(c.response.body), c.body);
  }
}

TEST(EnvelopeTest, InvalidUtf8IsReplacedNotFatal) {
  // 0xE9 alone is not valid UTF-8; the dump's replace handler writes the replacement character in
  // its place instead of throwing.
  const Response response = ok(std::string("caf\xE9"));
  EXPECT_EQ(nlohmann::json::parse(response.body)["data"], "caf\xEF\xBF\xBD");
}

}  // namespace
}  // namespace quillbay::server::http

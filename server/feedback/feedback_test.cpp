/*
 * Table-driven tests of read_feedback, which turns a request body into either a NewFeedback or the
 * list of problems found in it. Each case sets only the body of a fresh request and checks which
 * alternative comes back; for failures it also checks the exact messages in their order.
 */
#include "feedback/feedback.h"

#include <gtest/gtest.h>

namespace quillbay::server::feedback {
namespace {

// Every invalid field is reported at once rather than stopping at the first. The empty object
// yields three problems, and userId and feedbackText are both named when both have the wrong type.
// A rating sent as the string "4" counts as not a whole number, and "quick_ask" with an underscore
// is not an accepted session type.
TEST(FeedbackTest, ReadsTheRatingOrEveryProblemWithIt) {
  struct Case {
    std::string body;
    std::vector<std::string> problems;
  };
  // The first three cases show that a null sessionId or feedbackText, and absent optional members,
  // are accepted.
  const Case cases[] = {
      {R"({"userId":"u1","sessionId":null,"rating":3,"feedbackText":null,"sessionType":"interview"})",
       {}},
      {R"({"userId":"u1","rating":5,"sessionType":"quick-ask"})", {}},
      {R"({"userId":"u1","sessionId":"s1","rating":1,"feedbackText":"ok","sessionType":"practice"})",
       {}},
      {R"({"userId":"u1","rating":0,"sessionType":"interview"})", {"rating must be 1 to 5"}},
      {R"({"userId":"u1","rating":6,"sessionType":"interview"})", {"rating must be 1 to 5"}},
      {R"({"userId":"u1","rating":4.5,"sessionType":"interview"})",
       {"rating must be a whole number"}},
      {R"({"userId":"u1","rating":"4","sessionType":"interview"})",
       {"rating must be a whole number"}},
      {R"({"userId":"u1","rating":4,"sessionType":"quick_ask"})",
       {"sessionType must be \"interview\", \"practice\" or \"quick-ask\""}},
      {R"({"userId":7,"rating":4,"sessionType":"interview","feedbackText":3})",
       {"userId must be a string", "feedbackText must be a string"}},
      {"{}", {"userId is required", "rating is required", "sessionType is required"}},
      {"not json", {"request body must be a JSON object"}},
  };
  for (const Case& c : cases) {
    http::Request request;
    request.body = c.body;
    auto read = read_feedback(request);
    if (c.problems.empty()) {
      EXPECT_TRUE(std::holds_alternative<NewFeedback>(read)) << c.body;
    } else {
      // ASSERT stops the test on the wrong alternative, so std::get below never throws.
      ASSERT_TRUE(std::holds_alternative<std::vector<std::string>>(read)) << c.body;
      EXPECT_EQ(std::get<std::vector<std::string>>(read), c.problems) << c.body;
    }
  }
}

TEST(FeedbackTest, AnEmptyCommentIsStoredAsNone) {
  struct Case {
    std::string text_member;
    std::optional<std::string> stored;
  };
  // Each member is spliced in front of userId with its own trailing comma, so the empty entry
  // leaves feedbackText out entirely. An empty string, null and absence all read back as no
  // comment.
  const Case cases[] = {{R"("feedbackText":"",)", std::nullopt},
                        {R"("feedbackText":null,)", std::nullopt},
                        {"", std::nullopt},
                        {R"("feedbackText":"Muy útil",)", "Muy útil"}};
  for (const Case& c : cases) {
    http::Request request;
    request.body = "{" + c.text_member + R"("userId":"u1","rating":2,"sessionType":"practice"})";
    auto read = read_feedback(request);
    ASSERT_TRUE(std::holds_alternative<NewFeedback>(read)) << request.body;
    const auto& feedback = std::get<NewFeedback>(read);
    EXPECT_EQ(feedback.feedback_text, c.stored);
    EXPECT_EQ(feedback.rating, 2);
    EXPECT_EQ(feedback.session_type, "practice");
    // No body here carries a sessionId, so it always reads back as absent.
    EXPECT_EQ(feedback.session_id, std::nullopt);
  }
}

}  // namespace
}  // namespace quillbay::server::feedback

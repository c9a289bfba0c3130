/*
 * Tests the SSE parser by cutting one stream into pieces of several sizes. Tests the chat client
 * against a local HttpTestServer: how it relays chunks and what request it sends, its failure
 * cases, stopping from the sink, and configuration read from an environment map.
 */
#include "answers/chat_client.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "speech/http_test_server.h"

namespace quillbay::server::answers {
namespace {

using testing::HttpTestReply;
using testing::HttpTestRequest;
using testing::HttpTestServer;

// The stream mixes a comment, an event field, CRLF endings, a two-line data event and "data:"
// without a space. Every piece size, from one byte up to the whole stream, must yield the same
// three payloads.
TEST(SseParserTest, ReassemblesEventsWhereverTheStreamIsCut) {
  const std::string stream =
      ": keep-alive\n\ndata: {\"a\":1}\n\nevent: x\r\ndata: two\r\ndata: lines\r\n\r\ndata:[DONE]\n\n";
  const std::vector<std::string> expected = {"{\"a\":1}", "two\nlines", "[DONE]"};
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{7}, stream.size()}) {
    SseParser parser;
    std::vector<std::string> events;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      for (auto& event : parser.feed(std::string_view(stream).substr(at, piece))) events.push_back(event);
    }
    EXPECT_EQ(events, expected) << "piece=" << piece;
  }
  // A line with no newline yet stays buffered and yields no event.
  SseParser unfinished;
  EXPECT_TRUE(unfinished.feed("data: half").empty());
}

// One complete SSE event whose first choice delta carries `content`, ended by a blank line.
std::string delta(const std::string& content) {
  return "data: " + nlohmann::json{{"choices", {{{"index", 0}, {"delta", {{"content", content}}}}}}}.dump() + "\n\n";
}

// English with two history turns, so the request carries four messages: system, "Hello", "Hi" and
// the question.
AnswerRequest sample_request() {
  AnswerRequest request;
  request.question = "What is your biggest weakness?";
  request.language = Language::kEnglish;
  request.context.full_name = "Ana Torres";
  request.context.target_role = "Data Engineer";
  request.context.company_name = "Finly";
  request.history = {{true, "Hello"}, {false, "Hi"}};
  return request;
}

TEST(ChatClientTest, RelaysTheStreamChunkByChunk) {
  // The first event is cut in the middle; a role-only delta and a keep-alive carry no text.
  const std::string first = delta("I used");
  // The second and third body pieces split one event at byte 20, inside its JSON, so the client
  // has to reassemble it before parsing.
  HttpTestServer server([&](const HttpTestRequest&) {
    return HttpTestReply{200, "text/event-stream",
                         {"data: {\"choices\":[{\"delta\":{\"role\":\"assistant\"}}]}\n\n", first.substr(0, 20),
                          first.substr(20), ": ping\n\n", delta(" to over-commit"), delta("."), "data: [DONE]\n\n"}};
  });
  auto client = make_chat_client({server.base_url(), "key-1", "model-x", 5});
  std::vector<std::string> chunks;
  const auto text = client->answer(sample_request(), [&](std::string_view chunk) {
    chunks.emplace_back(chunk);
    return true;
  });
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, "I used to over-commit.");
  // Only deltas with text reach the sink, each exactly once, and the returned text is their
  // concatenation.
  EXPECT_EQ(chunks, (std::vector<std::string>{"I used", " to over-commit", "."}));

  ASSERT_EQ(server.requests().size(), 1u);
  const auto& request = server.requests()[0];
  // The request line must start with POST and a path made of the base URL's path followed by
  // /chat/completions.
  EXPECT_EQ(request.head.rfind("POST /v1/chat/completions ", 0), 0u);
  EXPECT_NE(request.head.find("Authorization: Bearer key-1"), std::string::npos);
  const auto body = nlohmann::json::parse(request.body);
  EXPECT_EQ(body["model"], "model-x");
  EXPECT_EQ(body["stream"], true);
  const auto& messages = body["messages"];
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0]["role"], "system");
  // "English" comes from the language sentence of the system prompt; the other facts come from its
  // context lines.
  for (const char* fact : {"Ana Torres", "Data Engineer", "Finly", "English"}) {
    EXPECT_NE(messages[0]["content"].get<std::string>().find(fact), std::string::npos) << fact;
  }
  // Index 2 is the assistant turn "Hi". Index 3 is the question unchanged, because the mode is
  // interview.
  EXPECT_EQ(messages[2]["role"], "assistant");
  EXPECT_EQ(messages[3]["content"], "What is your biggest weakness?");
}

TEST(ChatClientTest, FailuresAreErrors) {
  // The 500 reply fails through FAILONERROR. A stream of only [DONE] and an HTML page both end
  // with no text.
  const std::pair<std::string, HttpTestReply> cases[] = {
      {"server error", {500, "application/json", {R"({"error":{"message":"overloaded"}})"}}},
      {"no text at all", {200, "text/event-stream", {"data: [DONE]\n\n"}}},
      {"not an event stream", {200, "text/html", {"<html></html>"}}},
  };
  for (const auto& [name, reply] : cases) {
    HttpTestServer server([&](const HttpTestRequest&) { return reply; });
    EXPECT_FALSE(make_chat_client({server.base_url(), "", "m", 5})->answer(sample_request(), [](auto) { return true; }).ok())
        << name;
  }
  // Connecting to a local port with no test server behind it must fail too.
  EXPECT_FALSE(make_chat_client({"http://127.0.0.1:9/v1", "", "m", 5})->answer(sample_request(), [](auto) { return true; }).ok());
}

// The sink refuses its first chunk. A single call shows the client stopped relaying and reported
// an error.
TEST(ChatClientTest, StopsWhenTheSinkSaysSo) {
  HttpTestServer server([&](const HttpTestRequest&) {
    return HttpTestReply{200, "text/event-stream", {delta("one"), delta("two"), "data: [DONE]\n\n"}};
  });
  int calls = 0;
  const auto text = make_chat_client({server.base_url(), "", "m", 5})->answer(sample_request(), [&](auto) {
    ++calls;
    return false;
  });
  EXPECT_FALSE(text.ok());
  EXPECT_EQ(calls, 1);
}

TEST(ChatClientTest, ConfigurationFromTheEnvironment) {
  // Builds an EnvLookup over a fixed map; names missing from the map count as unset.
  auto env = [](std::map<std::string, std::string> values) -> config::EnvLookup {
    return [values](const std::string& name) -> std::optional<std::string> {
      auto found = values.find(name);
      return found == values.end() ? std::nullopt : std::optional(found->second);
    };
  };
  EXPECT_FALSE(chat_client_config(env({})).has_value());
  // A trailing slash is stripped from the base URL, and a non-empty model overrides the default.
  const auto config = chat_client_config(env({{"QUILLBAY_AI_BASE_URL", "http://x/v1/"}, {"QUILLBAY_AI_MODEL", "m2"}}));
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->base_url, "http://x/v1");
  EXPECT_EQ(config->model, "m2");
  // Without QUILLBAY_AI_MODEL the default model remains.
  EXPECT_EQ(chat_client_config(env({{"QUILLBAY_AI_BASE_URL", "http://x"}}))->model, "gpt-4o-mini");
}

}  // namespace
}  // namespace quillbay::server::answers

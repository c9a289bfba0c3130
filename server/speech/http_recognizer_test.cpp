/*
 * Tests the hosted recogniser against a loopback HTTP server. The tests cover configuration read
 * from a fake environment, one full request and reply, and failures that must come back as errors.
 * Each test fixes the reply through the server's handler and points make_http_recognizer at
 * base_url(). It reads what the server recorded only after the client call has returned.
 */
#include "speech/http_recognizer.h"

#include <gtest/gtest.h>

#include <map>

#include "speech/http_test_server.h"

namespace quillbay::server::speech {
namespace {

using testing::HttpTestReply;
using testing::HttpTestRequest;
using testing::HttpTestServer;

// Builds an EnvLookup over a fixed map, so each test sets the environment exactly; a name missing
// from the map looks up as nullopt.
config::EnvLookup env_of(std::map<std::string, std::string> values) {
  return [values](const std::string& name) -> std::optional<std::string> {
    auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

TEST(HttpRecognizerTest, ConfigurationFromTheEnvironment) {
  // An unset base URL and an empty one both leave the recogniser unconfigured.
  EXPECT_FALSE(http_recognizer_config(env_of({})).has_value());
  EXPECT_FALSE(http_recognizer_config(env_of({{"QUILLBAY_STT_BASE_URL", ""}})).has_value());
  // The trailing slash is expected to be dropped, so appending the endpoint path gives no double
  // slash.
  const auto plain = http_recognizer_config(env_of({{"QUILLBAY_STT_BASE_URL", "http://h/v1/"}}));
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->base_url, "http://h/v1");
  EXPECT_EQ(plain->model, "whisper-1");
  EXPECT_EQ(plain->api_key, "");
  const auto full = http_recognizer_config(env_of(
      {{"QUILLBAY_STT_BASE_URL", "http://h/v1"}, {"QUILLBAY_STT_API_KEY", "k"}, {"QUILLBAY_STT_MODEL", "m"}}));
  EXPECT_EQ(full->api_key, "k");
  EXPECT_EQ(full->model, "m");
}

TEST(HttpRecognizerTest, SendsTheUtteranceAsWavAndReadsTheText) {
  HttpTestServer server([](const HttpTestRequest&) {
    // The JSON is split mid-key across two chunks, so the client must join the chunked body before
    // parsing it.
    return HttpTestReply{200, "application/json", {R"({"te)", R"(xt":"¿Cuál es tu mayor logro?"})"}};
  });
  auto recognizer = make_http_recognizer({server.base_url(), "secret", "whisper-large", 5});
  auto stream = recognizer->open("es");
  ASSERT_TRUE(stream.ok());
  const std::vector<std::int16_t> samples(3200, 1000);
  (*stream)->accept(samples);
  EXPECT_EQ((*stream)->partial(), "");
  const auto text = (*stream)->finish();
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, "¿Cuál es tu mayor logro?");

  ASSERT_EQ(server.requests().size(), 1u);
  const HttpTestRequest& request = server.requests()[0];
  // With position 0, rfind checks that the request line starts with the method and the path, which
  // is /v1 from base_url plus the endpoint.
  EXPECT_EQ(request.head.rfind("POST /v1/audio/transcriptions ", 0), 0u) << request.head;
  EXPECT_NE(request.head.find("Authorization: Bearer secret"), std::string::npos);
  EXPECT_NE(request.head.find("multipart/form-data"), std::string::npos);
  for (const char* part : {"name=\"model\"\r\n\r\nwhisper-large", "name=\"language\"\r\n\r\nes",
                           "filename=\"speech.wav\"", "RIFF"}) {
    EXPECT_NE(request.body.find(part), std::string::npos) << part;
  }
  // 3200 samples at two bytes each are 6400 bytes, plus the 44-byte WAV header; the form fields
  // add more.
  EXPECT_GE(request.body.size(), 44u + 6400u);
}

TEST(HttpRecognizerTest, FailuresAreErrorsNotTexts) {
  struct Case {
    std::string name;
    HttpTestReply reply;
  };
  const Case cases[] = {
      {"server error", {500, "application/json", {R"({"error":"boom"})"}}},
      {"not json", {200, "text/plain", {"hello"}}},
      {"no text member", {200, "application/json", {R"({"result":"x"})"}}},
  };
  for (const Case& c : cases) {
    HttpTestServer server([&](const HttpTestRequest&) { return c.reply; });
    auto recognizer = make_http_recognizer({server.base_url(), "", "whisper-1", 5});
    // transcribe opens, feeds and finishes in one call, so each bad reply must surface there as an
    // error.
    EXPECT_FALSE(transcribe(*recognizer, std::vector<std::int16_t>(160, 5), "en").ok()) << c.name;
  }
  // Nothing listens on port 9 of the loopback address.
  auto unreachable = make_http_recognizer({"http://127.0.0.1:9/v1", "", "whisper-1", 5});
  EXPECT_FALSE(transcribe(*unreachable, std::vector<std::int16_t>(160, 5), "en").ok());
  // An empty utterance needs no request at all.
  auto text = transcribe(*unreachable, {}, "en");
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "");
}

}  // namespace
}  // namespace quillbay::server::speech

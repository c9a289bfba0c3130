#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "answers/answer_engine.h"
#include "config/config.h"

// The configured alternative answer engine: any OpenAI-compatible chat-completions
// service (POST {base}/chat/completions with "stream": true), given the same context as
// the composer and relayed chunk by chunk as its server-sent events arrive.
namespace quillbay::server::answers {

struct ChatClientConfig {
  std::string base_url;  // e.g. "https://host/v1"
  std::string api_key;   // sent as a bearer token when not empty
  std::string model = "gpt-4o-mini";
  long timeout_seconds = 60;
};

// Reads QUILLBAY_AI_BASE_URL, QUILLBAY_AI_API_KEY and QUILLBAY_AI_MODEL; nullopt when no
// base URL is configured (the composer is used then).
std::optional<ChatClientConfig> chat_client_config(const config::EnvLookup& env);

std::unique_ptr<AnswerEngine> make_chat_client(ChatClientConfig config);

// Splits a server-sent-event stream into the `data` payloads of its events, whatever the
// boundaries of the pieces it is fed. One stream, one owner.
class SseParser {
 public:
  // Appends received bytes and returns the data of every event they completed.
  std::vector<std::string> feed(std::string_view bytes);

 private:
  std::string buffer_;  // an incomplete line
  std::string data_;    // data lines of the event being read
  bool has_data_ = false;
};

// The request body for `request`: the model, streaming on, and the messages (a system
// message with the instructions and the candidate's context, the history, the question).
std::string chat_request_body(const AnswerRequest& request, const std::string& model);

}  // namespace quillbay::server::answers

/*
 * Talks to a chat-completions service over HTTP. chat_request_body turns an AnswerRequest into the
 * JSON body, with system_prompt supplying the mode's instructions, the reply language and the
 * candidate's context. ChatClient::answer posts that body with libcurl, which hands each piece of
 * the streamed reply to on_body. There an SseParser reassembles server-sent events, and the text
 * of each event's first choice delta is appended to the full answer and passed to the caller's
 * sink. chat_client_config builds the settings from environment variables.
 */
#include "answers/chat_client.h"

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <utility>

namespace quillbay::server::answers {
namespace {

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using Headers = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// Builds the prompt in three parts: the mode's instructions, one language sentence, then one
// "Label: value" line per non-empty context field, e.g. "\nTarget role: Data Engineer".
std::string system_prompt(const AnswerRequest& request) {
  const AnswerContext& c = request.context;
  const bool english = request.language == Language::kEnglish;
  std::string prompt;
  switch (request.mode) {
    case AnswerMode::kInterview:
      prompt = "You help a candidate during a live job interview. Write the answer the candidate can say to the "
               "interviewer's question, in the first person, concise and well structured (use situation, task, "
               "action, result for behavioural questions). Ground it in the candidate's details below; never invent "
               "employers or degrees.";
      break;
    case AnswerMode::kPractice:
      prompt = "You coach a candidate rehearsing for a job interview. Give one or two lines of feedback on their "
               "answer, then a stronger first-person answer grounded in their details below.";
      break;
    case AnswerMode::kQuickAsk:
      prompt = "You are an interview assistant answering the candidate's questions briefly and concretely, using "
               "their details below when relevant.";
      break;
  }
  prompt += english ? " Answer in English." : " Responde en español.";
  // Skips empty values, so a context without skills adds no Skills line.
  auto line = [&prompt](std::string_view label, const std::string& value) {
    if (!value.empty()) prompt += "\n" + std::string(label) + ": " + value;
  };
  auto join = [](const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
    return out;
  };
  line("Candidate", c.full_name);
  line("Target role", c.target_role);
  line("Company", c.company_name);
  line("Summary", c.summary);
  line("Skills", join(c.skills));
  line("Languages", join(c.languages));
  line("Certifications", join(c.certifications));
  // Each experience and education entry adds a line even when some of its fields are empty,
  // because the fixed separators keep the value non-empty.
  for (const auto& job : c.experience) {
    line("Experience", job.role + " at " + job.company + " (" + job.period + "): " + job.description);
  }
  for (const auto& school : c.education) {
    line("Education", school.degree + ", " + school.institution + " (" + school.period + ")");
  }
  line("Job description", c.job_description);
  return prompt;
}

// Called by libcurl on the request's thread with each piece of the response body.
struct Streaming {
  // Points at the caller's sink, which stays alive because answer blocks in curl_easy_perform
  // until the transfer ends.
  const ChunkSink* sink;
  // Keeps partial lines between calls, because libcurl's pieces need not align with event
  // boundaries.
  SseParser parser;
  // Concatenation of every chunk relayed so far; it becomes the returned answer.
  std::string whole;
  // Set when the sink refused a chunk, so answer can tell a deliberate stop from a transfer error.
  bool stopped = false;
};

// Returning the full byte count keeps the transfer going. Any other value makes libcurl abort it.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* opaque) {
  auto* streaming = static_cast<Streaming*>(opaque);
  const std::string_view bytes(data, size * count);
  for (const std::string& event : streaming->parser.feed(bytes)) {
    // The end-of-stream marker carries no JSON and is skipped.
    if (event == "[DONE]") continue;
    // Parses without exceptions. Malformed JSON becomes a discarded value, which fails is_object
    // and is skipped.
    const auto json = nlohmann::json::parse(event, nullptr, false);
    if (!json.is_object() || !json.contains("choices") || !json["choices"].is_array() || json["choices"].empty()) {
      continue;
    }
    // Only the first choice is read. Role-only deltas such as {"role":"assistant"} have no content
    // and are skipped just below.
    const auto& delta = json["choices"][0].value("delta", nlohmann::json::object());
    if (!delta.is_object() || !delta.contains("content") || !delta["content"].is_string()) continue;
    const std::string content = delta["content"].get<std::string>();
    if (content.empty()) continue;
    streaming->whole += content;
    // The chunk is already in `whole` when the sink refuses it.
    if (!(*streaming->sink)(content)) {
      streaming->stopped = true;
      return 0;  // aborts the transfer
    }
  }
  return size * count;
}

// Holds only its immutable configuration and creates a new curl handle on each call, so concurrent
// calls share no transfer state.
class ChatClient final : public AnswerEngine {
 public:
  explicit ChatClient(ChatClientConfig config) : config_(std::move(config)) {}

  Result<std::string> answer(const AnswerRequest& request, const ChunkSink& sink) override {
    Easy easy(curl_easy_init(), curl_easy_cleanup);
    if (!easy) return Error{"cannot start an HTTP request"};
    // curl_slist_append returns the list's new head. The guard therefore releases the list into
    // each call and takes back the result.
    Headers headers(curl_slist_append(nullptr, "Content-Type: application/json"), curl_slist_free_all);
    headers.reset(curl_slist_append(headers.release(), "Accept: text/event-stream"));
    if (!config_.api_key.empty()) {
      headers.reset(curl_slist_append(headers.release(), ("Authorization: Bearer " + config_.api_key).c_str()));
    }
    const std::string url = config_.base_url + "/chat/completions";
    const std::string body = chat_request_body(request, config_.model);
    Streaming streaming{&sink, {}, {}};
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
    // libcurl does not copy POSTFIELDS data, so `body` must outlive curl_easy_perform; it does, as
    // a local of this call.
    curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &streaming);
    // Limits the whole transfer, streaming included, to config_.timeout_seconds.
    curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT, config_.timeout_seconds);
    // Stops libcurl from using signals for its timeouts, which matters because answer runs on many
    // threads at once.
    curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
    // Makes HTTP statuses of 400 and above fail the transfer instead of streaming an error body
    // into on_body.
    curl_easy_setopt(easy.get(), CURLOPT_FAILONERROR, 1L);
    const CURLcode code = curl_easy_perform(easy.get());
    // Checked before `code`, because a sink stop also makes the transfer fail and must be reported
    // as a stop.
    if (streaming.stopped) return Error{"the answer was stopped"};
    if (code != CURLE_OK) {
      long status = 0;
      // Stays 0 when no response arrived, such as on a refused connection, and the HTTP part of
      // the message is then left out.
      curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
      return Error{"chat service request failed: " + std::string(curl_easy_strerror(code)) +
                   (status ? " (HTTP " + std::to_string(status) + ")" : "")};
    }
    // A successful reply holding only "[DONE]", or a body with no data lines such as an HTML page,
    // yields no text and counts as a failure.
    if (streaming.whole.empty()) return Error{"chat service answered without any text"};
    return std::move(streaming.whole);
  }

  std::string_view name() const override { return "chat"; }

 private:
  const ChatClientConfig config_;
};

}  // namespace

// Handles lines only up to the last newline received; the rest stays in buffer_ for the next call.
// Feeding "data: a\n" returns nothing, and a following "\n" returns {"a"}.
std::vector<std::string> SseParser::feed(std::string_view bytes) {
  std::vector<std::string> events;
  buffer_.append(bytes);
  std::size_t start = 0;
  for (std::size_t end; (end = buffer_.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string_view line(buffer_.data() + start, end - start);
    // Accepts both LF and CRLF line endings.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {  // a blank line ends the event
      // data_ is cleared after the move because a moved-from string has no guaranteed content.
      if (has_data_) events.push_back(std::move(data_));
      data_.clear();
      has_data_ = false;
    } else if (line.starts_with("data:")) {
      line.remove_prefix(5);
      if (line.starts_with(' ')) line.remove_prefix(1);
      if (has_data_) data_ += '\n';
      data_.append(line);
      has_data_ = true;
    }  // comments (":…"), "event:", "id:" and "retry:" carry nothing we use
  }
  // Removes only the complete lines that were consumed, keeping any partial line.
  buffer_.erase(0, start);
  return events;
}

std::string chat_request_body(const AnswerRequest& request, const std::string& model) {
  nlohmann::json messages = nlohmann::json::array();
  messages.push_back({{"role", "system"}, {"content", system_prompt(request)}});
  for (const Turn& turn : request.history) {
    // History turns keep their order. from_user maps to the user role and every other turn to the
    // assistant role.
    messages.push_back({{"role", turn.from_user ? "user" : "assistant"}, {"content", turn.text}});
  }
  // In practice mode the final user message pairs the question with the spoken answer: "Question:
  // …\nMy answer: …".
  std::string question = request.question;
  if (request.mode == AnswerMode::kPractice) {
    question = "Question: " + request.question + "\nMy answer: " + request.user_answer;
  }
  messages.push_back({{"role", "user"}, {"content", question}});
  return nlohmann::json{{"model", model}, {"stream", true}, {"messages", messages}}.dump();
}

// An unset or empty base URL disables the client.
std::optional<ChatClientConfig> chat_client_config(const config::EnvLookup& env) {
  auto base_url = env("QUILLBAY_AI_BASE_URL");
  if (!base_url || base_url->empty()) return std::nullopt;
  ChatClientConfig config;
  config.base_url = std::move(*base_url);
  while (!config.base_url.empty() && config.base_url.back() == '/') config.base_url.pop_back();
  // A key that is set but empty stays empty, and answer then sends no Authorization header.
  if (auto key = env("QUILLBAY_AI_API_KEY")) config.api_key = std::move(*key);
  // An empty model value keeps the default model.
  if (auto model = env("QUILLBAY_AI_MODEL"); model && !model->empty()) config.model = std::move(*model);
  return config;
}

std::unique_ptr<AnswerEngine> make_chat_client(ChatClientConfig config) {
  return std::make_unique<ChatClient>(std::move(config));
}

}  // namespace quillbay::server::answers

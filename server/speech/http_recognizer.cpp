/*
 * Sends recorded speech to an HTTP transcription service and returns the text it answers with.
 * HttpRecognizer opens an HttpStream per language; the stream only buffers samples through accept,
 * offers no partial text, and on finish encodes them as WAV and posts them in one blocking
 * multipart request through post_clip. http_recognizer_config builds the settings from environment
 * lookups and yields nothing when no base URL is set, so the caller can tell whether this
 * recognizer is configured at all.
 */
#include "speech/http_recognizer.h"

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <utility>
#include <vector>

#include "speech/pcm.h"

namespace quillbay::server::speech {
namespace {

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using Mime = std::unique_ptr<curl_mime, decltype(&curl_mime_free)>;
using Headers = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// libcurl write callback; returning the full size tells libcurl every byte was taken, while any
// other count would abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

void add_part(curl_mime* mime, const char* name, const std::string& value) {
  curl_mimepart* part = curl_mime_addpart(mime);
  curl_mime_name(part, name);
  curl_mime_data(part, value.data(), value.size());
}

// Posts the WAV as form field "file" together with model, language and response_format, and blocks
// the calling thread until the answer arrives or the timeout expires.
Result<std::string> post_clip(const HttpRecognizerConfig& config, const std::string& wav,
                              std::string_view language) {
  Easy easy(curl_easy_init(), curl_easy_cleanup);
  if (!easy) return Error{"cannot start an HTTP request"};
  Mime mime(curl_mime_init(easy.get()), curl_mime_free);
  curl_mimepart* file = curl_mime_addpart(mime.get());
  curl_mime_name(file, "file");
  curl_mime_filename(file, "speech.wav");
  curl_mime_type(file, "audio/wav");
  curl_mime_data(file, wav.data(), wav.size());
  add_part(mime.get(), "model", config.model);
  add_part(mime.get(), "language", std::string(language));
  add_part(mime.get(), "response_format", "json");

  // No "Expect: 100-continue": an utterance is small, and the wait for the interim answer
  // would add to the answer's latency.
  Headers headers(curl_slist_append(nullptr, "Expect:"), curl_slist_free_all);
  if (!config.api_key.empty()) {
    // curl_slist_append returns the new head of the list, so the list is released to it and the
    // returned head is owned again.
    headers.reset(curl_slist_append(headers.release(), ("Authorization: Bearer " + config.api_key).c_str()));
  }
  const std::string url = config.base_url + "/audio/transcriptions";
  std::string body;
  curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy.get(), CURLOPT_MIMEPOST, mime.get());
  curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT, config.timeout_seconds);
  // Keeps libcurl from using signals for its timeouts, which matters in a multithreaded server.
  curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
  if (CURLcode code = curl_easy_perform(easy.get()); code != CURLE_OK) {
    return Error{std::string("transcription request failed: ") + curl_easy_strerror(code)};
  }
  long status = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
  // Only 200 counts as success; any other status, other 2xx ones included, is an error.
  if (status != 200) return Error{"transcription service answered HTTP " + std::to_string(status)};
  // With exceptions off, malformed JSON yields a discarded value, which the is_object check below
  // rejects.
  const auto answer = nlohmann::json::parse(body, nullptr, false);
  if (!answer.is_object() || !answer.contains("text") || !answer["text"].is_string()) {
    return Error{"transcription service answered without a text"};
  }
  return answer["text"].get<std::string>();
}

class HttpStream final : public RecognitionStream {
 public:
  HttpStream(const HttpRecognizerConfig& config, std::string language)
      : config_(config), language_(std::move(language)) {}

  void accept(std::span<const std::int16_t> samples) override {
    samples_.insert(samples_.end(), samples.begin(), samples.end());
  }
  std::string partial() override { return {}; }
  Result<std::string> finish() override {
    // Nothing recorded gives empty text with no request made.
    if (samples_.empty()) return std::string();
    auto text = post_clip(config_, encode_wav(samples_), language_);
    // Cleared whether the request succeeded or not, so the stream starts fresh for the next
    // utterance.
    samples_.clear();
    return text;
  }

 private:
  // A reference to the recognizer's config_, so the recognizer must outlive every stream it
  // opened.
  const HttpRecognizerConfig& config_;
  std::string language_;
  std::vector<std::int16_t> samples_;
};

class HttpRecognizer final : public Recognizer {
 public:
  explicit HttpRecognizer(HttpRecognizerConfig config) : config_(std::move(config)) {}
  Result<std::unique_ptr<RecognitionStream>> open(std::string_view language) override {
    return std::unique_ptr<RecognitionStream>(std::make_unique<HttpStream>(config_, std::string(language)));
  }
  std::string_view name() const override { return "http"; }

 private:
  const HttpRecognizerConfig config_;
};

}  // namespace

std::optional<HttpRecognizerConfig> http_recognizer_config(const config::EnvLookup& env) {
  auto base_url = env("QUILLBAY_STT_BASE_URL");
  if (!base_url || base_url->empty()) return std::nullopt;
  HttpRecognizerConfig config;
  config.base_url = std::move(*base_url);
  while (!config.base_url.empty() && config.base_url.back() == '/') config.base_url.pop_back();
  // The key may be empty, in which case post_clip sends no Authorization header.
  if (auto key = env("QUILLBAY_STT_API_KEY")) config.api_key = std::move(*key);
  // An empty model value keeps the config's own default.
  if (auto model = env("QUILLBAY_STT_MODEL"); model && !model->empty()) config.model = std::move(*model);
  return config;
}

std::unique_ptr<Recognizer> make_http_recognizer(HttpRecognizerConfig config) {
  return std::make_unique<HttpRecognizer>(std::move(config));
}

}  // namespace quillbay::server::speech

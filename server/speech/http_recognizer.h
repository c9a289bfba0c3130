#pragma once

#include <memory>
#include <optional>
#include <string>

#include "config/config.h"
#include "speech/recognizer.h"

// Speech-to-text by any OpenAI-compatible transcription service
// (POST {base}/audio/transcriptions, multipart form with `file`, `model`, `language`).
// It is what Spanish needs. The service transcribes whole clips: a stream gathers the
// utterance and sends it when the utterance ends, so it gives no partial text.
namespace quillbay::server::speech {

struct HttpRecognizerConfig {
  std::string base_url;  // e.g. "https://host/v1"; the endpoint path is appended
  std::string api_key;   // sent as a bearer token when not empty
  std::string model = "whisper-1";
  long timeout_seconds = 30;
};

// Reads QUILLBAY_STT_BASE_URL, QUILLBAY_STT_API_KEY and QUILLBAY_STT_MODEL; nullopt when
// no base URL is configured (the embedded recogniser is used then).
std::optional<HttpRecognizerConfig> http_recognizer_config(const config::EnvLookup& env);

std::unique_ptr<Recognizer> make_http_recognizer(HttpRecognizerConfig config);

}  // namespace quillbay::server::speech

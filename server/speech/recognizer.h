#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

// Speech-to-text behind one interface, so that the embedded recogniser and a hosted
// transcription service are interchangeable.
namespace quillbay::server::speech {

// One utterance being recognised. Used by one thread at a time.
class RecognitionStream {
 public:
  virtual ~RecognitionStream() = default;
  // Appends 16 kHz mono samples to the utterance.
  virtual void accept(std::span<const std::int16_t> samples) = 0;
  // The best guess so far; empty when the recogniser gives none before the end.
  virtual std::string partial() = 0;
  // Ends the utterance and returns its text (empty when nothing was recognised).
  virtual Result<std::string> finish() = 0;
};

// A speech-to-text engine shared by every session. Thread-safe.
class Recognizer {
 public:
  virtual ~Recognizer() = default;
  // Starts an utterance in `language` ("en", "es"). An engine that cannot hear that
  // language recognises with the one it has (see the implementation's contract).
  virtual Result<std::unique_ptr<RecognitionStream>> open(std::string_view language) = 0;
  // Short name for logs ("pocketsphinx", "http").
  virtual std::string_view name() const = 0;
};

// Recognises a whole clip in one go.
Result<std::string> transcribe(Recognizer& recognizer, std::span<const std::int16_t> samples,
                               std::string_view language);

}  // namespace quillbay::server::speech

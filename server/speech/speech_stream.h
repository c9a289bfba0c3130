#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "speech/recognizer.h"
#include "speech/vad.h"

// The streaming front half of a live interview: raw samples in, rolling partial
// transcripts and finished utterances out. Voice-activity detection decides where an
// utterance starts and ends; only speech (with a short lead-in) reaches the recogniser.
namespace quillbay::server::speech {

struct SpeechStreamConfig {
  VadConfig vad;
  int preroll_frames = 20;          // audio kept before the onset, so first syllables survive
  int partial_every_frames = 60;    // ask for a rolling transcript every 600 ms of speech
  int max_utterance_frames = 2000;  // a monologue is cut into 20 s utterances
  // Finishing early: once a pause inside speech reaches `early_finish_frames`, and the
  // partial text satisfies `finish_early_if`, the recogniser's final pass starts at once
  // instead of when the hangover ends, so the result is ready as soon as the utterance is
  // known to be over. Should speech resume within the hangover after all, the utterance is
  // recognised again from its start. Without a predicate, utterances end only at the
  // hangover.
  int early_finish_frames = 8;
  std::function<bool(std::string_view partial)> finish_early_if;
};

struct SpeechEvent {
  enum class Kind {
    kPartial,    // the utterance so far (changed since the last partial)
    kUtterance,  // a finished utterance with its final text (never empty)
    kFailed,     // the recogniser failed; `text` says why
  };
  Kind kind;
  std::string text;
  std::uint64_t at_sample;  // stream position (samples since the start) when it was produced
};

// One audio stream. Not thread-safe: one owner feeds it in order.
class SpeechStream {
 public:
  // `recognizer` must outlive the stream.
  SpeechStream(Recognizer& recognizer, std::string language, SpeechStreamConfig config = {});

  // Feeds the next samples (any count) and returns what they produced, in order.
  std::vector<SpeechEvent> accept(std::span<const std::int16_t> samples);
  // Ends an utterance in progress as if silence had followed (for example on stop).
  std::vector<SpeechEvent> flush();

  std::uint64_t samples_seen() const { return samples_seen_; }
  bool in_utterance() const { return utterance_ != nullptr; }

 private:
  void process_frame(std::span<const std::int16_t> frame, std::vector<SpeechEvent>& events);
  void begin_utterance(std::vector<SpeechEvent>& events);
  void end_utterance(std::vector<SpeechEvent>& events);
  void maybe_finish_early();
  void resume_after_early_finish(std::vector<SpeechEvent>& events);

  Recognizer& recognizer_;
  std::string language_;
  SpeechStreamConfig config_;
  VoiceActivityDetector vad_;
  std::vector<std::int16_t> pending_;                 // a frame being filled
  std::deque<std::vector<std::int16_t>> preroll_;     // the last frames before speech
  std::unique_ptr<RecognitionStream> utterance_;      // null outside speech
  bool utterance_failed_ = false;                     // open() failed: wait for the end
  int utterance_frames_ = 0;
  std::string last_partial_;
  std::vector<std::int16_t> utterance_samples_;       // kept only while early finishing is on
  std::optional<Result<std::string>> early_text_;     // set once finished early
  std::uint64_t samples_seen_ = 0;
};

}  // namespace quillbay::server::speech

#include "live/interview_listener.h"

#include <utility>

#include "answers/question_detector.h"
#include "speech/pcm.h"

namespace quillbay::server::live {

namespace {

// Questions are answered as soon as the interviewer stops: when the words so far already
// make a question, the recogniser's final pass starts at the first pause instead of after
// the whole end-of-utterance silence.
speech::SpeechStreamConfig stream_config(const std::string& carry) {
  speech::SpeechStreamConfig config;
  config.finish_early_if = [&carry](std::string_view partial) {
    return answers::detect_question(carry.empty() ? std::string(partial) : carry + " " + std::string(partial))
        .has_value();
  };
  return config;
}

}  // namespace

InterviewListener::InterviewListener(speech::Recognizer& recognizer, std::string language)
    : stream_(recognizer, std::move(language), stream_config(carry_)) {}

std::vector<Heard> InterviewListener::accept(std::span<const std::uint8_t> chunk) {
  const auto samples = speech::decode_pcm16le(chunk);
  if (!samples) return {};
  return interpret(stream_.accept(*samples));
}

std::vector<Heard> InterviewListener::flush() { return interpret(stream_.flush()); }

std::vector<Heard> InterviewListener::interpret(std::vector<speech::SpeechEvent> events) {
  using Kind = speech::SpeechEvent::Kind;
  std::vector<Heard> heard;
  for (auto& event : events) {
    switch (event.kind) {
      case Kind::kPartial:
        heard.push_back({Heard::Kind::kPartial, std::move(event.text)});
        break;
      case Kind::kFailed:
        heard.push_back({Heard::Kind::kFailed, std::move(event.text)});
        break;
      case Kind::kUtterance: {
        const bool carried = !carry_.empty() && event.at_sample - carry_at_ <= kCarrySamples;
        const std::string said = carried ? carry_ + " " + event.text : event.text;
        heard.push_back({Heard::Kind::kUtterance, std::move(event.text)});
        if (auto question = answers::detect_question(said)) {
          heard.push_back({Heard::Kind::kQuestion, std::move(*question)});
          carry_.clear();
        } else {
          // Only the latest fragment is kept: older talk is no longer part of a question.
          carry_ = heard.back().text;
          carry_at_ = event.at_sample;
        }
        break;
      }
    }
  }
  return heard;
}

}  // namespace quillbay::server::live

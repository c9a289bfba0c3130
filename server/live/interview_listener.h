#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "speech/recognizer.h"
#include "speech/speech_stream.h"

// The listening half of a live interview: the captured PCM chunks in, and out what the
// interviewer said (rolling lines while they speak, each finished utterance) and the
// questions found in it. A fragment that is not a question on its own ("so tell me", a
// pause, "about your last project") is kept and read together with the next utterance.
namespace quillbay::server::live {

struct Heard {
  enum class Kind {
    kPartial,    // the utterance so far, while the interviewer speaks
    kUtterance,  // a finished utterance, as recognised
    kQuestion,   // the question it completed, as it should be shown
    kFailed,     // the recogniser failed; `text` says why
  };
  Kind kind;
  std::string text;
};

// One session's audio. Not thread-safe: fed in capture order by the session's owner.
class InterviewListener {
 public:
  // `recognizer` must outlive the listener.
  InterviewListener(speech::Recognizer& recognizer, std::string language);
  InterviewListener(const InterviewListener&) = delete;  // the stream refers to carry_
  InterviewListener& operator=(const InterviewListener&) = delete;

  // One chunk of 16-bit little-endian mono PCM at 16 kHz. An odd-length chunk cannot be
  // whole samples and is dropped whole, so the stream stays aligned.
  std::vector<Heard> accept(std::span<const std::uint8_t> chunk);
  // Ends an utterance in progress (the session stops).
  std::vector<Heard> flush();

 private:
  std::vector<Heard> interpret(std::vector<speech::SpeechEvent> events);

  std::string carry_;               // the last fragment that was not a question
  speech::SpeechStream stream_;
  std::uint64_t carry_at_ = 0;      // stream position where it ended
};

// A fragment is read with the next utterance only if that one ends within this much audio.
inline constexpr std::uint64_t kCarrySamples = 10 * 16000;

}  // namespace quillbay::server::live

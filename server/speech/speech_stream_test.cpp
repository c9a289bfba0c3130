#include "speech/speech_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "speech/audio_decoder.h"
#include "speech/pocketsphinx_recognizer.h"

namespace quillbay::server::speech {
namespace {

// The spoken fixture ("tell me about your experience with databases"), with `silence_ms`
// of silence before and after.
std::vector<std::int16_t> question_audio(int silence_ms) {
  std::ifstream in(QUILLBAY_SPEECH_TESTDATA "/question.webm", std::ios::binary);
  const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto speech = decode_audio_file(file);
  EXPECT_TRUE(speech.ok());
  const std::vector<std::int16_t> silence(static_cast<std::size_t>(silence_ms) * 16, 0);
  std::vector<std::int16_t> audio = silence;
  audio.insert(audio.end(), speech->begin(), speech->end());
  audio.insert(audio.end(), silence.begin(), silence.end());
  return audio;
}

class SpeechStreamTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto made = make_pocketsphinx_recognizer();
    ASSERT_TRUE(made.ok()) << made.error();
    recognizer_ = std::move(*made).release();
  }
  static void TearDownTestSuite() { delete recognizer_; }

  // Feeds `audio` in pieces of `chunk` samples and gathers every event.
  static std::vector<SpeechEvent> run(const std::vector<std::int16_t>& audio, std::size_t chunk,
                                      SpeechStreamConfig config = {}) {
    SpeechStream stream(*recognizer_, "en", std::move(config));
    std::vector<SpeechEvent> events;
    for (std::size_t at = 0; at < audio.size(); at += chunk) {
      auto produced = stream.accept(std::span(audio).subspan(at, std::min(chunk, audio.size() - at)));
      events.insert(events.end(), produced.begin(), produced.end());
    }
    auto rest = stream.flush();
    events.insert(events.end(), rest.begin(), rest.end());
    return events;
  }

  static std::vector<std::string> texts(const std::vector<SpeechEvent>& events, SpeechEvent::Kind kind) {
    std::vector<std::string> out;
    for (const auto& event : events) {
      if (event.kind == kind) out.push_back(event.text);
    }
    return out;
  }

  static Recognizer* recognizer_;
};
Recognizer* SpeechStreamTest::recognizer_ = nullptr;

TEST_F(SpeechStreamTest, OneQuestionGivesRollingPartialsThenItsText) {
  const auto audio = question_audio(1000);
  // Chunk sizes of a real capture, a tiny one and one that is not a whole frame.
  for (const std::size_t chunk : {std::size_t{1600}, std::size_t{37}, std::size_t{4801}}) {
    const auto events = run(audio, chunk);
    const auto utterances = texts(events, SpeechEvent::Kind::kUtterance);
    ASSERT_EQ(utterances.size(), 1u) << "chunk=" << chunk;
    EXPECT_NE(utterances[0].find("experience"), std::string::npos) << utterances[0];
    EXPECT_NE(utterances[0].find("tell me"), std::string::npos) << utterances[0];
    EXPECT_GE(texts(events, SpeechEvent::Kind::kPartial).size(), 2u) << "chunk=" << chunk;
    EXPECT_TRUE(texts(events, SpeechEvent::Kind::kFailed).empty());
    // The utterance ends on the silence after the speech, well before the stream ends.
    EXPECT_EQ(events.back().kind, SpeechEvent::Kind::kUtterance);
    EXPECT_LT(events.back().at_sample, audio.size() - 16000 / 2);
  }
}

TEST_F(SpeechStreamTest, QuestionsSeparatedBySilenceAreSeparateUtterances) {
  auto audio = question_audio(800);
  const auto once = audio;
  audio.insert(audio.end(), once.begin(), once.end());
  EXPECT_EQ(texts(run(audio, 1600), SpeechEvent::Kind::kUtterance).size(), 2u);
}

TEST_F(SpeechStreamTest, FlushEndsAnUtteranceCutShort) {
  const auto audio = question_audio(500);
  SpeechStream stream(*recognizer_, "es");  // English is heard whatever the language asked
  const auto cut = std::span(audio).first(audio.size() * 2 / 3);
  (void)stream.accept(cut);
  EXPECT_TRUE(stream.in_utterance());
  const auto events = stream.flush();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, SpeechEvent::Kind::kUtterance);
  EXPECT_NE(events[0].text.find("tell me"), std::string::npos) << events[0].text;
  EXPECT_FALSE(stream.in_utterance());
  EXPECT_TRUE(stream.flush().empty());
}

TEST_F(SpeechStreamTest, FinishingEarlyGivesTheSameTextEvenWhenSpeechResumes) {
  const auto whole = question_audio(800);
  // The same question with a 120 ms pause in the middle: longer than the early-finish
  // point, shorter than the end-of-utterance hangover.
  auto paused = whole;
  const auto middle = paused.begin() + static_cast<std::ptrdiff_t>(paused.size() / 2);
  paused.insert(middle, 16 * 120, 0);

  auto words = [](const std::string& text) { return std::count(text.begin(), text.end(), ' ') + 1; };
  for (const std::vector<std::int16_t>* audio : {&whole, static_cast<const std::vector<std::int16_t>*>(&paused)}) {
    const auto plain = texts(run(*audio, 320), SpeechEvent::Kind::kUtterance);
    ASSERT_EQ(plain.size(), 1u);
    int asked = 0;
    SpeechStreamConfig early;
    early.finish_early_if = [&asked](std::string_view) { return ++asked > 0; };
    // One utterance, the whole question: the decoder's running normalisation may change a
    // word or two when it is heard again, but never the start or the length much.
    const auto heard = texts(run(*audio, 320, early), SpeechEvent::Kind::kUtterance);
    ASSERT_EQ(heard.size(), 1u) << (audio == &paused ? "paused" : "whole");
    EXPECT_EQ(heard[0].rfind("tell me", 0), 0u) << heard[0];
    EXPECT_GE(words(heard[0]), words(plain[0]) - 2) << heard[0] << " / " << plain[0];
    EXPECT_GE(asked, audio == &paused ? 2 : 1);
  }
}

TEST_F(SpeechStreamTest, SilenceAloneProducesNothing) {
  EXPECT_TRUE(run(std::vector<std::int16_t>(16000 * 3, 0), 1600).empty());
}

}  // namespace
}  // namespace quillbay::server::speech

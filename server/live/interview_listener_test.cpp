/*
 * Runs InterviewListener end to end on a recorded question, with one real recogniser that every
 * test shares. The recording is wrapped in silence, cut into 100 ms byte chunks and fed in, each
 * chunk preceded by an odd-length chunk. The tests then check the rolling partial lines, the
 * finished utterances and the detected questions. The second test splits the question with a pause
 * to exercise the carry of a non-question fragment into the next utterance.
 */
#include "live/interview_listener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "answers/question_detector.h"
#include "speech/audio_decoder.h"
#include "speech/pocketsphinx_recognizer.h"
#include "speech/vad.h"

namespace quillbay::server::live {
namespace {

using Kind = Heard::Kind;

// "tell me about your experience with databases", as 16 kHz samples.
std::vector<std::int16_t> spoken_question() {
  std::ifstream in(QUILLBAY_SPEECH_TESTDATA "/question.webm", std::ios::binary);
  const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return *speech::decode_audio_file(file);
}

// Encodes each sample low byte first, the 16-bit little-endian layout that accept() decodes.
std::vector<std::uint8_t> as_bytes(const std::vector<std::int16_t>& samples) {
  std::vector<std::uint8_t> bytes;
  for (const std::int16_t sample : samples) {
    bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(sample) & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(sample) >> 8));
  }
  return bytes;
}

// At 16 kHz, one millisecond is 16 samples, so silence(800) is 12800 zero samples.
std::vector<std::int16_t> silence(int ms) { return std::vector<std::int16_t>(static_cast<std::size_t>(ms) * 16, 0); }

class InterviewListenerTest : public ::testing::Test {
 protected:
  // Building the recogniser once for the whole suite keeps model loading out of each test; the raw
  // pointer is released here and deleted in TearDownTestSuite.
  static void SetUpTestSuite() {
    auto made = speech::make_pocketsphinx_recognizer();
    ASSERT_TRUE(made.ok()) << made.error();
    recognizer_ = made->release();
  }
  static void TearDownTestSuite() { delete recognizer_; }

  // Streams `samples` in 100 ms chunks, with an odd-length chunk before each, as a broken
  // sender might, and returns everything heard.
  static std::vector<Heard> listen(const std::vector<std::int16_t>& samples) {
    InterviewListener listener(*recognizer_, "en");
    const auto bytes = as_bytes(samples);
    std::vector<Heard> heard;
    // Three bytes cannot be whole 16-bit samples, so the listener must drop each junk chunk and
    // report nothing, and the real chunks must stay aligned after it.
    const std::uint8_t junk[3] = {1, 2, 3};
    // 3200 bytes are 1600 samples, which is 100 ms at 16 kHz.
    for (std::size_t at = 0; at < bytes.size(); at += 3200) {
      EXPECT_TRUE(listener.accept(junk).empty());
      // The last chunk takes whatever is left and may be shorter than 3200 bytes.
      auto got = listener.accept(std::span(bytes).subspan(at, std::min<std::size_t>(3200, bytes.size() - at)));
      heard.insert(heard.end(), got.begin(), got.end());
    }
    // Flushing ends any utterance still open when the audio runs out, so its events are not lost.
    auto rest = listener.flush();
    heard.insert(heard.end(), rest.begin(), rest.end());
    return heard;
  }

  static std::vector<std::string> of_kind(const std::vector<Heard>& heard, Kind kind) {
    std::vector<std::string> out;
    for (const auto& h : heard) {
      if (h.kind == kind) out.push_back(h.text);
    }
    return out;
  }

  static speech::Recognizer* recognizer_;
};
speech::Recognizer* InterviewListenerTest::recognizer_ = nullptr;

TEST_F(InterviewListenerTest, SpokenQuestionGivesRollingLinesThenTheQuestion) {
  std::vector<std::int16_t> audio = silence(800);
  const auto question = spoken_question();
  audio.insert(audio.end(), question.begin(), question.end());
  const auto tail = silence(800);
  audio.insert(audio.end(), tail.begin(), tail.end());

  const auto heard = listen(audio);
  // At least two partial lines show that text rolls in while the speaker talks, rather than
  // arriving only at the end.
  EXPECT_GE(of_kind(heard, Kind::kPartial).size(), 2u);
  ASSERT_EQ(of_kind(heard, Kind::kUtterance).size(), 1u);
  const auto questions = of_kind(heard, Kind::kQuestion);
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].rfind("Tell me about", 0), 0u) << questions[0];
  EXPECT_NE(questions[0].find("experience"), std::string::npos) << questions[0];
  EXPECT_EQ(questions[0].back(), '?');
  // The question follows the utterance it came from.
  EXPECT_EQ(heard.back().kind, Kind::kQuestion);
}

TEST_F(InterviewListenerTest, AQuestionSplitByAPauseIsReadAsOne) {
  // A long pause after "tell me" cuts the question in two utterances, neither a question
  // alone. The quietest 10 ms between 0.85 s and 1.25 s of the recording is the gap after
  // "tell me about".
  const auto question = spoken_question();
  std::size_t cut = 0;
  double quietest = 0;
  // Searches samples 13600 to 20000 (0.85 s to 1.25 s) in 160-sample (10 ms) windows, stepping 80
  // samples (5 ms). cut == 0 marks "nothing found yet", and the cut point lies in the middle of
  // the quietest window.
  for (std::size_t at = 13600; at + 160 < 20000; at += 80) {
    const double db = speech::frame_dbfs(std::span(question).subspan(at, 160));
    if (cut == 0 || db < quietest) {
      cut = at + 80;
      quietest = db;
    }
  }
  std::vector<std::int16_t> audio = silence(800);
  audio.insert(audio.end(), question.begin(), question.begin() + static_cast<std::ptrdiff_t>(cut));
  // 1200 ms of silence is meant to end an utterance, and it stays far below kCarrySamples (10 s),
  // so the first fragment is still carried into the second.
  const auto pause = silence(1200);
  audio.insert(audio.end(), pause.begin(), pause.end());
  audio.insert(audio.end(), question.begin() + static_cast<std::ptrdiff_t>(cut), question.end());
  audio.insert(audio.end(), pause.begin(), pause.end());

  const auto heard = listen(audio);
  const auto utterances = of_kind(heard, Kind::kUtterance);
  ASSERT_EQ(utterances.size(), 2u);
  for (const auto& utterance : utterances) EXPECT_FALSE(answers::detect_question(utterance)) << utterance;
  EXPECT_NE(utterances[0].find("tell"), std::string::npos) << utterances[0];
  const auto questions = of_kind(heard, Kind::kQuestion);
  ASSERT_EQ(questions.size(), 1u);
  // The listener joins the carried fragment and the next utterance with one space before
  // detecting, so detecting on that same joined text must give the same question.
  EXPECT_EQ(questions[0], answers::detect_question(utterances[0] + " " + utterances[1]));
}

}  // namespace
}  // namespace quillbay::server::live

#include "speech/vad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>

namespace quillbay::server::speech {
namespace {

// A signal described as pieces: a 300 Hz tone at `dbfs`, white noise at `dbfs`, or silence.
struct Piece {
  enum Kind { kTone, kNoise, kSilence } kind;
  int frames;
  double dbfs = -100;
};

std::vector<std::int16_t> render(const std::vector<Piece>& pieces) {
  std::vector<std::int16_t> out;
  std::mt19937 random(7);
  for (const Piece& piece : pieces) {
    const double amplitude = 32767.0 * std::pow(10.0, piece.dbfs / 20.0);
    for (int i = 0; i < piece.frames * 160; ++i) {
      double x = 0;
      if (piece.kind == Piece::kTone) {
        // Peak √2 times the RMS so that the frame energy is `dbfs`.
        x = amplitude * std::numbers::sqrt2 *
            std::sin(2 * std::numbers::pi * 300.0 * static_cast<double>(out.size()) / 16000.0);
      } else if (piece.kind == Piece::kNoise) {
        x = std::normal_distribution<double>(0.0, amplitude)(random);
      }
      out.push_back(static_cast<std::int16_t>(std::clamp(x, -32768.0, 32767.0)));
    }
  }
  return out;
}

// Frame indexes at which the detector reports a start (S) or an end (E), as "S12 E50".
std::string transitions(const std::vector<std::int16_t>& audio) {
  VoiceActivityDetector vad;
  std::string out;
  for (std::size_t frame = 0; frame * 160 < audio.size(); ++frame) {
    const auto event = vad.process(std::span(audio).subspan(frame * 160, 160));
    if (event == VadEvent::kSpeechStart) out += (out.empty() ? "S" : " S") + std::to_string(frame);
    if (event == VadEvent::kSpeechEnd) out += (out.empty() ? "E" : " E") + std::to_string(frame);
  }
  return out;
}

TEST(VadTest, FindsSpeechStartsAndEnds) {
  using K = Piece::Kind;
  struct Case {
    std::string name;
    std::vector<Piece> pieces;
    std::string expected;
  };
  const Case cases[] = {
      {"silence only", {{K::kSilence, 300}}, ""},
      // Onset after 3 voiced frames (frame 52 is the third); end after 20 quiet frames.
      {"one burst", {{K::kSilence, 50}, {K::kTone, 100, -20}, {K::kSilence, 50}}, "S52 E169"},
      {"pause shorter than the hangover stays one utterance",
       {{K::kSilence, 50}, {K::kTone, 40, -20}, {K::kSilence, 15}, {K::kTone, 40, -20}, {K::kSilence, 40}},
       "S52 E164"},
      {"pause longer than the hangover splits",
       {{K::kSilence, 50}, {K::kTone, 40, -20}, {K::kSilence, 30}, {K::kTone, 40, -20}, {K::kSilence, 40}},
       "S52 E109 S122 E179"},
      {"a click of two frames is not speech", {{K::kSilence, 50}, {K::kTone, 2, -10}, {K::kSilence, 50}}, ""},
      {"too quiet to be speech", {{K::kSilence, 50}, {K::kTone, 100, -60}, {K::kSilence, 50}}, ""},
      {"speech over steady noise",
       {{K::kNoise, 200, -45}, {K::kTone, 60, -15}, {K::kNoise, 100, -45}}, "S202 E279"},
  };
  for (const Case& c : cases) EXPECT_EQ(transitions(render(c.pieces)), c.expected) << c.name;
}

TEST(VadTest, SteadyLoudNoiseIsLearntAsBackground) {
  // Noise that follows silence looks like speech at first; once the floor window holds
  // only noise, it ends and does not start again while the noise stays steady.
  const std::string found = transitions(render({{Piece::kSilence, 50}, {Piece::kNoise, 600, -30}}));
  EXPECT_EQ(found.rfind("S52 E", 0), 0u) << found;
  EXPECT_EQ(std::count(found.begin(), found.end(), 'S'), 1) << found;
}

TEST(VadTest, EnergyOfKnownFrames) {
  const std::vector<std::int16_t> silence(160, 0);
  const std::vector<std::int16_t> full(160, 32767);
  EXPECT_LT(frame_dbfs(silence), -99.0);
  EXPECT_NEAR(frame_dbfs(full), 0.0, 0.01);
  EXPECT_NEAR(frame_dbfs(render({{Piece::kTone, 1, -20}})), -20.0, 0.2);
}

}  // namespace
}  // namespace quillbay::server::speech

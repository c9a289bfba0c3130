/*
 * Turns a stream of audio frames into speech start, continue and end events by their energy.
 * frame_dbfs measures each frame. process stores that energy in a ring whose minimum is the noise
 * floor, and marks the frame voiced when it clears both an absolute level and the floor plus a
 * margin. It then counts runs of voiced and unvoiced frames to switch state, so frames must arrive
 * in stream order.
 */
#include "speech/vad.h"

#include <algorithm>
#include <cmath>

namespace quillbay::server::speech {
namespace {

constexpr double kLowestFloorDb = -90.0;

}  // namespace

double frame_dbfs(std::span<const std::int16_t> frame) {
  if (frame.empty()) return -100.0;
  double sum = 0.0;
  for (const std::int16_t sample : frame) {
    const double x = static_cast<double>(sample) / 32768.0;
    sum += x * x;
  }
  // The 1e-10 keeps log10 finite on an all-zero frame, which therefore measures -100 dB.
  return 10.0 * std::log10(sum / static_cast<double>(frame.size()) + 1e-10);
}

VoiceActivityDetector::VoiceActivityDetector(VadConfig config)
    : config_(config), recent_db_(static_cast<std::size_t>(std::max(1, config.floor_window_frames))) {}

VadEvent VoiceActivityDetector::process(std::span<const std::int16_t> frame) {
  const double energy = frame_dbfs(frame);
  recent_db_[next_slot_] = energy;
  next_slot_ = (next_slot_ + 1) % recent_db_.size();
  filled_ = std::min(filled_ + 1, recent_db_.size());
  const double floor = std::max(
      kLowestFloorDb,
      *std::min_element(recent_db_.begin(), recent_db_.begin() + static_cast<std::ptrdiff_t>(filled_)));
  const bool voiced =
      energy >= config_.min_speech_dbfs && energy >= floor + config_.margin_db;

  if (!in_speech_) {
    voiced_run_ = voiced ? voiced_run_ + 1 : 0;
    if (voiced_run_ < config_.onset_frames) return VadEvent::kSilence;
    in_speech_ = true;
    unvoiced_run_ = 0;
    return VadEvent::kSpeechStart;
  }
  unvoiced_run_ = voiced ? 0 : unvoiced_run_ + 1;
  if (unvoiced_run_ < config_.hangover_frames) return VadEvent::kSpeech;
  in_speech_ = false;
  voiced_run_ = 0;
  return VadEvent::kSpeechEnd;
}

}  // namespace quillbay::server::speech

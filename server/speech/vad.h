#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Energy-based voice-activity detection over 10 ms frames of 16 kHz audio. The noise floor
// is the quietest frame of the last second and a half, so steady background noise (a fan,
// a hum) is learnt within that time and stops counting as speech, while the dips between
// words keep the floor low during real speech.
namespace quillbay::server::speech {

struct VadConfig {
  int frame_samples = 160;     // 10 ms
  int onset_frames = 3;        // voiced frames in a row that start speech
  int hangover_frames = 20;    // unvoiced frames in a row that end it (200 ms)
  int floor_window_frames = 150;
  double margin_db = 12.0;          // above the floor to count as voiced
  double min_speech_dbfs = -50.0;   // never voiced below this, whatever the floor
};

enum class VadEvent {
  kSilence,      // outside speech
  kSpeechStart,  // this frame completes the onset; the onset frames before it belong too
  kSpeech,       // inside speech (voiced, or a pause shorter than the hangover)
  kSpeechEnd,    // the hangover ran out with this frame; speech is over
};

// Stateful detector for one audio stream. Not thread-safe: one stream, one owner.
class VoiceActivityDetector {
 public:
  explicit VoiceActivityDetector(VadConfig config = {});

  // Classifies the next frame (config.frame_samples samples; a shorter one is judged as is).
  VadEvent process(std::span<const std::int16_t> frame);

  bool in_speech() const { return in_speech_; }
  // Unvoiced frames in a row inside speech (the pause so far); 0 after a voiced frame.
  int pause_frames() const { return in_speech_ ? unvoiced_run_ : 0; }
  const VadConfig& config() const { return config_; }

 private:
  VadConfig config_;
  std::vector<double> recent_db_;  // ring of the last floor_window_frames energies
  std::size_t next_slot_ = 0;
  std::size_t filled_ = 0;
  bool in_speech_ = false;
  int voiced_run_ = 0;
  int unvoiced_run_ = 0;
};

// Energy of a frame in dB relative to full scale; about -100 for digital silence.
double frame_dbfs(std::span<const std::int16_t> frame);

}  // namespace quillbay::server::speech

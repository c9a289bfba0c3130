#pragma once

#include <atomic>

namespace quillbay::audio {

// The one system-audio capture source of the process. Until a capture backend is
// attached it reports capture as unsupported and never captures.
class NativeAudioSource {
 public:
  bool is_capturing() const { return capturing_.load(); }

 private:
  std::atomic<bool> capturing_{false};
};

}  // namespace quillbay::audio

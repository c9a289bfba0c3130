#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "audio/pcm_conversion.h"
#include "audio/status.h"

// The platform's system-audio capture, as the capture source drives it. Implemented with
// PulseAudio in audio/pulse/ and by a scripted service in tests.
namespace quillbay::audio {

// Called for every buffer list the service delivers, on a thread of the service's own.
using OutputHandler = std::function<void(std::span<const CaptureBuffer>)>;

// What capture can reach right now.
struct ShareableContent {
  // Where system audio can be recorded from, best first (on PulseAudio: the monitor source
  // of the default sink). Empty when there is nothing to record.
  std::vector<std::string> sources;
};

// The format asked of the service: float32 samples, interleaved.
struct StreamFormat {
  int sample_rate = kSampleRate;
  int channels = kChannels;
};

// One running capture. Releasing it ends capture whether or not stop() succeeded; the
// output handler (and everything it holds) is released with it.
class CaptureStream {
 public:
  virtual ~CaptureStream() = default;

  // Stops delivery; the output handler is not called once this returns. The error is the
  // audio server's own description.
  virtual Status stop() = 0;
};

class CaptureService {
 public:
  virtual ~CaptureService() = default;

  // Asks the audio server what can be captured. Safe to call from any thread, also while
  // a stream runs. The error is the audio server's own description.
  virtual Result<ShareableContent> query_content() = 0;

  // Starts recording `source` in `format`, calling `handler` for every delivered buffer
  // until the stream is stopped or released. The error is the audio server's own description.
  virtual Result<std::unique_ptr<CaptureStream>> start_stream(const std::string& source,
                                                              StreamFormat format,
                                                              OutputHandler handler) = 0;
};

}  // namespace quillbay::audio

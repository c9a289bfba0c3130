#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/capture_service.h"

namespace quillbay::audio {

// A capture service for tests: every stream it starts plays a recorded list of buffers
// through the output handler on a thread of its own, as a real service would, and can be
// told to fail. Safe to use from any thread.
class ScriptedCaptureService : public CaptureService {
 public:
  // One delivered buffer: raw bytes (float samples, or anything), or no data at all.
  struct Buffer {
    std::vector<std::byte> bytes;
    std::uint32_t channels = 1;
    bool null_data = false;
  };
  // A buffer holding these float samples.
  static Buffer floats(const std::vector<float>& samples, std::uint32_t channels = 1);

  // What query_content answers from now on (at first: one source, "scripted.monitor").
  void set_content(Result<ShareableContent> content);
  // Makes start_stream fail with this text (nullopt: succeed).
  void set_start_error(std::optional<std::string> error);
  // Makes CaptureStream::stop fail with this text (nullopt: succeed).
  void set_stop_error(std::optional<std::string> error);
  // What every stream started from now on delivers, once, right after it starts.
  void set_buffers(std::vector<Buffer> buffers);

  int streams_started() const;
  int streams_alive() const;

  Result<ShareableContent> query_content() override;
  Result<std::unique_ptr<CaptureStream>> start_stream(const std::string& source, StreamFormat format,
                                                      OutputHandler handler) override;

 private:
  class Stream;

  mutable std::mutex mutex_;
  // All guarded by mutex_.
  Result<ShareableContent> content_{ShareableContent{{"scripted.monitor"}}};
  std::optional<std::string> start_error_;
  std::optional<std::string> stop_error_;
  std::vector<Buffer> buffers_;
  int started_ = 0;
  int alive_ = 0;
};

}  // namespace quillbay::audio

/*
 * Test double for the capture interface. start_stream copies the configured buffers under the
 * service mutex, counts the stream as started and alive, and hands the copy to a Stream that
 * replays it at once on its own thread. The setters and counters share that mutex with the
 * streams, and each stream decrements the alive count when destroyed, so the service must outlive
 * every stream it returns. Stopping or destroying a stream first joins the delivery thread, so
 * every buffer has reached the handler before either returns.
 */
#include "audio/scripted_capture_service.h"

#include <cstring>
#include <thread>

namespace quillbay::audio {

class ScriptedCaptureService::Stream : public CaptureStream {
 public:
  // The delivery thread starts in the member initializer, so the handler may run before
  // start_stream has returned this stream. The lambda owns the buffer copies, so the data pointers
  // it passes stay valid through each handler call.
  Stream(ScriptedCaptureService& service, std::vector<Buffer> buffers, OutputHandler handler)
      : service_(service),
        delivery_([buffers = std::move(buffers), handler = std::move(handler)] {
          for (const Buffer& buffer : buffers) {
            // A null_data buffer still reports its byte count, so a handler can see a null pointer
            // paired with a nonzero size.
            const CaptureBuffer delivered{buffer.null_data ? nullptr : buffer.bytes.data(),
                                          buffer.bytes.size(), buffer.channels};
            handler(std::span(&delivered, 1));
          }
        }) {}

  ~Stream() override {
    if (delivery_.joinable()) delivery_.join();
    std::lock_guard lock(service_.mutex_);
    --service_.alive_;
  }

  Status stop() override {
    if (delivery_.joinable()) delivery_.join();
    std::lock_guard lock(service_.mutex_);
    // The stop error is read after the join, so a scripted failure is reported only once delivery
    // has finished.
    if (service_.stop_error_) return Error{*service_.stop_error_};
    return {};
  }

 private:
  ScriptedCaptureService& service_;
  std::thread delivery_;  // the service's own thread; calls the handler
};

ScriptedCaptureService::Buffer ScriptedCaptureService::floats(const std::vector<float>& samples,
                                                              std::uint32_t channels) {
  Buffer buffer{std::vector<std::byte>(samples.size() * sizeof(float)), channels, false};
  std::memcpy(buffer.bytes.data(), samples.data(), buffer.bytes.size());
  return buffer;
}

void ScriptedCaptureService::set_content(Result<ShareableContent> content) {
  std::lock_guard lock(mutex_);
  content_ = std::move(content);
}

void ScriptedCaptureService::set_start_error(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  start_error_ = std::move(error);
}

void ScriptedCaptureService::set_stop_error(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  stop_error_ = std::move(error);
}

void ScriptedCaptureService::set_buffers(std::vector<Buffer> buffers) {
  std::lock_guard lock(mutex_);
  buffers_ = std::move(buffers);
}

int ScriptedCaptureService::streams_started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

int ScriptedCaptureService::streams_alive() const {
  std::lock_guard lock(mutex_);
  return alive_;
}

Result<ShareableContent> ScriptedCaptureService::query_content() {
  std::lock_guard lock(mutex_);
  return content_;
}

Result<std::unique_ptr<CaptureStream>> ScriptedCaptureService::start_stream(const std::string&,
                                                                            StreamFormat,
                                                                            OutputHandler handler) {
  std::vector<Buffer> buffers;
  {
    std::lock_guard lock(mutex_);
    if (start_error_) return Error{*start_error_};
    ++started_;
    ++alive_;
    buffers = buffers_;
  }
  return std::unique_ptr<CaptureStream>(
      std::make_unique<Stream>(*this, std::move(buffers), std::move(handler)));
}

}  // namespace quillbay::audio

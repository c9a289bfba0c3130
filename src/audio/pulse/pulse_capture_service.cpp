/*
 * Implements system-audio capture over a PulseAudio connection. A content query opens a
 * short-lived connection with a private main loop on the calling thread, then looks up the default
 * sink and that sink's monitor source. A recording is a PulseStream that owns its threaded main
 * loop, context and record stream. connect blocks until the stream is ready. The server then hands
 * float fragments to deliver on the loop's thread, which passes each one to the output handler,
 * until stop or the destructor tears everything down.
 */
#include "audio/pulse/pulse_capture_service.h"

#include <pulse/pulseaudio.h>

#include <string>

namespace quillbay::audio::pulse {

namespace {

constexpr const char* kClientName = "Quillbay";
constexpr const char* kStreamName = "System audio";
// How much audio the server gathers before it hands a buffer over: the chunk length.
constexpr pa_usec_t kFragmentUsec = 20 * PA_USEC_PER_MSEC;

std::string context_error(pa_context* context) { return pa_strerror(pa_context_errno(context)); }

// ---- One-shot queries, run on the calling thread with a private main loop ----

struct MainloopDeleter {
  void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};
struct ContextDeleter {
  // Disconnect before the last unref so the connection is closed, not only released.
  void operator()(pa_context* context) const {
    pa_context_disconnect(context);
    pa_context_unref(context);
  }
};

// Runs `loop` until `operation` is done; false when the loop failed first.
bool finish(pa_mainloop* loop, pa_operation* operation) {
  // A null operation means the request could not be issued; the caller then reports the context's
  // error.
  if (operation == nullptr) return false;
  bool ok = true;
  while (ok && pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
    // A blocking iterate waits for the next event; a negative result means the loop failed or
    // quit, which ends the wait with false.
    ok = pa_mainloop_iterate(loop, 1, nullptr) >= 0;
  }
  pa_operation_unref(operation);
  return ok;
}

Result<ShareableContent> query_default_monitor() {
  // The context is declared after the loop, so it is destroyed first, while the loop whose API it
  // uses still exists.
  std::unique_ptr<pa_mainloop, MainloopDeleter> loop(pa_mainloop_new());
  std::unique_ptr<pa_context, ContextDeleter> context(
      pa_context_new(pa_mainloop_get_api(loop.get()), kClientName));
  // PA_CONTEXT_NOAUTOSPAWN: when no server answers, fail instead of starting one.
  if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return Error{context_error(context.get())};
  }
  for (;;) {
    const pa_context_state_t state = pa_context_get_state(context.get());
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state) || pa_mainloop_iterate(loop.get(), 1, nullptr) < 0) {
      return Error{context_error(context.get())};
    }
  }

  std::string default_sink;
  // Captureless lambdas convert to the C callback type; userdata is the string to fill.
  auto on_server_info = [](pa_context*, const pa_server_info* info, void* userdata) {
    if (info != nullptr && info->default_sink_name != nullptr) {
      *static_cast<std::string*>(userdata) = info->default_sink_name;
    }
  };
  if (!finish(loop.get(), pa_context_get_server_info(context.get(), on_server_info, &default_sink))) {
    return Error{context_error(context.get())};
  }
  // A missing default sink is not an error: the empty content tells the caller there is nothing to
  // record.
  if (default_sink.empty()) return ShareableContent{};

  std::string monitor;
  // Also called at the end of the list with null info, hence the check.
  auto on_sink_info = [](pa_context*, const pa_sink_info* info, int, void* userdata) {
    if (info != nullptr && info->monitor_source_name != nullptr) {
      *static_cast<std::string*>(userdata) = info->monitor_source_name;
    }
  };
  if (!finish(loop.get(), pa_context_get_sink_info_by_name(context.get(), default_sink.c_str(),
                                                           on_sink_info, &monitor))) {
    return Error{context_error(context.get())};
  }
  if (monitor.empty()) return ShareableContent{};
  return ShareableContent{{monitor}};
}

// ---- A running record stream, on a threaded main loop of its own ----

class PulseStream : public CaptureStream {
 public:
  PulseStream(OutputHandler handler, int channels)
      : handler_(std::move(handler)), channels_(static_cast<std::uint32_t>(channels)) {}
  ~PulseStream() override { tear_down(); }

  PulseStream(const PulseStream&) = delete;
  PulseStream& operator=(const PulseStream&) = delete;

  Status connect(const std::string& source, StreamFormat format) {
    loop_ = pa_threaded_mainloop_new();
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), kClientName);
    // The loop is passed as userdata so a state change wakes the thread waiting in connect_locked.
    pa_context_set_state_callback(context_, &PulseStream::signal_context, loop_);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      return Error{context_error(context_)};
    }
    // The lock covers starting the loop and both waits; pa_threaded_mainloop_wait releases it
    // while asleep so the loop thread can run callbacks.
    pa_threaded_mainloop_lock(loop_);
    Status status = connect_locked(source, format);
    pa_threaded_mainloop_unlock(loop_);
    return status;
  }

  Status stop() override {
    pa_threaded_mainloop_lock(loop_);
    // stream_ is set here because start_stream returns a stream only after connect succeeded.
    const int result = pa_stream_disconnect(stream_);
    pa_threaded_mainloop_unlock(loop_);
    tear_down();
    if (result < 0) return Error{pa_strerror(-result)};
    return {};
  }

 private:
  // Runs with the loop's lock held.
  Status connect_locked(const std::string& source, StreamFormat format) {
    if (pa_threaded_mainloop_start(loop_) < 0) return Error{"cannot start the audio thread"};
    for (;;) {
      const pa_context_state_t state = pa_context_get_state(context_);
      if (state == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(state)) return Error{context_error(context_)};
      pa_threaded_mainloop_wait(loop_);
    }

    // Float32 little-endian matches the float samples a CaptureBuffer carries; the channel count
    // is narrowed to the spec's 8-bit field.
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(format.sample_rate),
                              static_cast<std::uint8_t>(format.channels)};
    stream_ = pa_stream_new(context_, kStreamName, &spec, nullptr);
    if (stream_ == nullptr) return Error{context_error(context_)};
    pa_stream_set_state_callback(stream_, &PulseStream::signal_stream, loop_);
    pa_stream_set_read_callback(stream_, &PulseStream::deliver, this);
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    // 20 ms in bytes for this spec: at 16000 Hz mono float, 320 samples × 4 = 1280 bytes.
    // PA_STREAM_ADJUST_LATENCY makes the server size its latency to this fragment.
    attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentUsec, &spec));
    if (pa_stream_connect_record(stream_, source.c_str(), &attributes, PA_STREAM_ADJUST_LATENCY) < 0) {
      return Error{context_error(context_)};
    }
    for (;;) {
      const pa_stream_state_t state = pa_stream_get_state(stream_);
      if (state == PA_STREAM_READY) return {};
      if (!PA_STREAM_IS_GOOD(state)) return Error{context_error(context_)};
      pa_threaded_mainloop_wait(loop_);
    }
  }

  // Idempotent; after it the handler is never called again.
  void tear_down() {
    // There is nothing to do when connect never ran or tear_down already ran.
    if (loop_ == nullptr) return;
    pa_threaded_mainloop_lock(loop_);
    if (stream_ != nullptr) {
      // Callbacks are cleared first, under the lock, so no read or state callback reaches this
      // object afterwards.
      pa_stream_set_read_callback(stream_, nullptr, nullptr);
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      // A stream that has already failed or terminated is not disconnected again.
      if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
      stream_ = nullptr;
    }
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
    pa_threaded_mainloop_unlock(loop_);
    // Unlocked before stopping, because stopping joins the loop thread, which may be waiting for
    // the lock.
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
  }

  static void signal_context(pa_context*, void* loop) {
    // Wakes any pa_threaded_mainloop_wait; 0 means the signaller does not wait for acceptance.
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
  }
  static void signal_stream(pa_stream*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
  }

  // On the loop's thread: every fragment the server hands over becomes one buffer for the
  // output handler. Holes (data lost by the server) carry no samples and are skipped.
  static void deliver(pa_stream* stream, std::size_t, void* userdata) {
    auto* self = static_cast<PulseStream*>(userdata);
    while (pa_stream_readable_size(stream) > 0) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      // Zero bytes means nothing is buffered; a failed peek ends the callback.
      if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
      // Null data with nonzero bytes is a hole, which still has to be dropped.
      if (data != nullptr) {
        const CaptureBuffer buffer{data, bytes, self->channels_};
        // The buffer points into stream memory that is valid only until the drop below, so the
        // handler must use or copy it during this call.
        self->handler_(std::span(&buffer, 1));
      }
      pa_stream_drop(stream);
    }
  }

  OutputHandler handler_;  // called on the loop's thread only
  const std::uint32_t channels_;
  // Created by connect(); touched with the loop's lock held once the loop runs.
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
};

class PulseCaptureService : public CaptureService {
 public:
  Result<ShareableContent> query_content() override { return query_default_monitor(); }

  Result<std::unique_ptr<CaptureStream>> start_stream(const std::string& source, StreamFormat format,
                                                      OutputHandler handler) override {
    auto stream = std::make_unique<PulseStream>(std::move(handler), format.channels);
    // On failure the stream goes out of scope, and its destructor frees what connect created.
    if (Status status = stream->connect(source, format); !status.ok()) return Error{status.error()};
    return std::unique_ptr<CaptureStream>(std::move(stream));
  }
};

}  // namespace

std::unique_ptr<CaptureService> make_pulse_capture_service() {
  return std::make_unique<PulseCaptureService>();
}

}  // namespace quillbay::audio::pulse

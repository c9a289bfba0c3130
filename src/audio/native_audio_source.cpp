/*
 * Runs the capture source. start() queries the service and starts a stream on the first listed
 * source, with a handler that converts each delivered buffer and sends it on a copy of the
 * source's sender; it then stores the stream and sets capturing_. stop() takes the stream out
 * under stream_mutex_, stops it and releases it.
 */
#include "audio/native_audio_source.h"

#include <spdlog/spdlog.h>

namespace quillbay::audio {

namespace {

// The stream's output handler: runs on the capture service's thread and shares nothing
// with the rest of the source but its own sender on the channel.
OutputHandler make_output_handler(ChunkSender sender) {
  // The handler holds a copy of the sender, keeping the channel open until the stream releases the
  // handler; it is mutable because send is not const. A buffer that converts to no chunk sends
  // nothing.
  return [sender = std::move(sender)](std::span<const CaptureBuffer> buffers) mutable {
    if (auto chunk = convert_to_pcm16(buffers)) sender.send(std::move(*chunk));
  };
}

}  // namespace

NativeAudioSource::NativeAudioSource(std::unique_ptr<CaptureService> service)
    : service_(std::move(service)) {}

NativeAudioSource::~NativeAudioSource() { static_cast<void>(stop()); }

Status NativeAudioSource::start() {
  if (capturing()) {
    spdlog::warn("[NativeAudio] start() called but already capturing");
    return {};
  }
  auto content = service_->query_content();
  if (!content.ok()) return Error{"SCShareableContent::get failed: " + content.error()};
  if (content.value().sources.empty()) return Error{"No displays available for capture"};

  auto stream = service_->start_stream(content.value().sources.front(), StreamFormat{},
                                       make_output_handler(chunk_sender_));
  if (!stream.ok()) return Error{"SCStream start_capture failed: " + stream.error()};
  spdlog::info("[NativeAudio] Capture started (sample_rate={}, channels={})", kSampleRate,
               kChannels);
  {
    std::lock_guard lock(stream_mutex_);
    active_stream_ = std::move(stream.value());
  }
  // Set only after the stream is stored, so every early error return leaves the source idle.
  capturing_.store(true, std::memory_order_relaxed);
  return {};
}

Status NativeAudioSource::stop() {
  std::lock_guard lock(stream_mutex_);
  // Moving the stream out releases it on every path, failure included; only a successful stop, or
  // having no stream, clears capturing_.
  std::unique_ptr<CaptureStream> stream = std::move(active_stream_);
  if (!stream) {
    capturing_.store(false, std::memory_order_relaxed);
    return {};
  }
  const Status stopped = stream->stop();
  stream.reset();
  if (!stopped.ok()) return Error{"SCStream stop_capture failed: " + stopped.error()};
  spdlog::info("[NativeAudio] Capture stopped");
  capturing_.store(false, std::memory_order_relaxed);
  return {};
}

}  // namespace quillbay::audio

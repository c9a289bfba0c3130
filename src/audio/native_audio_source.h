#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "audio/broadcast_channel.h"
#include "audio/capture_service.h"
#include "audio/pcm_conversion.h"
#include "audio/status.h"

namespace quillbay::audio {

using ChunkSender = BroadcastSender<AudioChunk>;
using ChunkReceiver = BroadcastReceiver<AudioChunk>;

// Chunks the channel holds for a subscriber that falls behind.
inline constexpr std::size_t kChunkChannelSlots = 256;

// The one system-audio capture source of the process: drives the capture service, turns
// every delivered buffer into a chunk on the capture service's thread and broadcasts it.
// start(), stop() and capturing() may be called from any thread; the shell serialises
// start and stop on its AppState lock.
class NativeAudioSource {
 public:
  // An idle source with its chunk channel and no subscriber. Cannot fail.
  explicit NativeAudioSource(std::unique_ptr<CaptureService> service);
  // Stops capture (ignoring the outcome), then releases the channel's sending side.
  ~NativeAudioSource();

  NativeAudioSource(const NativeAudioSource&) = delete;
  NativeAudioSource& operator=(const NativeAudioSource&) = delete;

  // Starts capture of the system audio. Success without doing anything when already
  // capturing; on failure the state is left as it was.
  Status start();

  // Stops capture. Success when idle. When the service fails to stop, the stream is
  // released anyway and capturing() stays true; the next stop() then returns to idle.
  Status stop();

  // A receiver for every chunk sent after this call.
  ChunkReceiver subscribe() const { return chunk_sender_.subscribe(); }

  // Whether capture runs, as the status command reports it.
  bool capturing() const { return capturing_.load(std::memory_order_relaxed); }

  // The service this source captures with (the permission probe asks it too).
  CaptureService& capture_service() { return *service_; }

 private:
  std::unique_ptr<CaptureService> service_;
  ChunkSender chunk_sender_{kChunkChannelSlots};
  std::atomic<bool> capturing_{false};
  std::mutex stream_mutex_;  // taken after the shell's AppState lock, never before it
  std::unique_ptr<CaptureStream> active_stream_;  // guarded by stream_mutex_
};

}  // namespace quillbay::audio

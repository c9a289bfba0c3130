#include "audio/audio_forwarder.h"

#include <boost/asio/post.hpp>
#include <spdlog/spdlog.h>

#include <exception>
#include <memory>

namespace quillbay::audio {

namespace {

// The forwarder task. It keeps itself alive through its pending read: each read holds a
// reference, so the task ends when the channel closes and no read is pending. Its state
// is touched by one read at a time, on the runtime.
class Forwarder : public std::enable_shared_from_this<Forwarder> {
 public:
  Forwarder(EmitEvent emit, ChunkReceiver receiver, std::string event_name,
            boost::asio::any_io_executor runtime)
      : emit_(std::move(emit)),
        receiver_(std::move(receiver)),
        event_name_(std::move(event_name)),
        runtime_(std::move(runtime)) {}

  void start() {
    boost::asio::post(runtime_, [self = shared_from_this()] {
      spdlog::info("[audio] Forwarder started for '{}'", self->event_name_);
      self->read_next();
    });
  }

 private:
  void read_next() {
    receiver_.async_receive(runtime_, [self = shared_from_this()](Received<AudioChunk> received) {
      if (self->handle(received)) self->read_next();
    });
  }

  // Returns false once the channel is closed.
  bool handle(const Received<AudioChunk>& received) {
    switch (received.kind) {
      case Received<AudioChunk>::Kind::kItem:
        forward(*received.item);
        return true;
      case Received<AudioChunk>::Kind::kLagged:
        spdlog::warn("[audio] Forwarder '{}' lagged, dropped {}", event_name_, received.lost);
        return true;
      case Received<AudioChunk>::Kind::kEmpty:
        return true;
      case Received<AudioChunk>::Kind::kClosed:
        spdlog::info("[audio] Forwarder '{}' channel closed", event_name_);
        return false;
    }
    return false;
  }

  void forward(const AudioChunk& chunk) {
    ++forwarded_count_;
    if (forwarded_count_ % 50 == 0) {
      spdlog::info("[audio] Forwarded {} chunks on '{}'", forwarded_count_, event_name_);
    }
    try {
      emit_(event_name_, nlohmann::ordered_json(chunk));
    } catch (const std::exception& error) {
      spdlog::error("[audio] Emit '{}' failed: {}", event_name_, error.what());
    }
  }

  const EmitEvent emit_;
  ChunkReceiver receiver_;
  const std::string event_name_;
  const boost::asio::any_io_executor runtime_;
  std::uint64_t forwarded_count_ = 0;
};

}  // namespace

void spawn_audio_forwarder(EmitEvent emit, ChunkReceiver receiver, std::string event_name,
                           boost::asio::any_io_executor runtime) {
  std::make_shared<Forwarder>(std::move(emit), std::move(receiver), std::move(event_name),
                              std::move(runtime))
      ->start();
}

}  // namespace quillbay::audio

#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <string>

#include "audio/native_audio_source.h"
#include "platform/desktop.h"

namespace quillbay::audio {

// Starts the task that emits every chunk `receiver` reads as event `event_name` to every
// page listener (payload: the chunk's bytes as a JSON array of integers) and returns at
// once. The task runs on `runtime` and ends when the channel closes; `app` must outlive it.
void spawn_audio_forwarder(platform::Desktop& app, ChunkReceiver receiver, std::string event_name,
                           boost::asio::any_io_executor runtime);

}  // namespace quillbay::audio

#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <string_view>

#include "audio/native_audio_source.h"

namespace quillbay::audio {

// Delivers one event to every page listener of the application; throws when it cannot.
using EmitEvent = std::function<void(std::string_view event, const nlohmann::ordered_json& payload)>;

// Starts the task that emits every chunk `receiver` reads as event `event_name` through
// `emit` (payload: the chunk's bytes as a JSON array of integers) and returns at once. The
// task runs on `runtime` and ends when the channel closes.
void spawn_audio_forwarder(EmitEvent emit, ChunkReceiver receiver, std::string event_name,
                           boost::asio::any_io_executor runtime);

}  // namespace quillbay::audio

#include "audio/permission.h"
#include "shell/commands.h"
#include "shell/native_commands.h"

namespace quillbay::shell {

using json = nlohmann::ordered_json;
using platform::CommandResult;
using platform::Reply;

namespace {

CommandResult from_status(const audio::Status& status) {
  return status.ok() ? CommandResult::success() : CommandResult::failure(status.error());
}

}  // namespace

// Start, stop and status hold the AppState lock for their whole native work, so they
// never overlap one another.

void get_native_audio_status(CommandContext& context, const json&, Reply reply) {
  context.state.with_lock([reply](AppState& state, AsyncMutex::Guard) {
    const bool capturing = state.audio_source->capturing();
    const bool permitted = audio::has_permission(state.audio_source->capture_service());
    reply(CommandResult::success(
        json{{"supported", true}, {"capturing", capturing}, {"has_permission", permitted}}));
  });
}

// Linux has no capture permission to ask for: access is whether the audio server answers,
// so this reports the probe without taking the lock.
void request_native_audio_permission(CommandContext& context, const json&, Reply reply) {
  reply(CommandResult::success(
      audio::has_permission(context.state.handles().audio_source->capture_service())));
}

void start_native_audio_capture(CommandContext& context, const json&, Reply reply) {
  context.state.with_lock([reply](AppState& state, AsyncMutex::Guard) {
    reply(from_status(state.audio_source->start()));
  });
}

void stop_native_audio_capture(CommandContext& context, const json&, Reply reply) {
  context.state.with_lock([reply](AppState& state, AsyncMutex::Guard) {
    reply(from_status(state.audio_source->stop()));
  });
}

}  // namespace quillbay::shell

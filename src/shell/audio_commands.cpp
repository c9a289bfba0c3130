#include "shell/native_commands.h"

#include "shell/commands.h"

namespace quillbay::shell {

using json = nlohmann::ordered_json;
using platform::CommandResult;
using platform::Reply;

// System-audio capture: the source reports no capture backend yet, so status answers
// honestly and start fails with the capture failure message.
void get_native_audio_status(CommandContext& context, const json&, Reply reply) {
  context.state.with_lock([reply](AppState& state, AsyncMutex::Guard) {
    reply(CommandResult::success(json{{"supported", false},
                                      {"capturing", state.audio_source->is_capturing()},
                                      {"has_permission", false}}));
  });
}

void request_native_audio_permission(CommandContext& context, const json&, Reply reply) {
  context.state.with_lock(
      [reply](AppState&, AsyncMutex::Guard) { reply(CommandResult::success(false)); });
}

void start_native_audio_capture(CommandContext& context, const json&, Reply reply) {
  context.state.with_lock([reply](AppState&, AsyncMutex::Guard) {
    reply(CommandResult::failure(
        "SCStream start_capture failed: no system-audio capture backend in this build"));
  });
}

void stop_native_audio_capture(CommandContext& context, const json&, Reply reply) {
  context.state.with_lock(
      [reply](AppState&, AsyncMutex::Guard) { reply(CommandResult::success()); });
}

}  // namespace quillbay::shell

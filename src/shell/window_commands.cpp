#include "shell/native_commands.h"

#include "shell/commands.h"

namespace quillbay::shell {

using json = nlohmann::ordered_json;
using platform::CommandResult;
using platform::Reply;

// Window modes and the payment window are not wired to the platform yet.
void enter_interview_mode(CommandContext&, const json&, Reply reply) {
  reply(CommandResult::failure("Failed to set size: interview mode is not available in this build"));
}

void exit_interview_mode(CommandContext&, const json&, Reply reply) {
  reply(CommandResult::failure("Failed to set size: interview mode is not available in this build"));
}

void open_url(CommandContext&, const json&, Reply reply) {
  reply(CommandResult::failure(
      "Failed to create payment window: the payment window is not available in this build"));
}

void open_system_settings_screen_recording(CommandContext&, const json&, Reply reply) {
  reply(CommandResult::failure("Failed to open System Settings: not available on this platform"));
}

void restart_app(CommandContext& context, const json&, Reply reply) {
  context.desktop.request_restart();
  reply(CommandResult::success());
}

}  // namespace quillbay::shell

#include <spdlog/spdlog.h>

#include "shell/commands.h"
#include "shell/native_commands.h"
#include "shell/payment_window.h"
#include "shell/system_settings.h"
#include "shell/window_modes.h"

namespace quillbay::shell {

using json = nlohmann::ordered_json;
using platform::CommandResult;
using platform::Reply;

namespace {

// The flag follows the command, whatever the window steps do: it is written first, under
// the state lock, and the lock is released before any window request is handed over.
void switch_window_mode(CommandContext& context, WindowMode mode, Reply reply) {
  context.state.with_lock([&desktop = context.desktop, mode, reply = std::move(reply)](
                              AppState& state, AsyncMutex::Guard guard) {
    state.interview_mode->store(mode == WindowMode::kInterview);
    guard.release();
    reply(apply_window_mode(desktop, mode));
  });
}

}  // namespace

void enter_interview_mode(CommandContext& context, const json&, Reply reply) {
  switch_window_mode(context, WindowMode::kInterview, std::move(reply));
}

void exit_interview_mode(CommandContext& context, const json&, Reply reply) {
  switch_window_mode(context, WindowMode::kNormal, std::move(reply));
}

void open_url(CommandContext& context, const json& args, Reply reply) {
  reply(open_payment_window(context.desktop, args["url"].get<std::string>()));
}

void open_system_settings_screen_recording(CommandContext&, const json&, Reply reply) {
  reply(open_system_settings(sound_settings_programs()));
}

// On success the process is replaced by a new instance and the page gets no answer.
void restart_app(CommandContext& context, const json&, Reply reply) {
  std::string error = context.desktop.restart();
  spdlog::error("[shell] restart failed: {}", error);
  reply(CommandResult::failure("Failed to restart: " + error));
}

}  // namespace quillbay::shell

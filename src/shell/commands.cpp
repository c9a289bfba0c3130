/*
 * Holds the table of page commands and dispatches them. find_command looks a name up by linear
 * scan, and check_arguments validates the one declared string argument. The dispatcher answers
 * argument errors at once, runs main-thread commands inline and posts the rest to the worker pool.
 * A false return tells the caller the name is not a command.
 */
#include "shell/commands.h"

#include <boost/asio/post.hpp>

#include <array>

#include "shell/native_commands.h"

namespace quillbay::shell {

using json = nlohmann::ordered_json;

namespace {

// Each entry gives the name, where it runs, its one required string argument (empty for none) and
// its handler; only restart_app runs on the calling thread, and only open_url requires an
// argument, "url".
constexpr std::array kCommands = {
    CommandSpec{"get_native_audio_status", CommandKind::kAsync, "", get_native_audio_status},
    CommandSpec{"request_native_audio_permission", CommandKind::kAsync, "",
                request_native_audio_permission},
    CommandSpec{"start_native_audio_capture", CommandKind::kAsync, "", start_native_audio_capture},
    CommandSpec{"stop_native_audio_capture", CommandKind::kAsync, "", stop_native_audio_capture},
    CommandSpec{"enter_interview_mode", CommandKind::kAsync, "", enter_interview_mode},
    CommandSpec{"exit_interview_mode", CommandKind::kAsync, "", exit_interview_mode},
    CommandSpec{"open_url", CommandKind::kAsync, "url", open_url},
    CommandSpec{"open_system_settings_screen_recording", CommandKind::kAsync, "",
                open_system_settings_screen_recording},
    CommandSpec{"restart_app", CommandKind::kMainThread, "", restart_app},
};

}  // namespace

const CommandSpec* find_command(std::string_view name) {
  // The first entry with a matching name wins.
  for (const auto& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

std::optional<std::string> check_arguments(const CommandSpec& command, const json& args) {
  // With no declared argument any args are accepted, even a non-object.
  if (command.string_argument.empty()) return std::nullopt;
  const std::string key(command.string_argument);
  const std::string prefix =
      "invalid args `" + key + "` for command `" + std::string(command.name) + "`: ";
  // For example, open_url with {} gives "invalid args `url` for command `open_url`: missing
  // required key url", and with {"url":5} it gives the same prefix followed by "expected a string,
  // got 5".
  if (!args.is_object() || !args.contains(key)) return prefix + "missing required key " + key;
  if (!args[key].is_string()) return prefix + "expected a string, got " + args[key].dump();
  return std::nullopt;
}

bool CommandDispatcher::operator()(std::string_view name, const json& args,
                                   platform::Reply reply) {
  const CommandSpec* command = find_command(name);
  if (command == nullptr) return false;
  // A known command with bad arguments is answered with the failure and still counts as handled.
  if (auto error = check_arguments(*command, args)) {
    reply(platform::CommandResult::failure(std::move(*error)));
    return true;
  }
  if (command->kind == CommandKind::kMainThread) {
    // Main-thread commands run before this call returns, on the caller's thread.
    command->run(context_, args, std::move(reply));
  } else {
    // args is copied into the task because the caller's reference need not outlive this call; the
    // task also captures this, so the dispatcher must outlive every posted command.
    boost::asio::post(context_.workers, [this, command, args, reply = std::move(reply)]() mutable {
      command->run(context_, args, std::move(reply));
    });
  }
  return true;
}

}  // namespace quillbay::shell

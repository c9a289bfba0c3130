/*
 * Declares one body per command, each taking the context, the arguments and the reply through
 * which it answers.
 */
#pragma once

#include <nlohmann/json.hpp>

#include "platform/desktop.h"

namespace quillbay::shell {

// A forward declaration is enough because each body takes the context only by reference.
struct CommandContext;

// The bodies of the program's commands, one function per command name.
void get_native_audio_status(CommandContext&, const nlohmann::ordered_json&, platform::Reply);
void request_native_audio_permission(CommandContext&, const nlohmann::ordered_json&, platform::Reply);
void start_native_audio_capture(CommandContext&, const nlohmann::ordered_json&, platform::Reply);
void stop_native_audio_capture(CommandContext&, const nlohmann::ordered_json&, platform::Reply);
void enter_interview_mode(CommandContext&, const nlohmann::ordered_json&, platform::Reply);
void exit_interview_mode(CommandContext&, const nlohmann::ordered_json&, platform::Reply);
void open_url(CommandContext&, const nlohmann::ordered_json&, platform::Reply);
void open_system_settings_screen_recording(CommandContext&, const nlohmann::ordered_json&,
                                           platform::Reply);
void restart_app(CommandContext&, const nlohmann::ordered_json&, platform::Reply);

}  // namespace quillbay::shell

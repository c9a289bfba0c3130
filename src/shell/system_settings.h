#pragma once

#include <span>
#include <string>
#include <vector>

#include "platform/command_result.h"

namespace quillbay::shell {

// The desktop's sound settings programs, most specific first, with their fixed arguments.
// The capture source records the default output device's monitor, so sound settings are
// where the user chooses (and can check) what is captured.
std::span<const std::vector<std::string>> sound_settings_programs();

// Starts the first program of `candidates` that can be started, without waiting for it.
// "Failed to open System Settings: " and the reasons when none can be. Any thread.
platform::CommandResult open_system_settings(std::span<const std::vector<std::string>> candidates);

}  // namespace quillbay::shell

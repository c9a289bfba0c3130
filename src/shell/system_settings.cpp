/*
 * Tries each candidate command line in turn and stops at the first one that starts. When none
 * starts, it joins every program's failure into one message.
 */
#include "shell/system_settings.h"

#include <array>

#include "platform/process.h"

namespace quillbay::shell {

std::span<const std::vector<std::string>> sound_settings_programs() {
  static const std::array<std::vector<std::string>, 3> kPrograms = {{
      {"pavucontrol", "--tab=3"},  // the output devices tab
      {"gnome-control-center", "sound"},
      {"systemsettings", "kcm_pulseaudio"},
  }};
  return kPrograms;
}

platform::CommandResult open_system_settings(std::span<const std::vector<std::string>> candidates) {
  std::string reasons;
  for (const auto& argv : candidates) {
    const auto error = platform::spawn_detached(argv);
    if (!error) return platform::CommandResult::success();
    // For example, two failures read "a: reason; b: reason". An empty argv is labelled with an
    // empty name.
    reasons += (reasons.empty() ? "" : "; ") + (argv.empty() ? std::string() : argv[0]) + ": " + *error;
  }
  // Only reached with no candidates at all, since every failed candidate adds a reason.
  if (reasons.empty()) reasons = "no settings program is known on this platform";
  return platform::CommandResult::failure("Failed to open System Settings: " + reasons);
}

}  // namespace quillbay::shell

#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "platform/desktop.h"

namespace quillbay::shell {

// The application's presence on the desktop, set up once at start-up on the main thread:
// accessory activation policy, the "interview-tray" tray icon, the main window's focus
// handler, then the main window shown and focused. Without a main window it only logs
// and succeeds. The error text stops start-up.
std::optional<std::string> configure_platform_visibility(
    platform::Desktop& desktop, std::shared_ptr<std::atomic<bool>> interview_mode);

// Whether a tray event brings the main window to the front: a left click, on release.
bool tray_event_shows_main_window(const platform::TrayEvent& event);

}  // namespace quillbay::shell

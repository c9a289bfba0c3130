#include "shell/platform_visibility.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <thread>

namespace quillbay::shell {

using platform::TrayEvent;

namespace {

constexpr auto kRefocusDelay = std::chrono::milliseconds(50);

void show_and_focus(platform::Desktop& desktop) {
  if (auto main = desktop.window("main")) {
    main->request(platform::ShowWindow{});
    main->request(platform::FocusWindow{});
  }
}

}  // namespace

bool tray_event_shows_main_window(const TrayEvent& event) {
  return event.kind == TrayEvent::Kind::kClick && event.button == TrayEvent::Button::kLeft &&
         event.state == TrayEvent::ButtonState::kUp;
}

std::optional<std::string> configure_platform_visibility(
    platform::Desktop& desktop, std::shared_ptr<std::atomic<bool>> interview_mode) {
  const auto main = desktop.window("main");
  if (!main) {
    spdlog::error("[WindowMode] main window not found for visibility configuration");
    return std::nullopt;
  }

  if (auto error = desktop.set_activation_policy(platform::ActivationPolicy::kAccessory)) {
    return error;
  }

  if (!desktop.has_default_window_icon()) return "No default icon found";
  // The tray handler runs on the main thread for the life of the process, as does the
  // desktop it captures.
  auto on_tray_event = [&desktop](const TrayEvent& event) {
    if (tray_event_shows_main_window(event)) show_and_focus(desktop);
  };
  if (auto error = desktop.add_tray_icon({"interview-tray", "Quillbay AI"}, on_tray_event)) {
    return error;
  }

  // While in interview mode the main window does not stay behind another application: each
  // loss of focus gets its own short-lived thread, holding its own handle to the window,
  // that shows the window again after a short delay. The main thread never waits.
  desktop.on_window_event("main", [main, interview_mode](platform::WindowEvent event) {
    if (event != platform::WindowEvent::kFocusLost || !interview_mode->load()) return;
    std::thread([main] {
      std::this_thread::sleep_for(kRefocusDelay);
      main->request(platform::ShowWindow{});
    }).detach();
  });

  if (auto error = main->request(platform::ShowWindow{})) return error;
  if (auto error = main->request(platform::FocusWindow{})) return error;
  return std::nullopt;
}

}  // namespace quillbay::shell

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.h"

namespace quillbay::platform::gtk {

// The application's tray icons, shown in the X system tray (XEmbed) through GtkStatusIcon:
// it reports which button was pressed and released, which the click-on-release behaviour
// needs. Main thread only.
class TrayIcons {
 public:
  TrayIcons();
  ~TrayIcons();
  TrayIcons(const TrayIcons&) = delete;
  TrayIcons& operator=(const TrayIcons&) = delete;

  // Shows an icon with the application's default window icon and `config`'s tooltip; the
  // identifier must be new. The error text when it cannot be shown.
  std::optional<std::string> add(TrayConfig config, TrayEventHandler handler);

  // The entry point of tray events: hands `event` to the handler of the icon `id`. False
  // when there is no such icon.
  bool dispatch(std::string_view id, const TrayEvent& event);

  // Removes every icon from the tray (the application's end).
  void clear();

 public:
  struct Icon;  // one icon and its handler (defined beside the GTK code)

 private:
  std::vector<std::unique_ptr<Icon>> icons_;
};

// Reads a tray event from its wire form {kind, button, state} ("click", "double_click",
// "enter", "move", "leave"; "left", "right", "middle"; "down", "up"), or nullopt.
std::optional<TrayEvent> tray_event_from_json(const nlohmann::ordered_json& json);

}  // namespace quillbay::platform::gtk

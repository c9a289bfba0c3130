/*
 * Shows the application's tray icons through GtkStatusIcon and turns their GTK button signals into
 * TrayEvent values for each icon's handler. add builds a status icon from the default window icon
 * and connects both button signals to on_button, with the Icon itself as signal data; each Icon
 * has its own heap allocation owned by icons_, so that pointer stays valid as the vector grows.
 * clear, which the destructor also runs, disconnects those handlers before releasing each icon, so
 * no signal reaches a freed Icon.
 */
#include "platform/gtk/tray.h"

// GtkStatusIcon is deprecated in favour of desktop-specific trays, yet it is the one GTK
// API for the X system tray, which every X desktop with a tray still hosts.
#define GDK_DISABLE_DEPRECATION_WARNINGS
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <utility>

namespace quillbay::platform::gtk {

// The id is unique among icons_, and status_icon belongs to this entry until clear unrefs it.
struct TrayIcons::Icon {
  std::string id;
  TrayEventHandler handler;
  GtkStatusIcon* status_icon = nullptr;
};

namespace {

// GDK numbers the buttons 1, 2 and 3 for left, middle and right; any other number becomes kNone.
TrayEvent::Button button_of(guint button) {
  switch (button) {
    case 1: return TrayEvent::Button::kLeft;
    case 2: return TrayEvent::Button::kMiddle;
    case 3: return TrayEvent::Button::kRight;
    default: return TrayEvent::Button::kNone;
  }
}

// Serves both the press and the release signal: a release gives kUp, any press kDown, and a double
// press (GDK_2BUTTON_PRESS) is the only kDoubleClick, everything else kClick. Returning TRUE stops
// GTK from handling the event further.
gboolean on_button(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  auto* icon = static_cast<TrayIcons::Icon*>(data);
  TrayEvent tray_event;
  tray_event.button = button_of(event->button);
  tray_event.kind = event->type == GDK_2BUTTON_PRESS ? TrayEvent::Kind::kDoubleClick
                                                     : TrayEvent::Kind::kClick;
  tray_event.state = event->type == GDK_BUTTON_RELEASE ? TrayEvent::ButtonState::kUp
                                                       : TrayEvent::ButtonState::kDown;
  icon->handler(tray_event);
  return TRUE;
}

// Compares the string exactly, case included, with each name in turn; a non-string value or an
// unlisted name gives nullopt.
template <typename Enum, std::size_t N>
std::optional<Enum> lookup(const std::array<std::pair<const char*, Enum>, N>& names,
                           const nlohmann::ordered_json& value) {
  if (!value.is_string()) return std::nullopt;
  for (const auto& [name, item] : names) {
    if (value.get<std::string>() == name) return item;
  }
  return std::nullopt;
}

}  // namespace

TrayIcons::TrayIcons() = default;
TrayIcons::~TrayIcons() { clear(); }

std::optional<std::string> TrayIcons::add(TrayConfig config, TrayEventHandler handler) {
  // Keeping identifiers unique means dispatch's first match is the only match.
  if (std::any_of(icons_.begin(), icons_.end(), [&](const auto& icon) { return icon->id == config.id; })) {
    return "a tray icon with the identifier " + config.id + " already exists";
  }
  GList* icons = gtk_window_get_default_icon_list();
  if (icons == nullptr) return "the application has no default window icon";
  // The largest image: the tray scales it down to its own size.
  auto* pixbuf = GDK_PIXBUF(g_list_last(icons)->data);
  auto icon = std::make_unique<Icon>(Icon{std::move(config.id), std::move(handler), nullptr});
  icon->status_icon = gtk_status_icon_new_from_pixbuf(pixbuf);
  g_list_free(icons);
  gtk_status_icon_set_name(icon->status_icon, icon->id.c_str());
  gtk_status_icon_set_tooltip_text(icon->status_icon, config.tooltip.c_str());
  g_signal_connect(icon->status_icon, "button-press-event", G_CALLBACK(&on_button), icon.get());
  g_signal_connect(icon->status_icon, "button-release-event", G_CALLBACK(&on_button), icon.get());
  gtk_status_icon_set_visible(icon->status_icon, TRUE);
  icons_.push_back(std::move(icon));
  return std::nullopt;
}

bool TrayIcons::dispatch(std::string_view id, const TrayEvent& event) {
  for (const auto& icon : icons_) {
    if (icon->id != id) continue;
    icon->handler(event);
    return true;
  }
  return false;
}

void TrayIcons::clear() {
  for (const auto& icon : icons_) {
    g_signal_handlers_disconnect_by_data(icon->status_icon, icon.get());
    gtk_status_icon_set_visible(icon->status_icon, FALSE);
    g_object_unref(icon->status_icon);
  }
  icons_.clear();
}

std::optional<TrayEvent> tray_event_from_json(const nlohmann::ordered_json& json) {
  using Kind = TrayEvent::Kind;
  using Button = TrayEvent::Button;
  using State = TrayEvent::ButtonState;
  static constexpr std::array<std::pair<const char*, Kind>, 5> kKinds = {{
      {"click", Kind::kClick}, {"double_click", Kind::kDoubleClick}, {"enter", Kind::kEnter},
      {"move", Kind::kMove}, {"leave", Kind::kLeave},
  }};
  static constexpr std::array<std::pair<const char*, Button>, 4> kButtons = {{
      {"none", Button::kNone}, {"left", Button::kLeft}, {"right", Button::kRight},
      {"middle", Button::kMiddle},
  }};
  static constexpr std::array<std::pair<const char*, State>, 3> kStates = {{
      {"none", State::kNone}, {"down", State::kDown}, {"up", State::kUp},
  }};
  if (!json.is_object()) return std::nullopt;
  // kind has no fallback, so an object without it fails, while button and state default to "none".
  // For example {"kind":"click"} gives kClick, kNone, kNone, and {"kind":"click","button":"wheel"}
  // gives nullopt.
  const auto kind = lookup(kKinds, json.value("kind", nlohmann::ordered_json()));
  const auto button = lookup(kButtons, json.value("button", nlohmann::ordered_json("none")));
  const auto state = lookup(kStates, json.value("state", nlohmann::ordered_json("none")));
  if (!kind || !button || !state) return std::nullopt;
  return TrayEvent{*kind, *button, *state};
}

}  // namespace quillbay::platform::gtk

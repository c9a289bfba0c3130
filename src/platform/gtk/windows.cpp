// The window service on GTK: window requests queued to the main thread, window events, and
// the activation-policy equivalent.
#include "platform/gtk/windows.h"

#include <gdk/gdkx.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace quillbay::platform::gtk {

namespace {

// A Window handle: a label and the shared service. Any thread.
class WindowHandle final : public Window {
 public:
  WindowHandle(std::shared_ptr<WindowService> service, std::string label)
      : service_(std::move(service)), label_(std::move(label)) {}

  std::optional<std::string> request(WindowRequest request) override {
    return service_->post(label_, std::move(request));
  }

 private:
  const std::shared_ptr<WindowService> service_;
  const std::string label_;
};

// Brings a window to the front with focus. The request's own X server timestamp marks it
// as current, so the window manager's focus-stealing prevention does not demote it to a
// mere attention request.
void present(GtkWidget* widget) {
  guint32 timestamp = GDK_CURRENT_TIME;
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window)) {
    timestamp = gdk_x11_get_server_time(gdk_window);
  }
  gtk_window_present_with_time(GTK_WINDOW(widget), timestamp);
}

// The widths of the window manager's frame around `gdk_window` (left + right, top +
// bottom), as the window manager announces them; zero without a frame.
std::pair<int, int> frame_size(GdkWindow* gdk_window) {
  GdkAtom type = nullptr;
  gint format = 0;
  gint length = 0;
  guchar* data = nullptr;
  if (gdk_window == nullptr ||
      !gdk_property_get(gdk_window, gdk_atom_intern_static_string("_NET_FRAME_EXTENTS"),
                        gdk_atom_intern_static_string("CARDINAL"), 0, 4 * 4, FALSE, &type, &format,
                        &length, &data)) {
    return {0, 0};
  }
  std::pair<int, int> size{0, 0};
  // 32-bit properties arrive as an array of longs: left, right, top, bottom.
  if (format == 32 && static_cast<std::size_t>(length) >= 4 * sizeof(long)) {
    long extents[4];
    std::memcpy(extents, data, sizeof(extents));
    size = {static_cast<int>(extents[0] + extents[1]), static_cast<int>(extents[2] + extents[3])};
  }
  g_free(data);
  return size;
}

// Centers the window's frame on its monitor, for the inner size last asked for (the window
// may not have reached it yet).
void center(const NativeWindow& window) {
  GdkDisplay* display = gtk_widget_get_display(window.widget);
  GdkWindow* gdk_window = gtk_widget_get_window(window.widget);
  GdkMonitor* monitor = gdk_window != nullptr ? gdk_display_get_monitor_at_window(display, gdk_window)
                                              : gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return;
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  const auto [frame_width, frame_height] = frame_size(gdk_window);
  gtk_window_move(GTK_WINDOW(window.widget), area.x + (area.width - window.width - frame_width) / 2,
                  area.y + (area.height - window.height - frame_height) / 2);
}

}  // namespace

// GTK's own fixed-size windows never shrink below their content's natural size, which a web
// view reports as its current size; equal minimum and maximum hints fix the size for the
// user and the window manager while the program can still change it, below the declared
// minimum too.
void fix_size(GtkWindow* window, int width, int height) {
  GdkGeometry geometry{};
  geometry.min_width = geometry.max_width = width;
  geometry.min_height = geometry.max_height = height;
  gtk_window_set_geometry_hints(window, nullptr, &geometry,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

namespace {

constexpr const char* kClosingError = "the application is shutting down";

}  // namespace

void post_task(std::function<void()> task) {
  // Ownership of the heap task passes to GLib, which frees it after the single run.
  auto owned = std::make_unique<std::function<void()>>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      owned.release(), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool WindowService::reserve(std::string_view label) {
  std::lock_guard lock(mutex_);
  return accepting_ && labels_.emplace(label).second;
}

std::shared_ptr<Window> WindowService::handle(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (!labels_.contains(label)) return nullptr;
  return std::make_shared<WindowHandle>(shared_from_this(), std::string(label));
}

std::optional<std::string> WindowService::post(const std::string& label, WindowRequest request) {
  std::lock_guard lock(mutex_);
  if (!accepting_) return kClosingError;
  if (!labels_.contains(label)) return "window not found: " + label;
  // Posted under the lock, so requests keep the order in which they were accepted.
  post_task([self = shared_from_this(), label, request = std::move(request)] {
    if (NativeWindow* window = self->find(label)) self->carry_out(*window, request);
  });
  return std::nullopt;
}

void WindowService::stop_accepting() {
  std::lock_guard lock(mutex_);
  accepting_ = false;
}

NativeWindow& WindowService::add(NativeWindow window) {
  auto& added = *windows_.emplace_back(std::make_unique<NativeWindow>(std::move(window)));
  g_signal_connect(added.widget, "destroy", G_CALLBACK(&WindowService::on_destroy), this);
  g_signal_connect(added.widget, "focus-in-event", G_CALLBACK(&WindowService::on_focus_in), this);
  g_signal_connect(added.widget, "focus-out-event", G_CALLBACK(&WindowService::on_focus_out), this);
  if (added.center_when_mapped) {
    g_signal_connect(added.widget, "map-event", G_CALLBACK(&WindowService::on_map), this);
  }
  apply_policy(added);
  return added;
}

NativeWindow* WindowService::find(std::string_view label) {
  const auto found = std::find_if(windows_.begin(), windows_.end(),
                                  [label](const auto& window) { return window->label == label; });
  return found == windows_.end() ? nullptr : found->get();
}

void WindowService::set_activation_policy(ActivationPolicy policy) {
  policy_ = policy;
  for (auto& window : windows_) apply_policy(*window);
}

void WindowService::destroy_all() {
  stop_accepting();
  on_closed_ = nullptr;
  while (!windows_.empty()) gtk_widget_destroy(windows_.back()->widget);  // on_destroy forgets it
}

// Accessory: no taskbar or pager entry (X11 has no application-wide switch like a Dock
// icon, so every window of the application carries the hints).
void WindowService::apply_policy(NativeWindow& window) const {
  const bool accessory = policy_ == ActivationPolicy::kAccessory;
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window.widget), accessory);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(window.widget), accessory);
}

void WindowService::carry_out(NativeWindow& window, const WindowRequest& request) {
  GtkWindow* gtk_window = GTK_WINDOW(window.widget);
  if (const auto* size = std::get_if<SetInnerSize>(&request)) {
    window.width = size->width;
    window.height = size->height;
    if (!window.resizable) fix_size(gtk_window, size->width, size->height);
    gtk_window_resize(gtk_window, size->width, size->height);
  } else if (const auto* above = std::get_if<SetAlwaysOnTop>(&request)) {
    gtk_window_set_keep_above(gtk_window, above->on);
  } else if (const auto* decorations = std::get_if<SetDecorations>(&request)) {
    gtk_window_set_decorated(gtk_window, decorations->on);
  } else if (std::holds_alternative<CenterWindow>(request)) {
    center(window);
  } else if (std::holds_alternative<ShowWindow>(request)) {
    gtk_widget_show(window.widget);
    present(window.widget);
  } else if (std::holds_alternative<FocusWindow>(request)) {
    present(window.widget);
  }
}

void WindowService::forget(GtkWidget* widget) {
  const auto found = std::find_if(windows_.begin(), windows_.end(),
                                  [widget](const auto& window) { return window->widget == widget; });
  if (found == windows_.end()) return;
  {
    std::lock_guard lock(mutex_);
    labels_.erase((*found)->label);
  }
  windows_.erase(found);
  if (on_closed_) on_closed_(windows_.size());
}

void WindowService::on_destroy(GtkWidget* widget, gpointer self) {
  static_cast<WindowService*>(self)->forget(widget);
}

gboolean WindowService::on_map(GtkWidget* widget, GdkEvent*, gpointer self) {
  for (const auto& window : static_cast<WindowService*>(self)->windows_) {
    if (window->widget != widget || !window->center_when_mapped) continue;
    window->center_when_mapped = false;
    center(*window);
  }
  return FALSE;
}

gboolean WindowService::on_focus_in(GtkWidget* widget, GdkEvent*, gpointer self) {
  for (const auto& window : static_cast<WindowService*>(self)->windows_) {
    if (window->widget == widget && window->on_event) window->on_event(WindowEvent::kFocused);
  }
  return FALSE;
}

gboolean WindowService::on_focus_out(GtkWidget* widget, GdkEvent*, gpointer self) {
  for (const auto& window : static_cast<WindowService*>(self)->windows_) {
    if (window->widget == widget && window->on_event) window->on_event(WindowEvent::kFocusLost);
  }
  return FALSE;
}

namespace {

bool is_web_address(const char* uri) {
  const std::string_view text = uri != nullptr ? uri : "";
  return text.starts_with("https://") || text.starts_with("http://") || text == "about:blank";
}

gboolean on_external_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (is_web_address(uri)) return FALSE;
  spdlog::warn("[shell] refused to navigate an external window to {}", uri != nullptr ? uri : "");
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

WebKitWebView* new_external_view() {
  // One context for every external window, for the life of the process.
  static WebKitWebContext* const context = webkit_web_context_new_ephemeral();
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  g_object_unref(content);  // the view holds it
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_signal_connect(view, "decide-policy", G_CALLBACK(&on_external_decide_policy), nullptr);
  return view;
}

}  // namespace quillbay::platform::gtk

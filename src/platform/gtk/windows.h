#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.h"

namespace quillbay::platform::gtk {

// Runs `task` once on the main thread. Any thread; tasks run in the order posted.
void post_task(std::function<void()> task);

// Makes `window` keep exactly this inner size until the program changes it; the user cannot
// resize it. Main thread.
void fix_size(GtkWindow* window, int width, int height);

// One toplevel of ours. Main thread only.
struct NativeWindow {
  std::string label;
  GtkWidget* widget = nullptr;
  WebKitWebView* view = nullptr;
  bool resizable = true;
  // The inner size last asked for: centering uses it, since the window manager may not
  // have applied it yet.
  int width = 0;
  int height = 0;
  WindowEventHandler on_event;
  // Centered again once mapped, when the window manager's frame is known: GTK's own
  // centering leaves the frame out.
  bool center_when_mapped = false;
};

// The application's windows and the queue of window requests to the main thread. Shared
// by the application and every Window handle, so a handle may outlive both.
//
// Threads: `labels_` and `accepting_` are guarded by `mutex_` (any thread); `windows_`
// and `policy_` belong to the main thread.
class WindowService : public std::enable_shared_from_this<WindowService> {
 public:
  // ---- any thread ----

  // Claims `label` for a window about to be created; false when it is taken or the
  // application no longer accepts requests.
  bool reserve(std::string_view label);

  // A handle to the window `label`, or nullptr when there is no such window.
  std::shared_ptr<Window> handle(std::string_view label);

  // Queues `request` for the window `label` behind every earlier task.
  std::optional<std::string> post(const std::string& label, WindowRequest request);

  // Refuses every later request: the application is shutting down.
  void stop_accepting();

  // ---- main thread ----

  // Takes a created window into the service (its label reserved before); closing it frees
  // the label.
  NativeWindow& add(NativeWindow window);
  NativeWindow* find(std::string_view label);
  const std::vector<std::unique_ptr<NativeWindow>>& windows() const { return windows_; }

  // Applies to every window, present and future.
  void set_activation_policy(ActivationPolicy policy);

  // Called with the number of windows left each time one closes.
  void on_window_closed(std::function<void(std::size_t)> handler) { on_closed_ = std::move(handler); }

  // Destroys every window (the application's end).
  void destroy_all();

 private:
  void carry_out(NativeWindow& window, const WindowRequest& request);
  void apply_policy(NativeWindow& window) const;
  void forget(GtkWidget* widget);

  static void on_destroy(GtkWidget* widget, gpointer self);
  static gboolean on_map(GtkWidget* widget, GdkEvent*, gpointer self);
  static gboolean on_focus_in(GtkWidget* widget, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget* widget, GdkEvent*, gpointer self);

  std::mutex mutex_;
  std::set<std::string, std::less<>> labels_;  // guarded by mutex_
  bool accepting_ = true;                      // guarded by mutex_

  std::vector<std::unique_ptr<NativeWindow>> windows_;  // main thread
  ActivationPolicy policy_ = ActivationPolicy::kRegular;  // main thread
  std::function<void(std::size_t)> on_closed_;            // main thread
};

// A web view for a page from outside the application: its own ephemeral web context (no
// application scheme, no stored data shared with the interface) and an empty content
// manager (no bridge, no service scripts); it navigates only to http and https addresses.
WebKitWebView* new_external_view();

}  // namespace quillbay::platform::gtk

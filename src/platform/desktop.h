#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/command_result.h"
#include "platform/service.h"

// The desktop web-view layer: windows, the web view hosting the interface, command
// routing, events and the application's run loop. The shell talks to the platform only
// through these types; src/platform/gtk/ implements them with GTK 3 and WebKitGTK.
namespace quillbay::platform {

// Completes one command invocation. Callable from any thread, exactly once.
using Reply = std::function<void(CommandResult)>;

// The program's own command handler. Called on the main thread for every invocation
// whose name is not a service operation; returns false when the name is none of the
// program's commands, and the bridge then answers the page with its not-found error.
using CommandHandler = std::function<bool(std::string_view name, const nlohmann::ordered_json& args, Reply)>;

enum class RunEvent { kReady, kExit };
using RunEventHandler = std::function<void(RunEvent)>;

class Desktop;

// Runs once the main window exists, before the ready event; an error text stops start-up.
using SetupHook = std::function<std::optional<std::string>(Desktop&)>;

struct WindowConfig {
  std::string label;
  std::string title;
  std::string url;  // page to load, relative to the application's own scheme
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
  bool minimizable = true;
  bool maximizable = true;
  bool closable = true;
  bool decorations = true;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool visible = true;
  bool focus = true;
  bool center = true;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string bundle_id;
  std::string content_security_policy;
  std::vector<WindowConfig> windows;
};

// One change to a window. The sizes are inner sizes in logical pixels.
struct SetInnerSize {
  int width = 0;
  int height = 0;
};
struct SetAlwaysOnTop {
  bool on = false;
};
struct SetDecorations {
  bool on = true;
};
struct CenterWindow {};  // on the screen the window is on
struct ShowWindow {};    // visible, in front and focused
struct FocusWindow {};   // in front and focused
using WindowRequest =
    std::variant<SetInnerSize, SetAlwaysOnTop, SetDecorations, CenterWindow, ShowWindow, FocusWindow>;

// A handle to one window, usable from any thread and allowed to outlive the window and
// the application. Requests from every handle are carried out on the main thread in the
// order they were handed over.
class Window {
 public:
  virtual ~Window() = default;

  // Hands `request` to the main thread without waiting for the change. The error text
  // only when the request cannot be accepted: the window is gone, or the application is
  // shutting down.
  virtual std::optional<std::string> request(WindowRequest request) = 0;
};

// A window created by the platform, or why it could not be.
struct WindowOrError {
  std::shared_ptr<Window> window;
  std::string error;
};

// A window showing a page from outside the application (http or https only): it has no
// bridge to the program's commands and no access to the services. The window service's
// defaults apply to everything not listed.
struct ExternalWindowConfig {
  std::string label;
  std::string title;
  std::string url;
  int width = 0;
  int height = 0;
};

enum class WindowEvent { kFocused, kFocusLost };
using WindowEventHandler = std::function<void(WindowEvent)>;

// One pointer event on the tray icon.
struct TrayEvent {
  enum class Kind { kClick, kDoubleClick, kEnter, kMove, kLeave };
  enum class Button { kNone, kLeft, kRight, kMiddle };
  enum class ButtonState { kNone, kDown, kUp };
  Kind kind = Kind::kClick;
  Button button = Button::kNone;
  ButtonState state = ButtonState::kNone;
};
using TrayEventHandler = std::function<void(const TrayEvent&)>;

// A tray icon showing the application's default window icon, without a menu or title.
struct TrayConfig {
  std::string id;
  std::string tooltip;
};

// How the application presents itself on the desktop. Accessory: reached only through its
// windows and its tray icon, with no entry of its own in the desktop's task switchers.
enum class ActivationPolicy { kRegular, kAccessory };

// The running application, as commands and services see it.
class Desktop {
 public:
  virtual ~Desktop() = default;

  // Delivers an event to every listener in every page that hosts the bridge. Any thread.
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;

  // Runs `task` on the main thread, soon. Any thread.
  virtual void post_to_main(std::function<void()> task) = 0;

  // The window with this label, or nullptr when there is none. Any thread.
  virtual std::shared_ptr<Window> window(std::string_view label) = 0;

  // Creates a window for an external page; labels are unique, so an existing label is an
  // error. The window appears once the main thread has run the creation; requests made
  // through the returned handle run after it. Any thread.
  virtual WindowOrError create_external_window(ExternalWindowConfig config) = 0;

  // Calls `handler` on the main thread for every event of the window `label` (from now on,
  // for as long as the window lives). Main thread.
  virtual void on_window_event(std::string_view label, WindowEventHandler handler) = 0;

  // Applies to every window of the application, present and future. Main thread.
  virtual std::optional<std::string> set_activation_policy(ActivationPolicy policy) = 0;

  // Whether the application has a default window icon (the one the tray shows). Main thread.
  virtual bool has_default_window_icon() const = 0;

  // Installs a tray icon for the life of the process; `handler` receives its events on the
  // main thread. Main thread.
  virtual std::optional<std::string> add_tray_icon(TrayConfig config, TrayEventHandler handler) = 0;

  // Ends the run loop as if the last window had been closed (the exit event still runs).
  // Any thread.
  virtual void request_exit() = 0;

  // Runs the exit clean-up, starts a new instance of this executable with this process's
  // arguments, and ends this process with status 0; the exit run event is not delivered.
  // Returns only when the new instance could not be started, with the reason. Main thread.
  virtual std::string restart() = 0;
};

// Builds an application: register services and handlers, then run.
class DesktopApp : public Desktop {
 public:
  // Adds a service whose operations the page calls as "plugin:<name>|<operation>".
  virtual void add_service(std::unique_ptr<Service> service) = 0;
  virtual void set_command_handler(CommandHandler handler) = 0;
  virtual void set_setup_hook(SetupHook hook) = 0;

  // Creates the configured windows, runs the setup hook, then the event loop until the
  // last window closes. Returns the error text when window creation or the hook failed.
  virtual std::optional<std::string> run(RunEventHandler on_run_event) = 0;
};

}  // namespace quillbay::platform

namespace quillbay::platform {

struct DesktopOptions {
  // Lets a WebDriver session (WebKitWebDriver) drive the main window's web view, and the
  // main window's page hand tray events to the tray's event entry point
  // ("plugin:automation|tray_event" with {id, kind, button, state}), for tests.
  bool automation = false;
};

// Builds the platform's application for `config`; the error text when the platform
// cannot start (no display, for instance).
struct DesktopAppOrError {
  std::unique_ptr<DesktopApp> app;
  std::string error;
};
DesktopAppOrError create_desktop_app(AppConfig config, DesktopOptions options);

// The platform's URL opener service: sends the page's new-window links (http, https,
// mailto, tel) to the system's default browser.
std::unique_ptr<Service> make_url_opener();

}  // namespace quillbay::platform

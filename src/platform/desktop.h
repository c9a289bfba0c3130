#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// The running application, as commands and services see it.
class Desktop {
 public:
  virtual ~Desktop() = default;

  // Delivers an event to every listener in every page that hosts the bridge. Any thread.
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;

  // Runs `task` on the main thread, soon. Any thread.
  virtual void post_to_main(std::function<void()> task) = 0;

  // Whether a window with this label exists. Main thread.
  virtual bool has_window(std::string_view label) const = 0;

  // Ends the run loop as if the last window had been closed (the exit event still runs).
  // Any thread.
  virtual void request_exit() = 0;

  // Ends the run loop like request_exit, and asks for a new instance of the executable to
  // be started once the exit clean-up has run. Any thread.
  virtual void request_restart() = 0;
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

  // Whether the loop ended through request_restart.
  virtual bool restart_requested() const = 0;
};

}  // namespace quillbay::platform

namespace quillbay::platform {

struct DesktopOptions {
  // Lets a WebDriver session (WebKitWebDriver) drive the main window's web view.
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

// Starts `argv` again as a new process image, replacing this one. Returns only on failure.
void restart_process(char** argv);

}  // namespace quillbay::platform

// The desktop web-view layer on GTK 3 and WebKitGTK 4.1.
//
// Threads: everything in this file runs on the main (GTK) thread, except Desktop's
// "any thread" operations, which only post tasks to it.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <spdlog/spdlog.h>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <unordered_map>

#include "bundle/ui_bundle.h"
#include "platform/desktop.h"
#include "platform/gtk/app_icon.h"
#include "platform/gtk/bridge_script.h"
#include "platform/gtk/tray.h"
#include "platform/gtk/windows.h"
#include "platform/process.h"

namespace quillbay::platform {
namespace gtk {
namespace {

using json = nlohmann::ordered_json;

constexpr const char* kScheme = "quillbay";
constexpr const char* kOrigin = "quillbay://app";

// True only for a non-null text that begins with prefix; substr clips to the text's length, so a
// shorter text just compares unequal.
bool starts_with(const char* text, std::string_view prefix) {
  return text != nullptr && std::string_view(text).substr(0, prefix.size()) == prefix;
}

// Makes the embedded icon images GTK's default window icon, which every window and the
// tray icon show.
void install_default_window_icon() {
  // Each image is decoded separately; one that fails is logged and skipped, so a partial list
  // still becomes the default icon.
  GList* images = nullptr;
  for (const IconImage& image : default_window_icon()) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (loader != nullptr && gdk_pixbuf_loader_write(loader, image.data, image.size, nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      // The loader owns its pixbuf and is released below, so the list takes its own reference
      // first.
      images = g_list_append(images, g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
    } else {
      spdlog::warn("[shell] an embedded icon image could not be decoded");
    }
    if (loader != nullptr) g_object_unref(loader);
  }
  gtk_window_set_default_icon_list(images);
  // Releases the list and this function's references once GTK has been handed the images.
  g_list_free_full(images, g_object_unref);
}

// This process's executable and command line, for starting it again.
std::optional<std::pair<std::string, std::vector<std::string>>> own_command_line() {
  char path[PATH_MAX];
  // readlink writes no terminating NUL; the returned length bounds the path built below, and one
  // byte of the buffer is held back.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (length <= 0) return std::nullopt;
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  // /proc/self/cmdline separates arguments with NUL bytes and usually ends with one: "app\0--x\0"
  // gives ["app", "--x"], and the final NUL ends the loop without producing an empty argument.
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\0', start);
    args.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // An unreadable or empty command line means there is nothing to restart with.
  if (args.empty()) return std::nullopt;
  return std::make_pair(std::string(path, static_cast<std::size_t>(length)), std::move(args));
}

// One unanswered script message. Main thread only.
class PendingReply {
 public:
  // Holds its own references to the reply and to the JavaScript context in which the answer string
  // is created.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  // A reply dropped without an answer is still completed with an error, so the page's invoke
  // promise always settles.
  ~PendingReply() {
    if (reply_ != nullptr) answer(CommandResult::failure("the command was dropped"));
    g_object_unref(context_);
  }

  void answer(const CommandResult& result) {
    if (reply_ == nullptr) return;
    const json answer = result.ok() ? json{{"ok", true}, {"value", result.value()}}
                                    : json{{"ok", false}, {"error", result.error()}};
    // The replace handler substitutes invalid UTF-8 instead of throwing, so any string a command
    // returns can be sent.
    const std::string text = answer.dump(-1, ' ', false, json::error_handler_t::replace);
    JSCValue* value = jsc_value_new_string(context_, text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
    // Clearing reply_ makes later calls no-ops, so each message is answered at most once.
    webkit_script_message_reply_unref(std::exchange(reply_, nullptr));
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// Owns the web context, the bridge's content manager, the windows, the tray and the registered
// services. WebKit and GLib callbacks reach it through the this pointer passed as their user data,
// so it must outlive every view and source it registered.
class GtkDesktopApp final : public DesktopApp {
 public:
  GtkDesktopApp(AppConfig config, DesktopOptions options)
      : config_(std::move(config)), options_(options) {
    // One web context serves all windows, so they share the custom scheme handler and its cache.
    context_ = webkit_web_context_new();
    // Secure, and CORS-enabled because module scripts are always fetched in CORS mode.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    webkit_web_context_register_uri_scheme(context_, kScheme, &GtkDesktopApp::on_scheme_request,
                                           this, nullptr);
    if (options_.automation) {
      // Only with automation enabled may a WebDriver session attach; it is then given the main
      // window's view.
      webkit_web_context_set_automation_allowed(context_, TRUE);
      g_signal_connect(context_, "automation-started",
                       G_CALLBACK(&GtkDesktopApp::on_automation_started), this);
    }

    content_manager_ = webkit_user_content_manager_new();
    // The signal detail is the channel name, so only messages posted on this channel reach
    // on_script_message.
    g_signal_connect(content_manager_,
                     (std::string("script-message-with-reply-received::") + kBridgeChannel).c_str(),
                     G_CALLBACK(&GtkDesktopApp::on_script_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content_manager_,
                                                                           kBridgeChannel, nullptr);
    // Every view created with this content manager receives the bridge at document start.
    add_page_script(bridge_script("linux", config_.version));

    install_default_window_icon();
    // Closing the last window quits the application.
    windows_->on_window_closed([](std::size_t left) {
      // Quits only while a main loop runs; a window closed before run() enters gtk_main leaves
      // nothing to quit.
      if (left == 0 && gtk_main_level() > 0) gtk_main_quit();
    });
  }

  ~GtkDesktopApp() override {
    // The tray goes first. Then the signal handlers whose data is this are disconnected, so no
    // callback reaches the object while the windows are destroyed.
    tray_.clear();
    for (const auto& window : windows_->windows()) {
      g_signal_handlers_disconnect_by_data(window->view, this);
    }
    windows_->destroy_all();
    g_object_unref(content_manager_);
    g_object_unref(context_);
  }

  // ---- Desktop ----

  void emit(std::string_view event, const json& payload) override {
    // The script is built on the calling thread; only its evaluation is posted to the main thread.
    std::string script = emit_script(event, payload.dump());
    post_task([this, script = std::move(script)] {
      for (const auto& window : windows_->windows()) {
        if (!bridged(*window)) continue;  // pages from outside never receive our events
        webkit_web_view_evaluate_javascript(window->view, script.c_str(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
      }
    });
  }

  void post_to_main(std::function<void()> task) override { post_task(std::move(task)); }

  std::shared_ptr<Window> window(std::string_view label) override { return windows_->handle(label); }

  WindowOrError create_external_window(ExternalWindowConfig config) override {
    // Reserving on the calling thread catches a duplicate label at once, before the window exists.
    if (!windows_->reserve(config.label)) {
      return {nullptr, "a window labelled `" + config.label + "` already exists"};
    }
    std::string label = config.label;
    // The view and toplevel are made later, on the main thread. The handle returned below already
    // exists, and its requests queue behind this task.
    post_task([this, config = std::move(config)] {
      WebKitWebView* view = new_external_view();
      GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      gtk_window_set_title(GTK_WINDOW(widget), config.title.c_str());
      gtk_window_set_default_size(GTK_WINDOW(widget), config.width, config.height);
      gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(view));
      g_signal_connect(view, "close", G_CALLBACK(&GtkDesktopApp::on_view_close), widget);
      // External windows are recorded as resizable, with the configured size.
      windows_->add(NativeWindow{config.label, widget, view, true, config.width, config.height, {}});
      webkit_web_view_load_uri(view, config.url.c_str());
      gtk_widget_show_all(widget);
    });
    return {windows_->handle(label), {}};
  }

  void on_window_event(std::string_view label, WindowEventHandler handler) override {
    // An unknown label is ignored; a second handler for the same window replaces the first.
    if (NativeWindow* window = windows_->find(label)) window->on_event = std::move(handler);
  }

  std::optional<std::string> set_activation_policy(ActivationPolicy policy) override {
    windows_->set_activation_policy(policy);
    // Never fails on this platform.
    return std::nullopt;
  }

  bool has_default_window_icon() const override {
    // GTK returns a fresh list without added references. Only its cells are freed, and the pointer
    // is used just to test whether the list was non-empty.
    GList* icons = gtk_window_get_default_icon_list();
    g_list_free(icons);
    return icons != nullptr;
  }

  std::optional<std::string> add_tray_icon(TrayConfig config, TrayEventHandler handler) override {
    return tray_.add(std::move(config), std::move(handler));
  }

  void request_exit() override {
    post_task([] {
      if (gtk_main_level() > 0) gtk_main_quit();
    });
  }

  std::string restart() override {
    const auto command_line = own_command_line();
    if (!command_line) return "cannot read this process's command line";
    // The successor is started before any clean-up, so a failed spawn leaves this instance running
    // untouched.
    if (auto error = spawn_successor(command_line->first, command_line->second)) return *error;
    // The exit clean-up: the tray icon leaves the tray now rather than when the tray host
    // notices; the windows go with the display connection.
    tray_.clear();
    gdk_display_flush(gdk_display_get_default());
    spdlog::default_logger()->flush();
    std::fflush(nullptr);
    // _exit skips destructors and atexit handlers, so pending display requests, log lines and
    // stdio buffers are flushed by hand just before it.
    _exit(0);
  }

  // ---- DesktopApp ----

  void add_service(std::unique_ptr<Service> service) override {
    // The service's page script joins the bridge's user scripts, so pages loaded from now on get
    // it too.
    if (auto script = service->page_script(); !script.empty()) add_page_script(script);
    const std::string name(service->name());
    // A second service with the same name replaces the first.
    services_[name] = std::move(service);
  }

  void set_command_handler(CommandHandler handler) override { commands_ = std::move(handler); }
  void set_setup_hook(SetupHook hook) override { setup_hook_ = std::move(hook); }

  std::optional<std::string> run(RunEventHandler on_run_event) override {
    std::optional<std::string> setup_error;
    // Ready: the loop is running. Create the declared windows, run the setup hook, then
    // report the ready event.
    post_task([&] {
      for (const auto& window : config_.windows) create_window(window);
      if (setup_hook_) setup_error = setup_hook_(*this);
      if (setup_error) {
        // A failed hook quits the loop before the ready event; run then returns the error, and the
        // exit event is never sent.
        gtk_main_quit();
        return;
      }
      on_run_event(RunEvent::kReady);
    });
    // SIGINT and SIGTERM end the loop the same way request_exit does; the sources stay installed
    // until they are removed after the loop.
    const guint sigint = g_unix_signal_add(SIGINT, &GtkDesktopApp::on_stop_signal, this);
    const guint sigterm = g_unix_signal_add(SIGTERM, &GtkDesktopApp::on_stop_signal, this);

    gtk_main();

    // From here on, window handles refuse new requests, since no loop will carry them out.
    windows_->stop_accepting();
    g_source_remove(sigint);
    g_source_remove(sigterm);
    if (setup_error) return setup_error;
    on_run_event(RunEvent::kExit);
    return std::nullopt;
  }

 private:
  bool bridged(const NativeWindow& window) const {
    // The application's own windows use the bridge's content manager; any other view does not
    // count as bridged.
    return webkit_web_view_get_user_content_manager(window.view) == content_manager_;
  }

  void add_page_script(const std::string& source) {
    // Injected into the top frame only, before the page's own scripts run.
    WebKitUserScript* script = webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_manager_, script);
    webkit_user_script_unref(script);
  }

  void create_window(const WindowConfig& config) {
    // A duplicate label is logged and skipped, so one bad entry stops neither the other windows
    // nor start-up.
    if (!windows_->reserve(config.label)) {
      spdlog::error("[shell] a window labelled `{}` already exists", config.label);
      return;
    }
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(widget);
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_default_size(window, config.width, config.height);
    // The minimum size bounds what the user may do: it matters only to a resizable window.
    if (!config.resizable) {
      // A non-resizable window is pinned to its configured size, and no minimum size is applied.
      fix_size(window, config.width, config.height);
    } else if (config.min_width > 0 || config.min_height > 0) {
      GdkGeometry geometry{};
      geometry.min_width = config.min_width;
      geometry.min_height = config.min_height;
      gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_decorated(window, config.decorations);
    gtk_window_set_deletable(window, config.closable);
    gtk_window_set_keep_above(window, config.always_on_top);
    if (config.visible_on_all_workspaces) gtk_window_stick(window);
    if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    if (!config.minimizable || !config.maximizable) {
      // Window-manager functions can be set only once the GdkWindow exists, hence the realize
      // handler. For example, minimizable false with maximizable true passes GDK_FUNC_MINIMIZE
      // alone.
      g_signal_connect(widget, "realize", G_CALLBACK(&GtkDesktopApp::on_realize_functions),
                       GINT_TO_POINTER((config.minimizable ? 0 : GDK_FUNC_MINIMIZE) |
                                       (config.maximizable ? 0 : GDK_FUNC_MAXIMIZE)));
    }

    auto* view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content_manager_,
        "is-controlled-by-automation", options_.automation ? TRUE : FALSE, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // Pages cannot open windows by script; new-window actions are also refused in
    // on_decide_policy.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // Page console output goes to stdout only when debug logging is enabled.
    webkit_settings_set_enable_write_console_messages_to_stdout(
        settings, spdlog::should_log(spdlog::level::debug));
    g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkDesktopApp::on_decide_policy), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(&GtkDesktopApp::on_load_changed), this);
    // window.close() from the page, or a WebDriver session closing the window.
    g_signal_connect(view, "close", G_CALLBACK(&GtkDesktopApp::on_view_close), widget);
    gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(view));

    windows_->add(NativeWindow{config.label, widget, view, config.resizable, config.width,
                               config.height, {}, config.center});

    const std::string url = std::string(kOrigin) + "/";
    webkit_web_view_load_uri(view, url.c_str());
    // Maximize and fullscreen are requested before the window is shown.
    if (config.maximized) gtk_window_maximize(window);
    if (config.fullscreen) gtk_window_fullscreen(window);
    if (config.visible) {
      gtk_widget_show_all(widget);
      if (config.focus) gtk_window_present(window);
    }
  }

  WebKitWebView* main_view() const {
    // The window labelled "main" is the one a WebDriver session drives.
    const NativeWindow* main = windows_->find("main");
    return main != nullptr ? main->view : nullptr;
  }

  // ---- the bridge ----

  void handle_message(JSCValue* message, WebKitScriptMessageReply* reply) {
    // Shared so that the asynchronous Reply below can keep the pending answer alive; if every
    // holder drops it unanswered, its destructor replies with an error.
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
    char* text = jsc_value_to_string(message);
    // Parsing without exceptions turns bad JSON into a discarded value, which then fails the
    // object check below.
    const json parsed = json::parse(text != nullptr ? text : "", nullptr, false);
    g_free(text);
    if (!parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string()) {
      pending->answer(CommandResult::failure("malformed bridge message"));
      return;
    }
    const std::string command = parsed["cmd"].get<std::string>();
    // A missing args field becomes an empty object.
    const json args = parsed.contains("args") ? parsed["args"] : json::object();
    const std::string not_found = "command " + command + " not found";

    if (command.rfind("plugin:", 0) == 0) {
      const auto bar = command.find('|');
      // For "plugin:store|get", the service name is the text between the 7-character prefix and
      // the bar, "store", and the operation is "get". A command without a bar matches no
      // registered service.
      const auto service = bar == std::string::npos
                               ? services_.end()
                               : services_.find(command.substr(7, bar - 7));
      std::optional<CommandResult> result;
      // A service that gives no answer falls through to the window service, and then, under
      // automation, to the automation service.
      if (service != services_.end()) result = service->second->call(command.substr(bar + 1), args);
      if (!result) result = call_window_service(command, args);
      if (!result && options_.automation) result = call_automation_service(command, args);
      // Service commands are answered synchronously, before this returns.
      pending->answer(result.value_or(CommandResult::failure(not_found)));
      return;
    }

    Reply answer = [pending](CommandResult result) {
      // Whatever thread replies, the answer is handed back to the main thread, where PendingReply
      // may be used.
      post_task([pending, result = std::move(result)] { pending->answer(result); });
    };
    // Without a handler, or when the handler declines the name, the page gets the same not-found
    // text as for an unknown service.
    if (!commands_ || !commands_(command, args, std::move(answer))) {
      pending->answer(CommandResult::failure(not_found));
    }
  }

  // The window service: content protection and dragging the window by a drag region.
  std::optional<CommandResult> call_window_service(const std::string& command, const json& args) {
    if (command == "plugin:window|set_content_protected") {
      return CommandResult::failure("not supported on this platform");
    }
    if (command == "plugin:window|start_dragging") {
      // Without a label, the main window is dragged.
      const std::string label = args.value("label", std::string("main"));
      const NativeWindow* window = windows_->find(label);
      if (window == nullptr) return CommandResult::failure("window not found: " + label);
      GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window->widget));
      gint x = 0;
      gint y = 0;
      gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
      // Starts a move with button 1 at the pointer's current root position, as if the primary
      // button were held on a title bar.
      gtk_window_begin_move_drag(GTK_WINDOW(window->widget), 1, x, y, GDK_CURRENT_TIME);
      return CommandResult::success();
    }
    return std::nullopt;
  }

  // Only under --automation: a test drives the tray through the same entry point as the
  // tray's own pointer events, with {id, kind, button, state}.
  std::optional<CommandResult> call_automation_service(const std::string& command, const json& args) {
    if (command != "plugin:automation|tray_event") return std::nullopt;
    const auto event = tray_event_from_json(args);
    // The id must be a string and tray_event_from_json must accept the remaining fields; otherwise
    // the failure echoes the arguments.
    if (!event || !args.contains("id") || !args["id"].is_string()) {
      return CommandResult::failure("expected {id, kind, button, state}, got " + args.dump());
    }
    if (!tray_.dispatch(args["id"].get<std::string>(), *event)) {
      return CommandResult::failure("no tray icon " + args["id"].dump());
    }
    return CommandResult::success();
  }

  // ---- GTK and WebKit callbacks ----

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer self) {
    static_cast<GtkDesktopApp*>(self)->handle_message(message, reply);
    // Returning TRUE tells WebKit that the reply will be given, possibly later, through the
    // PendingReply.
    return TRUE;
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* app = static_cast<GtkDesktopApp*>(self);
    const char* path = webkit_uri_scheme_request_get_path(request);
    // A missing path is treated as the root.
    const bundle::Asset& asset = bundle::resolve(path != nullptr ? path : "/");
    auto cached = app->inflated_.find(&asset);
    if (cached == app->inflated_.end()) {
      // Each asset is inflated once and cached by its address. The cache is never pruned, and
      // unordered_map keeps element addresses stable across rehashing, so the bytes outlive the
      // stream below, which reads them without copying.
      cached = app->inflated_.emplace(&asset, bundle::inflate(asset)).first;
    }
    const std::string& bytes = cached->second;  // lives as long as the app

    GInputStream* stream =
        g_memory_input_stream_new_from_data(bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes.size()));
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The header carries the full MIME type, parameters included.
    soup_message_headers_append(headers, "Content-Type", std::string(asset.mime_type).c_str());
    soup_message_headers_append(headers, "Content-Security-Policy",
                                app->config_.content_security_policy.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(
        response, std::string(asset.mime_type.substr(0, asset.mime_type.find(';'))).c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  // The page hosting the bridge stays on the application's own scheme: other addresses
  // never load in it (links meant for the browser go through the URL opener), and it
  // opens no windows of its own.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) {
    // Every new-window request from the page is refused, whatever its target.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // Only the application's own scheme and about:blank may load; anything else is logged and
      // ignored. Returning FALSE below lets WebKit apply its default to every other decision.
      if (!starts_with(uri, std::string(kScheme) + "://") && !starts_with(uri, "about:blank")) {
        spdlog::warn("[shell] refused to navigate the main window to {}", uri ? uri : "");
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    return FALSE;
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* app = static_cast<GtkDesktopApp*>(self);
    // Runs once per application, for the first finished load of any window wired here, and only
    // when info logging is on.
    if (event != WEBKIT_LOAD_FINISHED || app->first_paint_reported_ ||
        !spdlog::should_log(spdlog::level::info)) {
      return;
    }
    app->first_paint_reported_ = true;
    // Two animation frames after the load: the page has been painted at least once.
    constexpr const char* kAfterPaint =
        "return await new Promise((done) => requestAnimationFrame(() => "
        "requestAnimationFrame(() => done(true))));";
    // The JavaScript body awaits two frames; the callback only logs and ignores the result.
    webkit_web_view_call_async_javascript_function(
        view, kAfterPaint, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject*, GAsyncResult*, gpointer) { spdlog::info("[shell] first paint"); }, nullptr);
  }

  static void on_realize_functions(GtkWidget* widget, gpointer removed) {
    // GDK_FUNC_ALL plus other bits means "all but these".
    gdk_window_set_functions(gtk_widget_get_window(widget),
                             static_cast<GdkWMFunction>(GDK_FUNC_ALL | GPOINTER_TO_INT(removed)));
  }

  static void on_view_close(WebKitWebView*, gpointer toplevel) {
    // The toplevel was passed as user data when the signal was connected, so destroying it also
    // destroys the view inside it.
    gtk_widget_destroy(GTK_WIDGET(toplevel));
  }

  static gboolean on_stop_signal(gpointer self) {
    static_cast<GtkDesktopApp*>(self)->request_exit();
    // Stays installed, so a repeated signal asks to exit again.
    return G_SOURCE_CONTINUE;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self) {
    auto* app = static_cast<GtkDesktopApp*>(self);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, app->config_.product_name.c_str());
    // Names the application to the WebDriver session by the configured product name.
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                       // A session asking for a new view gets the existing main window's view
                       // instead, or null when there is none.
                       return static_cast<GtkDesktopApp*>(data)->main_view();
                     }),
                     app);
  }

  const AppConfig config_;
  const DesktopOptions options_;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_manager_ = nullptr;  // the bridge: our own windows only
  const std::shared_ptr<WindowService> windows_ = std::make_shared<WindowService>();
  TrayIcons tray_;  // main thread
  std::map<std::string, std::unique_ptr<Service>, std::less<>> services_;
  // Inflated asset bytes, keyed by asset address; entries are never removed.
  std::unordered_map<const bundle::Asset*, std::string> inflated_;
  CommandHandler commands_;
  SetupHook setup_hook_;
  // Set after the first finished load, so the paint probe is sent only once.
  bool first_paint_reported_ = false;
};

}  // namespace
}  // namespace gtk

DesktopAppOrError create_desktop_app(AppConfig config, DesktopOptions options) {
  // Names the application-data folders GTK and WebKit use (local storage, caches).
  g_set_prgname(config.bundle_id.c_str());
  g_set_application_name(config.product_name.c_str());
  // With null arguments GTK parses no command-line options; failure means no display could be
  // opened.
  if (!gtk_init_check(nullptr, nullptr)) {
    return {nullptr, "cannot open a display (is DISPLAY set?)"};
  }
  return {std::make_unique<gtk::GtkDesktopApp>(std::move(config), options), {}};
}

}  // namespace quillbay::platform

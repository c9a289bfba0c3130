// The desktop web-view layer on GTK 3 and WebKitGTK 4.1.
//
// Threads: everything in this file runs on the main (GTK) thread, except Desktop's
// "any thread" operations, which only post tasks to it.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <spdlog/spdlog.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <csignal>
#include <map>
#include <unordered_map>

#include "bundle/ui_bundle.h"
#include "platform/desktop.h"
#include "platform/gtk/bridge_script.h"

namespace quillbay::platform {
namespace gtk {
namespace {

using json = nlohmann::ordered_json;

constexpr const char* kScheme = "quillbay";
constexpr const char* kOrigin = "quillbay://app";

bool starts_with(const char* text, std::string_view prefix) {
  return text != nullptr && std::string_view(text).substr(0, prefix.size()) == prefix;
}

// Ownership of a heap task passes to GLib, which frees it after the single run.
void post_task(std::function<void()> task) {
  auto owned = std::make_unique<std::function<void()>>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      owned.release(), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// One unanswered script message. Main thread only.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    if (reply_ != nullptr) answer(CommandResult::failure("the command was dropped"));
    g_object_unref(context_);
  }

  void answer(const CommandResult& result) {
    if (reply_ == nullptr) return;
    const json answer = result.ok() ? json{{"ok", true}, {"value", result.value()}}
                                    : json{{"ok", false}, {"error", result.error()}};
    const std::string text = answer.dump(-1, ' ', false, json::error_handler_t::replace);
    JSCValue* value = jsc_value_new_string(context_, text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(std::exchange(reply_, nullptr));
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

class GtkDesktopApp final : public DesktopApp {
 public:
  GtkDesktopApp(AppConfig config, DesktopOptions options)
      : config_(std::move(config)), options_(options) {
    context_ = webkit_web_context_new();
    // Secure, and CORS-enabled because module scripts are always fetched in CORS mode.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    webkit_web_context_register_uri_scheme(context_, kScheme, &GtkDesktopApp::on_scheme_request,
                                           this, nullptr);
    if (options_.automation) {
      webkit_web_context_set_automation_allowed(context_, TRUE);
      g_signal_connect(context_, "automation-started",
                       G_CALLBACK(&GtkDesktopApp::on_automation_started), this);
    }

    content_manager_ = webkit_user_content_manager_new();
    g_signal_connect(content_manager_,
                     (std::string("script-message-with-reply-received::") + kBridgeChannel).c_str(),
                     G_CALLBACK(&GtkDesktopApp::on_script_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content_manager_,
                                                                           kBridgeChannel, nullptr);
    add_page_script(bridge_script("linux", config_.version));
  }

  ~GtkDesktopApp() override {
    for (auto& window : windows_) {
      g_signal_handlers_disconnect_by_data(window.widget, this);
      gtk_widget_destroy(window.widget);
    }
    g_object_unref(content_manager_);
    g_object_unref(context_);
  }

  // ---- Desktop ----

  void emit(std::string_view event, const json& payload) override {
    std::string script = emit_script(event, payload.dump());
    post_task([this, script = std::move(script)] {
      for (const auto& window : windows_) {
        webkit_web_view_evaluate_javascript(window.view, script.c_str(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
      }
    });
  }

  void post_to_main(std::function<void()> task) override { post_task(std::move(task)); }

  bool has_window(std::string_view label) const override {
    for (const auto& window : windows_) {
      if (window.label == label) return true;
    }
    return false;
  }

  void request_exit() override {
    post_task([] {
      if (gtk_main_level() > 0) gtk_main_quit();
    });
  }

  void request_restart() override {
    restart_requested_ = true;
    request_exit();
  }

  // ---- DesktopApp ----

  void add_service(std::unique_ptr<Service> service) override {
    if (auto script = service->page_script(); !script.empty()) add_page_script(script);
    const std::string name(service->name());
    services_[name] = std::move(service);
  }

  void set_command_handler(CommandHandler handler) override { commands_ = std::move(handler); }
  void set_setup_hook(SetupHook hook) override { setup_hook_ = std::move(hook); }
  bool restart_requested() const override { return restart_requested_; }

  std::optional<std::string> run(RunEventHandler on_run_event) override {
    std::optional<std::string> setup_error;
    // Ready: the loop is running. Create the declared windows, run the setup hook, then
    // report the ready event.
    post_task([&] {
      for (const auto& window : config_.windows) create_window(window);
      if (setup_hook_) setup_error = setup_hook_(*this);
      if (setup_error) {
        gtk_main_quit();
        return;
      }
      on_run_event(RunEvent::kReady);
    });
    const guint sigint = g_unix_signal_add(SIGINT, &GtkDesktopApp::on_stop_signal, this);
    const guint sigterm = g_unix_signal_add(SIGTERM, &GtkDesktopApp::on_stop_signal, this);

    gtk_main();

    g_source_remove(sigint);
    g_source_remove(sigterm);
    if (setup_error) return setup_error;
    on_run_event(RunEvent::kExit);
    return std::nullopt;
  }

 private:
  struct Window {
    std::string label;
    GtkWidget* widget;
    WebKitWebView* view;
  };

  void add_page_script(const std::string& source) {
    WebKitUserScript* script = webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_manager_, script);
    webkit_user_script_unref(script);
  }

  void create_window(const WindowConfig& config) {
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(widget);
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_default_size(window, config.width, config.height);
    if (config.min_width > 0 || config.min_height > 0) {
      GdkGeometry geometry{};
      geometry.min_width = config.min_width;
      geometry.min_height = config.min_height;
      gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(window, config.resizable);
    gtk_window_set_decorated(window, config.decorations);
    gtk_window_set_deletable(window, config.closable);
    gtk_window_set_keep_above(window, config.always_on_top);
    if (config.visible_on_all_workspaces) gtk_window_stick(window);
    if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    if (!config.minimizable || !config.maximizable) {
      g_signal_connect(widget, "realize", G_CALLBACK(&GtkDesktopApp::on_realize_functions),
                       GINT_TO_POINTER((config.minimizable ? 0 : GDK_FUNC_MINIMIZE) |
                                       (config.maximizable ? 0 : GDK_FUNC_MAXIMIZE)));
    }

    auto* view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content_manager_,
        "is-controlled-by-automation", options_.automation ? TRUE : FALSE, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(
        settings, spdlog::should_log(spdlog::level::debug));
    gtk_widget_set_size_request(GTK_WIDGET(view), config.min_width, config.min_height);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkDesktopApp::on_decide_policy), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(&GtkDesktopApp::on_load_changed), this);
    // window.close() from the page, or a WebDriver session closing the window.
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer toplevel) {
                       gtk_widget_destroy(GTK_WIDGET(toplevel));
                     }),
                     widget);
    gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(view));

    windows_.push_back(Window{config.label, widget, view});
    g_signal_connect(widget, "destroy", G_CALLBACK(&GtkDesktopApp::on_window_destroyed), this);

    const std::string url = std::string(kOrigin) + "/";
    webkit_web_view_load_uri(view, url.c_str());
    if (config.maximized) gtk_window_maximize(window);
    if (config.fullscreen) gtk_window_fullscreen(window);
    if (config.visible) {
      gtk_widget_show_all(widget);
      if (config.focus) gtk_window_present(window);
    }
  }

  WebKitWebView* main_view() const {
    return windows_.empty() ? nullptr : windows_.front().view;
  }

  // ---- the bridge ----

  void handle_message(JSCValue* message, WebKitScriptMessageReply* reply) {
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
    char* text = jsc_value_to_string(message);
    const json parsed = json::parse(text != nullptr ? text : "", nullptr, false);
    g_free(text);
    if (!parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string()) {
      pending->answer(CommandResult::failure("malformed bridge message"));
      return;
    }
    const std::string command = parsed["cmd"].get<std::string>();
    const json args = parsed.contains("args") ? parsed["args"] : json::object();
    const std::string not_found = "command " + command + " not found";

    if (command.rfind("plugin:", 0) == 0) {
      const auto bar = command.find('|');
      const auto service = bar == std::string::npos
                               ? services_.end()
                               : services_.find(command.substr(7, bar - 7));
      std::optional<CommandResult> result;
      if (service != services_.end()) result = service->second->call(command.substr(bar + 1), args);
      if (!result) result = call_window_service(command, args);
      pending->answer(result.value_or(CommandResult::failure(not_found)));
      return;
    }

    Reply answer = [pending](CommandResult result) {
      post_task([pending, result = std::move(result)] { pending->answer(result); });
    };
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
      const std::string label = args.value("label", std::string("main"));
      for (const auto& window : windows_) {
        if (window.label != label) continue;
        GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window.widget));
        gint x = 0;
        gint y = 0;
        gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
        gtk_window_begin_move_drag(GTK_WINDOW(window.widget), 1, x, y, GDK_CURRENT_TIME);
        return CommandResult::success();
      }
      return CommandResult::failure("window not found: " + label);
    }
    return std::nullopt;
  }

  // ---- GTK and WebKit callbacks ----

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer self) {
    static_cast<GtkDesktopApp*>(self)->handle_message(message, reply);
    return TRUE;
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* app = static_cast<GtkDesktopApp*>(self);
    const char* path = webkit_uri_scheme_request_get_path(request);
    const bundle::Asset& asset = bundle::resolve(path != nullptr ? path : "/");
    auto cached = app->inflated_.find(&asset);
    if (cached == app->inflated_.end()) {
      cached = app->inflated_.emplace(&asset, bundle::inflate(asset)).first;
    }
    const std::string& bytes = cached->second;  // lives as long as the app

    GInputStream* stream =
        g_memory_input_stream_new_from_data(bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes.size()));
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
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
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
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
    if (event != WEBKIT_LOAD_FINISHED || app->first_paint_reported_ ||
        !spdlog::should_log(spdlog::level::info)) {
      return;
    }
    app->first_paint_reported_ = true;
    // Two animation frames after the load: the page has been painted at least once.
    constexpr const char* kAfterPaint =
        "return await new Promise((done) => requestAnimationFrame(() => "
        "requestAnimationFrame(() => done(true))));";
    webkit_web_view_call_async_javascript_function(
        view, kAfterPaint, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject*, GAsyncResult*, gpointer) { spdlog::info("[shell] first paint"); }, nullptr);
  }

  static void on_realize_functions(GtkWidget* widget, gpointer removed) {
    // GDK_FUNC_ALL plus other bits means "all but these".
    gdk_window_set_functions(gtk_widget_get_window(widget),
                             static_cast<GdkWMFunction>(GDK_FUNC_ALL | GPOINTER_TO_INT(removed)));
  }

  static void on_window_destroyed(GtkWidget* widget, gpointer self) {
    auto* app = static_cast<GtkDesktopApp*>(self);
    std::erase_if(app->windows_, [widget](const Window& w) { return w.widget == widget; });
    // Closing the last window quits the application.
    if (app->windows_.empty() && gtk_main_level() > 0) gtk_main_quit();
  }

  static gboolean on_stop_signal(gpointer self) {
    static_cast<GtkDesktopApp*>(self)->request_exit();
    return G_SOURCE_CONTINUE;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self) {
    auto* app = static_cast<GtkDesktopApp*>(self);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, app->config_.product_name.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                       return static_cast<GtkDesktopApp*>(data)->main_view();
                     }),
                     app);
  }

  const AppConfig config_;
  const DesktopOptions options_;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_manager_ = nullptr;  // the bridge: our own windows only
  std::vector<Window> windows_;
  std::map<std::string, std::unique_ptr<Service>, std::less<>> services_;
  std::unordered_map<const bundle::Asset*, std::string> inflated_;
  CommandHandler commands_;
  SetupHook setup_hook_;
  bool first_paint_reported_ = false;
  std::atomic<bool> restart_requested_{false};
};

}  // namespace
}  // namespace gtk

DesktopAppOrError create_desktop_app(AppConfig config, DesktopOptions options) {
  // Names the application-data folders GTK and WebKit use (local storage, caches).
  g_set_prgname(config.bundle_id.c_str());
  g_set_application_name(config.product_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    return {nullptr, "cannot open a display (is DISPLAY set?)"};
  }
  return {std::make_unique<gtk::GtkDesktopApp>(std::move(config), options), {}};
}

}  // namespace quillbay::platform

/*
 * Builds and runs the desktop shell. It reads the one recognised flag, creates the worker pool,
 * the shared interview flag and the audio source, then creates the desktop app. Services are
 * registered in order, and the setup hook wires audio forwarding and window visibility. The
 * command dispatcher is then installed and the app runs until exit, recording start and exit
 * analytics. After run returns, the pool is stopped and joined before the exit code is chosen.
 */
#include "shell/app.h"

#include <boost/asio/thread_pool.hpp>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "audio/audio_forwarder.h"
#include "audio/pulse/pulse_capture_service.h"
#include "platform/analytics.h"
#include "platform/app_paths.h"
#include "platform/desktop.h"
#include "platform/kv_store.h"
#include "shell/app_config.h"
#include "shell/app_state.h"
#include "shell/commands.h"
#include "shell/platform_visibility.h"

namespace quillbay::shell {

namespace {

// The command-line matcher: registered with an empty configuration (the shell declares
// no arguments), so a match never yields anything.
class CommandLineMatcher : public platform::Service {
 public:
  std::string_view name() const override { return "cli"; }
  std::optional<platform::CommandResult> call(std::string_view operation,
                                              const nlohmann::ordered_json&) override {
    // Only "cli_matches" is answered, always with an empty args object and a null subcommand; any
    // other operation is reported as unknown.
    if (operation != "cli_matches") return std::nullopt;
    return platform::CommandResult::success(
        nlohmann::ordered_json{{"args", nlohmann::ordered_json::object()}, {"subcommand", nullptr}});
  }
};

// An unset variable becomes an empty view, so callers treat unset and empty alike.
std::string_view env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view{} : std::string_view{value};
}

constexpr int kWorkerThreads = 4;

}  // namespace

int run(int argc, char** argv) {
  const BuildSettings& settings = build_settings();
  platform::DesktopOptions options;
  for (int i = 1; i < argc; ++i) {
    // Only the exact "--automation" argument is recognised; every other argument is ignored.
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
  }

  // Declared first so it is destroyed last, after the state and the app that hold its executor.
  boost::asio::thread_pool workers(kWorkerThreads);

  // Shared state: the interview-mode flag and the one system-audio source.
  auto interview_mode = std::make_shared<std::atomic<bool>>(false);
  auto audio_source =
      std::make_shared<audio::NativeAudioSource>(audio::pulse::make_pulse_capture_service());
  ManagedAppState state(AppState{interview_mode, audio_source}, workers.get_executor());

  auto [app, build_error] = platform::create_desktop_app(app_config(), options);
  // Creation failure exits with code 1 before any service is registered.
  if (!app) {
    std::fprintf(stderr, "error while running the application: %s\n", build_error.c_str());
    return 1;
  }

  // Services, in registration order.
  const auto data_dir = platform::app_data_dir(settings.bundle_id);
  app->add_service(std::make_unique<CommandLineMatcher>());
  app->add_service(std::make_unique<platform::KeyValueStoreService>(data_dir));
  app->add_service(platform::make_url_opener());
  // Development and tests may point the shell at another analytics key and receiver.
  std::string_view app_key = settings.analytics_app_key;
  // A non-empty environment key replaces the built-in one; empty or unset keeps it, while the URL
  // is passed on even when empty.
  if (!env_or_empty("QUILLBAY_ANALYTICS_APP_KEY").empty()) {
    app_key = env_or_empty("QUILLBAY_ANALYTICS_APP_KEY");
  }
  platform::AnalyticsClient analytics(
      platform::make_analytics_sink(app_key, data_dir, env_or_empty("QUILLBAY_ANALYTICS_URL")),
      std::string(settings.version), {});
  app->add_service(std::make_unique<platform::AnalyticsService>(analytics));

  // The hook captures the shared flag and source by value, keeping its own references to them.
  // Each audio event reaches the page through desktop.emit, and the hook's result is whatever
  // error the visibility setup reports.
  app->set_setup_hook(
      [audio_source, interview_mode, runtime = workers.get_executor()](
          platform::Desktop& desktop) -> std::optional<std::string> {
        audio::spawn_audio_forwarder(
            [&desktop](std::string_view event, const nlohmann::ordered_json& payload) {
              desktop.emit(event, payload);
            },
            audio_source->subscribe(), "native-audio", runtime);
        return configure_platform_visibility(desktop, interview_mode);
      });

  app->set_command_handler(CommandDispatcher(CommandContext{*app, state, workers.get_executor()}));

  const auto setup_error = app->run([&analytics](platform::RunEvent event) {
    // kReady records the start; every other run event is treated as the exit and flushes analytics
    // before the process ends.
    if (event == platform::RunEvent::kReady) {
      analytics.track_event("app_started");
    } else {
      analytics.track_event("app_exited");
      analytics.flush();
    }
  });

  // stop ends the pool without starting queued work, and join waits for running tasks, so no
  // worker touches the state once this returns.
  workers.stop();
  workers.join();
  // A setup error is printed only after the pool has been joined, and turns into exit code 1.
  if (setup_error) {
    std::fprintf(stderr, "Failed to setup app: %s\n", setup_error->c_str());
    return 1;
  }
  return 0;
}

}  // namespace quillbay::shell

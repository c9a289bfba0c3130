#pragma once

// A Desktop for unit tests of the shell's decisions: windows are labels, requests are
// recorded in the order they are handed over, and any request can be made to fail.

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/desktop.h"

namespace quillbay::shell::testing {

// One request as the fake saw it, in a form tests compare: "main: size 800x500".
std::string describe(const std::string& label, const platform::WindowRequest& request);

class FakeDesktop : public platform::Desktop {
 public:
  // Every member is guarded by mutex_; requests arrive from worker threads.

  void emit(std::string_view, const nlohmann::ordered_json&) override {}
  void post_to_main(std::function<void()> task) override { task(); }

  std::shared_ptr<platform::Window> window(std::string_view label) override;
  platform::WindowOrError create_external_window(platform::ExternalWindowConfig config) override;
  void on_window_event(std::string_view label, platform::WindowEventHandler handler) override;
  std::optional<std::string> set_activation_policy(platform::ActivationPolicy policy) override;
  bool has_default_window_icon() const override { return has_icon; }
  std::optional<std::string> add_tray_icon(platform::TrayConfig config,
                                           platform::TrayEventHandler handler) override;
  void request_exit() override {}
  std::string restart() override {
    ++restarts;
    return "restarting is not possible in a test";
  }

  // What happened so far, one line per step: requests ("main: show"), and the main-thread
  // steps ("policy accessory", "tray interview-tray \"Quillbay AI\"", "events main").
  std::vector<std::string> log() const;

  // Removes the window `label`, as if the user had closed it.
  void close(const std::string& label);

  // Makes the request whose description starts with `prefix` fail with `error`.
  void fail(std::string prefix, std::string error);

  // Delivers an event to the tray icon or to a window's handler, as the platform would.
  void tray_event(const platform::TrayEvent& event);
  void window_event(const std::string& label, platform::WindowEvent event);

  bool has_icon = true;
  std::atomic<int> restarts{0};

 private:
  class FakeWindow;
  std::optional<std::string> record(const std::string& label, const platform::WindowRequest& request);
  void note(std::string line);

  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> windows_{"main"};
  std::vector<std::string> log_;
  std::map<std::string, std::string> failures_;  // description prefix → error
  platform::TrayEventHandler tray_;
  std::map<std::string, platform::WindowEventHandler> window_handlers_;
};

}  // namespace quillbay::shell::testing

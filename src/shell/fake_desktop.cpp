/*
 * Implements the test desktop. Windows exist only as labels in a set. A window handle is a
 * FakeWindow that hands each request to record, which describes it, appends the line to the log
 * and returns the error of the first failure prefix the line starts with. Main-thread steps such
 * as window creation, activation policy, tray icon and event registration are logged as lines of
 * their own. Stored handlers are copied out under the lock and called after it is released, so a
 * handler that makes requests can take the lock again.
 */
#include "shell/fake_desktop.h"

#include <variant>

namespace quillbay::shell::testing {

using namespace platform;

// For example, SetInnerSize{800, 500} on "main" gives "main: size 800x500". Any alternative not
// matched above is described as "focus".
std::string describe(const std::string& label, const WindowRequest& request) {
  return label + ": " + std::visit([](const auto& r) -> std::string {
           using T = std::decay_t<decltype(r)>;
           if constexpr (std::is_same_v<T, SetInnerSize>) {
             return "size " + std::to_string(r.width) + "x" + std::to_string(r.height);
           } else if constexpr (std::is_same_v<T, SetAlwaysOnTop>) {
             return r.on ? "on top" : "not on top";
           } else if constexpr (std::is_same_v<T, SetDecorations>) {
             return r.on ? "decorations" : "no decorations";
           } else if constexpr (std::is_same_v<T, CenterWindow>) {
             return "center";
           } else if constexpr (std::is_same_v<T, ShowWindow>) {
             return "show";
           } else {
             return "focus";
           }
         }, request);
}

class FakeDesktop::FakeWindow : public Window {
 public:
  FakeWindow(FakeDesktop& desktop, std::string label) : desktop_(desktop), label_(std::move(label)) {}
  // The handle keeps a reference to the desktop, so it must not outlive it.
  std::optional<std::string> request(WindowRequest request) override {
    return desktop_.record(label_, request);
  }

 private:
  FakeDesktop& desktop_;
  const std::string label_;
};

// Returns nullptr for a label that was never created or has been closed. Each call makes a new
// handle.
std::shared_ptr<Window> FakeDesktop::window(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (!windows_.contains(label)) return nullptr;
  return std::make_shared<FakeWindow>(*this, std::string(label));
}

// Inserting the label under the lock makes a duplicate label fail with "label taken". note and
// window each take the lock themselves, so they run after this scope has released it.
WindowOrError FakeDesktop::create_external_window(ExternalWindowConfig config) {
  {
    std::lock_guard lock(mutex_);
    if (!windows_.insert(config.label).second) return {nullptr, "label taken"};
  }
  note("create " + config.label + " \"" + config.title + "\" " + std::to_string(config.width) + "x" +
       std::to_string(config.height) + " " + config.url);
  return {window(config.label), {}};
}

void FakeDesktop::on_window_event(std::string_view label, WindowEventHandler handler) {
  std::lock_guard lock(mutex_);
  window_handlers_[std::string(label)] = std::move(handler);
  log_.push_back("events " + std::string(label));
}

// The line is logged before the failure lookup, so a refused step still appears in the log. The
// lookup uses the exact key "policy", not a prefix.
std::optional<std::string> FakeDesktop::set_activation_policy(ActivationPolicy policy) {
  const std::string line = policy == ActivationPolicy::kAccessory ? "policy accessory" : "policy regular";
  std::lock_guard lock(mutex_);
  log_.push_back(line);
  if (auto failure = failures_.find("policy"); failure != failures_.end()) return failure->second;
  return std::nullopt;
}

// A refused tray icon keeps no handler, so later tray events reach nothing.
std::optional<std::string> FakeDesktop::add_tray_icon(TrayConfig config, TrayEventHandler handler) {
  std::lock_guard lock(mutex_);
  log_.push_back("tray " + config.id + " \"" + config.tooltip + "\"");
  if (auto failure = failures_.find("tray"); failure != failures_.end()) return failure->second;
  tray_ = std::move(handler);
  return std::nullopt;
}

std::vector<std::string> FakeDesktop::log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

void FakeDesktop::close(const std::string& label) {
  std::lock_guard lock(mutex_);
  windows_.erase(label);
}

void FakeDesktop::fail(std::string prefix, std::string error) {
  std::lock_guard lock(mutex_);
  failures_[std::move(prefix)] = std::move(error);
}

// The handler is copied under the lock and called after release, because show_and_focus makes
// requests that lock mutex_ again.
void FakeDesktop::tray_event(const TrayEvent& event) {
  TrayEventHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = tray_;
  }
  if (handler) handler(event);
}

void FakeDesktop::window_event(const std::string& label, WindowEvent event) {
  WindowEventHandler handler;
  {
    std::lock_guard lock(mutex_);
    if (auto found = window_handlers_.find(label); found != window_handlers_.end()) handler = found->second;
  }
  if (handler) handler(event);
}

// failures_ is ordered by key, so when several prefixes match, the alphabetically first one
// decides the error.
std::optional<std::string> FakeDesktop::record(const std::string& label, const WindowRequest& request) {
  const std::string line = describe(label, request);
  std::lock_guard lock(mutex_);
  log_.push_back(line);
  for (const auto& [prefix, error] : failures_) {
    if (line.starts_with(prefix)) return error;
  }
  return std::nullopt;
}

void FakeDesktop::note(std::string line) {
  std::lock_guard lock(mutex_);
  log_.push_back(std::move(line));
}

}  // namespace quillbay::shell::testing

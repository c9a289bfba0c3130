// The URL opener: a click watcher in every page sends new-window links to the system's
// default browser instead of the web view.
#include <gio/gio.h>
#include <spdlog/spdlog.h>

#include <array>

#include "platform/desktop.h"

namespace quillbay::platform {

namespace {

// Runs after the page's own handlers (bubble phase on window), so a click the page has
// already handled (defaultPrevented) is left alone.
constexpr const char* kClickWatcher = R"JS((() => {
  const schemes = ["http:", "https:", "mailto:", "tel:"];
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find((node) => node instanceof HTMLAnchorElement);
    if (!link || !link.href) return;
    if (link.target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try { url = new URL(link.href, window.location.href); } catch { return; }
    if (!schemes.includes(url.protocol)) return;
    event.preventDefault();
    window.__QUILLBAY__.invoke("plugin:opener|open_url", { url: url.href })
      .catch((error) => console.error("[Opener] Failed to open " + url.href + ":", error));
  });
})();)JS";

// A prefix test: rfind from position 0 can only match at the start, so "tel:123" passes while
// "xtel:123" and "TEL:123" do not.
bool has_allowed_scheme(const std::string& url) {
  static constexpr std::array kSchemes = {"http:", "https:", "mailto:", "tel:"};
  for (const char* scheme : kSchemes) {
    if (url.rfind(scheme, 0) == 0) return true;
  }
  return false;
}

class UrlOpener : public Service {
 public:
  std::string_view name() const override { return "opener"; }

  std::string page_script() const override { return kClickWatcher; }

  // Handles only open_url and gives nullopt for any other operation. The url is checked again here
  // against the same four schemes as the page script, since the arguments arrive from the page and
  // the script's check cannot be relied on.
  std::optional<CommandResult> call(std::string_view operation,
                                    const nlohmann::ordered_json& args) override {
    if (operation != "open_url") return std::nullopt;
    const auto url = args.find("url");
    if (url == args.end() || !url->is_string()) {
      return CommandResult::failure("missing required argument `url`");
    }
    const std::string address = url->get<std::string>();
    if (!has_allowed_scheme(address)) {
      return CommandResult::failure("not an http, https, mailto or tel address: " + address);
    }
    // The error's message is copied into a std::string before g_clear_error frees the error, then
    // both logged and returned to the caller.
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) {
      std::string message = error != nullptr ? error->message : "unknown error";
      g_clear_error(&error);
      spdlog::warn("[opener] cannot open {}: {}", address, message);
      return CommandResult::failure(message);
    }
    return CommandResult::success();
  }
};

}  // namespace

// Each call creates a separate opener with no state of its own.
std::unique_ptr<Service> make_url_opener() { return std::make_unique<UrlOpener>(); }

}  // namespace quillbay::platform

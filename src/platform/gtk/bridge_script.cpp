/*
 * Builds the JavaScript that gives a page the shell bridge, and the snippets that deliver events
 * to it. bridge_script fills a fixed template with the channel name and with JSON-quoted platform
 * and version strings. The injected code forwards invoke calls over the WebKit script-message
 * channel and keeps listeners per event. emit_script later reaches those listeners through
 * window.__QUILLBAY_EMIT__.
 */
#include "platform/gtk/bridge_script.h"

#include <nlohmann/json.hpp>

namespace quillbay::platform::gtk {

namespace {

// Messages go out as the JSON text {cmd, args}; the native side answers every message
// with the JSON text {ok: true, value} or {ok: false, error}, and invoke resolves or
// rejects (with the message string) accordingly.
constexpr const char* kBridgeTemplate = R"JS((() => {
  if (window.__QUILLBAY__) return;
  const channel = window.webkit.messageHandlers.@CHANNEL@;
  const listeners = new Map();
  let nextListener = 1;
  const bridge = {
    platform: @PLATFORM@,
    version: @VERSION@,
    invoke(cmd, args) {
      let message;
      try {
        message = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
      } catch (error) {
        return Promise.reject(String(error));
      }
      return channel.postMessage(message).then((text) => {
        const answer = JSON.parse(text);
        if (answer.ok) return answer.value;
        throw answer.error;
      }, (error) => { throw String(error && error.message ? error.message : error); });
    },
    listen(event, handler) {
      const id = nextListener++;
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(id, handler);
      return id;
    },
    unlisten(event, id) {
      const forEvent = listeners.get(event);
      if (forEvent) forEvent.delete(id);
    },
  };
  Object.defineProperty(window, "__QUILLBAY__", { value: Object.freeze(bridge) });
  Object.defineProperty(window, "__QUILLBAY_EMIT__", {
    value: (event, payload) => {
      const forEvent = listeners.get(event);
      if (!forEvent) return;
      for (const handler of [...forEvent.values()]) {
        try { handler({ event, payload }); } catch (error) { console.error(error); }
      }
    },
  });
})();)JS";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes past the inserted text, so a replacement that itself contains the
  // placeholder is not scanned again and the loop cannot run forever.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string bridge_script(std::string_view platform, std::string_view version) {
  std::string script = kBridgeTemplate;
  replace_all(script, "@CHANNEL@", kBridgeChannel);
  // Dumping through JSON yields a quoted, escaped string literal, so linux lands in the script as
  // "linux" with its quotes.
  replace_all(script, "@PLATFORM@", nlohmann::ordered_json(platform).dump());
  replace_all(script, "@VERSION@", nlohmann::ordered_json(version).dump());
  return script;
}

std::string emit_script(std::string_view event, std::string_view payload_json) {
  // The guard makes the snippet a no-op in a page without the bridge; payload_json is pasted in as
  // a raw expression and must already be valid JSON.
  return "window.__QUILLBAY_EMIT__ && window.__QUILLBAY_EMIT__(" + nlohmann::ordered_json(event).dump() +
         ", " + std::string(payload_json) + ");";
}

}  // namespace quillbay::platform::gtk

#pragma once

#include <string>
#include <string_view>

namespace quillbay::platform::gtk {

// The name of the script-message channel the bridge posts on.
inline constexpr const char* kBridgeChannel = "quillbay";

// The script injected at document start into the main window's page: defines
// window.__QUILLBAY__ (the marker that the page runs inside the shell, plus invoke /
// listen / unlisten) on top of the WebKit script-message channel.
std::string bridge_script(std::string_view platform, std::string_view version);

// Script that delivers one event to the page's listeners.
std::string emit_script(std::string_view event, std::string_view payload_json);

}  // namespace quillbay::platform::gtk

#pragma once

#include <string_view>

#include "platform/desktop.h"

namespace quillbay::shell {

// Build settings, fixed when the executable is built.
struct BuildSettings {
  std::string_view product_name;
  std::string_view version;
  std::string_view bundle_id;
  std::string_view analytics_app_key;
  std::string_view backend_url;
  std::string_view content_security_policy;
};

const BuildSettings& build_settings();

// The embedded application configuration: identity, content-security policy and the
// declared windows (the main window).
platform::AppConfig app_config();

}  // namespace quillbay::shell

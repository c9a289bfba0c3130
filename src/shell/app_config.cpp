/*
 * Supplies the shell's fixed build settings and the application configuration made from them: one
 * main window at a fixed size, plus identity and content-security policy copied into owned
 * strings.
 */
#include "shell/app_config.h"

#include "shell/build_settings.h"  // generated from the CMake cache

namespace quillbay::shell {

const BuildSettings& build_settings() {
  // A function-local static, built once on the first call; its views refer to constants from the
  // generated header.
  static const BuildSettings settings{
      kProductName, kVersion, kBundleId, kAnalyticsAppKey, kBackendUrl, kContentSecurityPolicy,
  };
  return settings;
}

platform::AppConfig app_config() {
  platform::WindowConfig main;
  main.label = "main";
  main.title = "Quillbay - AI Copilot";
  main.url = "index.html";
  main.width = 1200;
  main.height = 750;
  // The minimum equals the initial size and resizing is off, so the window stays 1200 by 750
  // unless maximized.
  main.min_width = 1200;
  main.min_height = 750;
  main.resizable = false;
  main.minimizable = false;
  main.maximizable = true;
  main.closable = true;
  main.decorations = true;
  main.always_on_top = false;
  main.visible_on_all_workspaces = false;
  main.visible = true;
  main.focus = true;
  main.center = true;
  main.fullscreen = false;
  main.maximized = false;
  main.transparent = false;

  const BuildSettings& settings = build_settings();
  // Each view is copied into a std::string so the returned configuration owns its text.
  return platform::AppConfig{
      .product_name = std::string(settings.product_name),
      .version = std::string(settings.version),
      .bundle_id = std::string(settings.bundle_id),
      .content_security_policy = std::string(settings.content_security_policy),
      .windows = {main},
  };
}

}  // namespace quillbay::shell

/*
 * Picks a per-bundle data directory: an absolute XDG_DATA_HOME, else HOME/.local/share, else the
 * system temporary directory, with the bundle identifier appended; nothing is created.
 */
#include "platform/app_paths.h"

#include <cstdlib>

namespace quillbay::platform {

std::filesystem::path app_data_dir(std::string_view bundle_id) {
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    base = std::filesystem::temp_directory_path();
  }
  return base / std::string(bundle_id);
}

}  // namespace quillbay::platform

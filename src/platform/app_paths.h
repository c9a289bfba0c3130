#pragma once

#include <filesystem>
#include <string_view>

namespace quillbay::platform {

// The application-data directory of a bundle identifier: $XDG_DATA_HOME/<id>, or
// ~/.local/share/<id> when XDG_DATA_HOME is unset. Not created here.
std::filesystem::path app_data_dir(std::string_view bundle_id);

}  // namespace quillbay::platform

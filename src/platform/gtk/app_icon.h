#pragma once

#include <cstddef>
#include <span>

namespace quillbay::platform::gtk {

// One encoded (PNG) image of the application's default window icon.
struct IconImage {
  const unsigned char* data;
  std::size_t size;
};

// The images of the default window icon embedded in the executable, smallest first.
std::span<const IconImage> default_window_icon();

}  // namespace quillbay::platform::gtk

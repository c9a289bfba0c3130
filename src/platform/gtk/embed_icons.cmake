# Writes OUTPUT, a C++ source defining the application's default window icon: the PNG
# files given in ICONS (a ;-separated list), smallest first.
set(body "")
set(entries "")
set(index 0)
foreach(icon IN LISTS ICONS)
  file(READ ${icon} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "const unsigned char kIcon${index}[] = {${bytes}};\n")
  string(APPEND entries "    {kIcon${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT} "// Generated from the application icons; do not edit.
#include \"platform/gtk/app_icon.h\"

namespace quillbay::platform::gtk {
namespace {
${body}}  // namespace

std::span<const IconImage> default_window_icon() {
  static const IconImage kImages[] = {
${entries}  };
  return kImages;
}

}  // namespace quillbay::platform::gtk
")

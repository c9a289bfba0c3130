/*
 * Probes the capture service for system-audio access. Access counts as granted only when the
 * content query succeeds and lists at least one source, and either outcome is logged, with the
 * reason on failure.
 */
#include "audio/permission.h"

#include <spdlog/spdlog.h>

namespace quillbay::audio {

bool has_permission(CaptureService& service) {
  const auto content = service.query_content();
  std::string error;
  if (!content.ok()) {
    error = content.error();
  } else if (content.value().sources.empty()) {
    error = "no default sink with a monitor source";
  }
  if (error.empty()) {
    spdlog::info("[Permission] SCShareableContent::get() probe \u2192 OK (permission granted)");
    return true;
  }
  spdlog::info("[Permission] SCShareableContent::get() probe \u2192 Err ({}) \u2014 permission denied",
               error);
  return false;
}

}  // namespace quillbay::audio

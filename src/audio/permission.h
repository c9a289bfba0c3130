#pragma once

#include "audio/capture_service.h"

namespace quillbay::audio {

// Whether system audio can be captured: the audio server answers and offers something to
// record. Logs the outcome; the query's result is released at once.
bool has_permission(CaptureService& service);

}  // namespace quillbay::audio

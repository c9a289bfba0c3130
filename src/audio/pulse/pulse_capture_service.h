#pragma once

#include <memory>

#include "audio/capture_service.h"

namespace quillbay::audio::pulse {

// System-audio capture from a PulseAudio server (or PipeWire's PulseAudio server): records
// the monitor source of the default sink, that is everything the machine plays on its
// default output. The server is found as every PulseAudio client finds it (PULSE_SERVER,
// else the socket in XDG_RUNTIME_DIR); none is ever started on demand.
std::unique_ptr<CaptureService> make_pulse_capture_service();

}  // namespace quillbay::audio::pulse

#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/result.h"

// Turns a whole compressed audio file (the WebM/Opus segments of practice mode; any
// container and codec FFmpeg knows, WAV included) into 16 kHz mono 16-bit samples.
namespace quillbay::server::speech {

// Decodes the first audio stream of `file`, mixed down to mono and resampled to 16 kHz.
// Fails on data that is not a readable audio file; a file with no audio frames decodes
// to no samples.
Result<std::vector<std::int16_t>> decode_audio_file(std::span<const std::uint8_t> file);

}  // namespace quillbay::server::speech

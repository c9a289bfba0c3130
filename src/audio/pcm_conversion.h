#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quillbay::audio {

// Sample rate and channel count asked of the capture service, so no resampling happens here.
inline constexpr int kSampleRate = 16000;
inline constexpr int kChannels = 1;

// One audio chunk: signed 16-bit little-endian mono PCM at kSampleRate, one per buffer the
// capture service delivered (no re-chunking), so its length is always even.
using AudioChunk = std::vector<std::uint8_t>;

// One buffer as the capture service delivers it: interleaved 32-bit float samples.
struct CaptureBuffer {
  const void* data = nullptr;  // need not be aligned
  std::size_t byte_size = 0;
  std::uint32_t channels = 0;  // 0 is read as 1
};

// Turns the first buffer of a delivered list into a chunk: whole frames mixed to mono by
// the arithmetic mean, each value clamped to [-1, 1], scaled by 32767 and truncated toward
// zero (NaN becomes 0). Nothing for an empty list or a first buffer with no data or fewer
// than 4 bytes; an empty chunk when there are channels but not one whole frame.
std::optional<AudioChunk> convert_to_pcm16(std::span<const CaptureBuffer> buffers);

}  // namespace quillbay::audio

#include "audio/pcm_conversion.h"

#include <algorithm>
#include <cstring>

namespace quillbay::audio {

namespace {

float sample_at(const unsigned char* data, std::size_t index) {
  float value;
  std::memcpy(&value, data + index * sizeof(float), sizeof(float));
  return value;
}

std::int16_t to_pcm16(float value) {
  // Written without branches so the mono loop vectorises; NaN fails both comparisons of
  // the clamp and is caught by the self-comparison.
  const float clamped = std::min(std::max(value, -1.0f), 1.0f);
  const float finite = clamped == clamped ? clamped : 0.0f;
  return static_cast<std::int16_t>(finite * 32767.0f);
}

void put_le16(unsigned char* out, std::size_t index, std::int16_t sample) {
  const auto bits = static_cast<std::uint16_t>(sample);
  out[2 * index] = static_cast<unsigned char>(bits & 0xff);
  out[2 * index + 1] = static_cast<unsigned char>(bits >> 8);
}

}  // namespace

std::optional<AudioChunk> convert_to_pcm16(std::span<const CaptureBuffer> buffers) {
  if (buffers.empty()) return std::nullopt;
  const CaptureBuffer& buffer = buffers.front();
  if (buffer.data == nullptr || buffer.byte_size < sizeof(float)) return std::nullopt;

  const auto* in = static_cast<const unsigned char*>(buffer.data);
  const std::size_t samples = buffer.byte_size / sizeof(float);
  const std::size_t channels = buffer.channels == 0 ? 1 : buffer.channels;
  const std::size_t frames = samples / channels;

  AudioChunk chunk(frames * 2);
  unsigned char* out = chunk.data();
  if (channels == 1) {
    for (std::size_t i = 0; i < frames; ++i) put_le16(out, i, to_pcm16(sample_at(in, i)));
    return chunk;
  }
  const auto divisor = static_cast<float>(channels);
  for (std::size_t frame = 0; frame < frames; ++frame) {
    float sum = 0.0f;
    for (std::size_t c = 0; c < channels; ++c) sum += sample_at(in, frame * channels + c);
    put_le16(out, frame, to_pcm16(sum / divisor));
  }
  return chunk;
}

}  // namespace quillbay::audio

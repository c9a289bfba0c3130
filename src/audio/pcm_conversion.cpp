#include "audio/pcm_conversion.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quillbay::audio {

namespace {

float sample_at(const unsigned char* data, std::size_t index) {
  float value;
  std::memcpy(&value, data + index * sizeof(float), sizeof(float));
  return value;
}

// Clamp, scale, truncate toward zero; NaN fails every comparison and becomes 0.
std::int16_t to_pcm16(float value) {
  if (!(value == value)) return 0;
  value = value > 1.0f ? 1.0f : value;
  value = value < -1.0f ? -1.0f : value;
  return static_cast<std::int16_t>(value * 32767.0f);
}

void put_le16(unsigned char* out, std::size_t index, std::int16_t sample) {
  const auto bits = static_cast<std::uint16_t>(sample);
  out[2 * index] = static_cast<unsigned char>(bits & 0xff);
  out[2 * index + 1] = static_cast<unsigned char>(bits >> 8);
}

// The mono loop, several samples at a time, with the same arithmetic as to_pcm16: NaN
// lanes become 0, clamp, scale, truncate toward zero; the values then lie in
// [-32767, 32767], so the saturating pack to 16 bits only narrows. Each returns how many
// samples it converted; the caller converts the rest. Mono is what the capture service
// delivers, so every captured buffer runs through here. x86 is little-endian, like the chunk.
#if defined(__x86_64__)
__attribute__((target("avx2"))) __m256i convert8_avx2(const unsigned char* at) {
  __m256 v = _mm256_loadu_ps(reinterpret_cast<const float*>(at));
  v = _mm256_and_ps(v, _mm256_cmp_ps(v, v, _CMP_ORD_Q));
  v = _mm256_min_ps(_mm256_max_ps(v, _mm256_set1_ps(-1.0f)), _mm256_set1_ps(1.0f));
  return _mm256_cvttps_epi32(_mm256_mul_ps(v, _mm256_set1_ps(32767.0f)));
}

__attribute__((target("avx2"))) std::size_t convert_mono_avx2(const unsigned char* in,
                                                               unsigned char* out,
                                                               std::size_t samples) {
  std::size_t i = 0;
  for (; i + 16 <= samples; i += 16) {
    // The pack works per 128-bit half; the permute puts the four 64-bit groups in order.
    const __m256i packed = _mm256_packs_epi32(convert8_avx2(in + 4 * i),
                                                convert8_avx2(in + 4 * i + 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i),
                        _mm256_permute4x64_epi64(packed, 0xd8));
  }
  return i;
}

std::size_t convert_mono_sse2(const unsigned char* in, unsigned char* out, std::size_t samples) {
  const __m128 low = _mm_set1_ps(-1.0f);
  const __m128 high = _mm_set1_ps(1.0f);
  const __m128 scale = _mm_set1_ps(32767.0f);
  auto convert4 = [&](const unsigned char* at) {
    __m128 v = _mm_loadu_ps(reinterpret_cast<const float*>(at));
    v = _mm_and_ps(v, _mm_cmpord_ps(v, v));
    v = _mm_min_ps(_mm_max_ps(v, low), high);
    return _mm_cvttps_epi32(_mm_mul_ps(v, scale));
  };
  std::size_t i = 0;
  for (; i + 8 <= samples; i += 8) {
    const __m128i packed = _mm_packs_epi32(convert4(in + 4 * i), convert4(in + 4 * i + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), packed);
  }
  return i;
}
#endif

std::size_t convert_mono_blocks(const unsigned char* in, unsigned char* out, std::size_t samples) {
#if defined(__x86_64__)
  static const bool has_avx2 = __builtin_cpu_supports("avx2");
  const std::size_t done = has_avx2 ? convert_mono_avx2(in, out, samples) : 0;
  return done + convert_mono_sse2(in + 4 * done, out + 2 * done, samples - done);
#else
  static_cast<void>(in);
  static_cast<void>(out);
  static_cast<void>(samples);
  return 0;
#endif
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
    for (std::size_t i = convert_mono_blocks(in, out, frames); i < frames; ++i) {
      put_le16(out, i, to_pcm16(sample_at(in, i)));
    }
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

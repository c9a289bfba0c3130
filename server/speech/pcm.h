#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Raw audio as the server handles it everywhere: signed 16-bit mono samples at 16 kHz.
namespace quillbay::server::speech {

inline constexpr int kSampleRate = 16000;

// Decodes one chunk of 16-bit little-endian PCM. An odd-length chunk cannot be whole
// samples (a sender bug or a torn frame) and yields nullopt; an empty chunk yields no
// samples.
std::optional<std::vector<std::int16_t>> decode_pcm16le(std::span<const std::uint8_t> bytes);

// A RIFF/WAVE file holding `samples` as 16-bit mono PCM at `sample_rate`.
std::string encode_wav(std::span<const std::int16_t> samples, int sample_rate = kSampleRate);

}  // namespace quillbay::server::speech

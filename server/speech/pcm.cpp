/*
 * Converts between 16-bit little-endian PCM bytes and sample vectors, and wraps samples in a
 * 44-byte mono RIFF/WAVE header; put_le writes every field low byte first.
 */
#include "speech/pcm.h"

namespace quillbay::server::speech {
namespace {

void put_le(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFFu));
}

}  // namespace

std::optional<std::vector<std::int16_t>> decode_pcm16le(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto low = static_cast<std::uint16_t>(bytes[2 * i]);
    const auto high = static_cast<std::uint16_t>(bytes[2 * i + 1]);
    // The bytes are joined as uint16_t, so bit 15 gives the sign: 0xfe, 0xff become 0xfffe, which
    // reads back as -2.
    samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
  }
  return samples;
}

std::string encode_wav(std::span<const std::int16_t> samples, int sample_rate) {
  const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::string out;
  out.reserve(44 + data_bytes);
  out += "RIFF";
  // The RIFF size counts everything after this field: the 36 remaining header bytes plus the data,
  // e.g. 42 for three samples.
  put_le(out, 36 + data_bytes, 4);
  out += "WAVEfmt ";
  put_le(out, 16, 4);  // size of the fmt chunk
  put_le(out, 1, 2);   // PCM
  put_le(out, 1, 2);   // mono
  put_le(out, static_cast<std::uint32_t>(sample_rate), 4);
  put_le(out, static_cast<std::uint32_t>(sample_rate) * 2, 4);  // byte rate
  put_le(out, 2, 2);                                             // block align
  put_le(out, 16, 2);                                            // bits per sample
  out += "data";
  put_le(out, data_bytes, 4);
  // The cast keeps the two's-complement bit pattern, so -1 is written as 0xff 0xff.
  for (const std::int16_t sample : samples) put_le(out, static_cast<std::uint16_t>(sample), 2);
  return out;
}

}  // namespace quillbay::server::speech

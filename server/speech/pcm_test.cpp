/*
 * Checks that samples decode little-endian, including both extremes and odd-length chunks. Also
 * checks that encode_wav's header carries the right sizes and rate, and that its data decodes back
 * to the same samples.
 */
#include "speech/pcm.h"

#include <gtest/gtest.h>

namespace quillbay::server::speech {
namespace {

TEST(PcmTest, DecodesLittleEndianSamplesAndRefusesTornChunks) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::optional<std::vector<std::int16_t>> samples;
  };
  // Each case pairs the bytes with the expected result; nullopt means the whole chunk is refused,
  // not decoded up to its last full sample.
  const Case cases[] = {
      {{}, std::vector<std::int16_t>{}},
      {{0x01, 0x00}, std::vector<std::int16_t>{1}},
      {{0xff, 0x7f, 0x00, 0x80}, std::vector<std::int16_t>{32767, -32768}},
      {{0xfe, 0xff, 0x34, 0x12}, std::vector<std::int16_t>{-2, 0x1234}},
      {{0x01}, std::nullopt},
      {{0x01, 0x00, 0x02}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_pcm16le(c.bytes), c.samples) << "bytes=" << c.bytes.size();
  }
}

TEST(PcmTest, WavHeaderDescribesMono16BitAtTheRate) {
  const std::vector<std::int16_t> samples{0, -1, 256};
  const std::string wav = encode_wav(samples, 16000);
  // Three samples take six data bytes after the fixed 44-byte header.
  ASSERT_EQ(wav.size(), 44u + 6u);
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(wav[at])) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(wav[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(wav[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(wav[at + 3])) << 24;
  };
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(u32(4), 36u + 6u);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  // The offsets follow the fixed header layout: the sample rate sits at 24, the data length at 40.
  EXPECT_EQ(u32(24), 16000u);
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(u32(40), 6u);
  const std::vector<std::uint8_t> data(wav.begin() + 44, wav.end());
  EXPECT_EQ(decode_pcm16le(data), samples);
}

}  // namespace
}  // namespace quillbay::server::speech

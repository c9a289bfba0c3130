/*
 * Checks convert_to_pcm16 against chunks worked out by hand. A table of single buffers gives exact
 * expected values, one long buffer puts each special value at many positions, and a set of lists
 * has a first buffer that is or is not usable. Expected samples are written as ints and turned
 * into little-endian bytes by little_endian, so any byte-order or rounding difference shows up as
 * a mismatch.
 */
#include "audio/pcm_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace quillbay::audio {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::vector<std::byte> bytes_of(const std::vector<float>& samples, std::size_t byte_size) {
  // Sized for the larger of the two so the copy fits when byte_size cuts the samples short; the
  // resize then trims to byte_size or pads with zero bytes.
  std::vector<std::byte> bytes(std::max(byte_size, samples.size() * sizeof(float)));
  if (!samples.empty()) std::memcpy(bytes.data(), samples.data(), samples.size() * sizeof(float));
  bytes.resize(byte_size);
  return bytes;
}

// The chunk the page must receive for these samples: two bytes each, low byte first.
AudioChunk little_endian(const std::vector<int>& samples) {
  AudioChunk chunk;
  for (int sample : samples) {
    // Goes through int16 first so negative values keep their two's-complement bits: -32767 becomes
    // 0x8001, sent as 0x01 then 0x80.
    const auto bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(sample));
    chunk.push_back(static_cast<std::uint8_t>(bits & 0xff));
    chunk.push_back(static_cast<std::uint8_t>(bits >> 8));
  }
  return chunk;
}

// Worked values: 0.5 × 32767 = 16383.5 truncates to 16383. For three channels, (0.3 + 0.6 + 0.9) /
// 3 = 0.6 gives 19660.2, so 19660. With two channels, 20 bytes are five samples and so two frames,
// 0 and 32767, and the 0.25 is dropped. With three channels, 8 bytes hold no whole frame.
TEST(PcmConversion, ConvertsTheFirstBufferToLittleEndianMonoPcm16) {
  const struct {
    const char* name;
    std::vector<float> samples;
    std::size_t byte_size;  // may cut the samples short
    std::uint32_t channels;
    std::optional<std::vector<int>> expected;  // nullopt: no chunk at all
  } cases[] = {
      {"mono 4096 bytes", std::vector<float>(1024, 0.5f), 4096, 1, std::vector<int>(1024, 16383)},
      {"two channels, trailing partial frame dropped", {0.5f, -0.5f, 1.0f, 1.0f, 0.25f}, 20, 2,
       std::vector<int>{0, 32767}},
      {"three channels mixed by the mean", {0.3f, 0.6f, 0.9f, -0.3f, -0.3f, -0.3f}, 24, 3,
       std::vector<int>{19660, -9830}},
      {"clamped, scaled by 32767, truncated toward zero",
       {2.0f, -3.5f, 1.0f, -1.0f, 0.99999f, -0.99999f, 0.00002f, kInf, -kInf}, 36, 1,
       std::vector<int>{32767, -32767, 32767, -32767, 32766, -32766, 0, 32767, -32767}},
      {"NaN becomes silence", {kNaN, -kNaN, 0.25f}, 12, 1, std::vector<int>{0, 0, 8191}},
      {"channel count 0 read as mono", {0.5f, -0.5f}, 8, 0, std::vector<int>{16383, -16383}},
      {"bytes beyond whole samples ignored", {0.5f, 0.5f}, 7, 1, std::vector<int>{16383}},
      {"fewer samples than channels: empty chunk", {0.5f, 0.5f}, 8, 3, std::vector<int>{}},
      {"3 bytes: nothing", {0.5f}, 3, 1, std::nullopt},
      {"0 bytes: nothing", {}, 0, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto bytes = bytes_of(c.samples, c.byte_size);
    // A zero-byte case passes null data, so it meets the null check as well as the size check.
    const CaptureBuffer buffer{c.byte_size == 0 ? nullptr : bytes.data(), c.byte_size, c.channels};
    const auto chunk = convert_to_pcm16(std::span(&buffer, 1));
    ASSERT_EQ(chunk.has_value(), c.expected.has_value()) << c.name;
    if (chunk) {
      EXPECT_EQ(*chunk, little_endian(*c.expected)) << c.name;
    }
  }
}

TEST(PcmConversion, ConvertsAlikeAtEveryPositionOfALongBuffer) {
  // Long buffers are converted several samples at a time; the special values must come
  // out the same wherever they sit.
  const std::vector<float> values = {2.0f, -3.5f, kNaN, 0.99999f, -0.99999f, 0.25f, kInf, -kInf, 0.00002f};
  const std::vector<int> converted = {32767, -32767, 0, 32766, -32766, 8191, 32767, -32767, 0};
  std::vector<float> samples;
  std::vector<int> expected;
  // 45 samples: with AVX2, 32 go through 16-wide blocks, 8 through an 8-wide block and the last 5
  // through the one-at-a-time loop; without AVX2 the split is 40 and 5. A cycle of 9 moves each
  // value to a different place within the blocks.
  for (std::size_t i = 0; i < 45; ++i) {
    samples.push_back(values[i % values.size()]);
    expected.push_back(converted[i % values.size()]);
  }
  const CaptureBuffer buffer{samples.data(), samples.size() * sizeof(float), 1};
  EXPECT_EQ(convert_to_pcm16(std::span(&buffer, 1)), little_endian(expected));
}

TEST(PcmConversion, IgnoresListsWithoutUsableFirstBufferAndEveryBufferAfterIt) {
  const float samples[] = {0.5f, 0.5f};
  const CaptureBuffer usable{samples, sizeof samples, 1};
  const CaptureBuffer null_data{nullptr, sizeof samples, 1};
  const CaptureBuffer short_buffer{samples, 3, 1};

  // {} is an empty span, which yields nothing.
  EXPECT_FALSE(convert_to_pcm16({}));
  const CaptureBuffer null_first[] = {null_data, usable};
  EXPECT_FALSE(convert_to_pcm16(null_first));
  const CaptureBuffer short_first[] = {short_buffer, usable};
  EXPECT_FALSE(convert_to_pcm16(short_first));
  const CaptureBuffer usable_first[] = {usable, null_data, short_buffer};
  EXPECT_EQ(convert_to_pcm16(usable_first), little_endian({16383, 16383}));
}

}  // namespace
}  // namespace quillbay::audio

#include "speech/audio_decoder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "speech/pcm.h"
#include "speech/vad.h"

namespace quillbay::server::speech {
namespace {

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

TEST(AudioDecoderTest, WebmOpusSegmentBecomes16kMono) {
  // question.webm: about 3.0 s of speech, Opus at 48 kHz.
  const auto decoded = decode_audio_file(read_file(QUILLBAY_SPEECH_TESTDATA "/question.webm"));
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_NEAR(static_cast<double>(decoded->size()) / kSampleRate, 3.0, 0.1);
  EXPECT_GT(frame_dbfs(*decoded), -40.0) << "speech, not silence";
}

TEST(AudioDecoderTest, WavIsResampledToo) {
  // One second of a 8 kHz square-ish wave comes back as one second at 16 kHz.
  std::vector<std::int16_t> source(8000);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = (i / 20) % 2 ? 8000 : -8000;
  const std::string wav = encode_wav(source, 8000);
  const auto decoded = decode_audio_file(bytes_of(wav));
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_NEAR(static_cast<double>(decoded->size()), 16000.0, 64.0);
}

TEST(AudioDecoderTest, RefusesWhatIsNotAudio) {
  const std::vector<std::vector<std::uint8_t>> inputs = {
      {}, bytes_of("definitely not a media file"), std::vector<std::uint8_t>(5000, 0x42)};
  for (const auto& input : inputs) {
    EXPECT_FALSE(decode_audio_file(input).ok()) << "bytes=" << input.size();
  }
  // A real file cut short decodes what it has, or fails cleanly, but never crashes.
  auto truncated = read_file(QUILLBAY_SPEECH_TESTDATA "/question.webm");
  truncated.resize(truncated.size() / 3);
  const auto partial = decode_audio_file(truncated);
  if (partial.ok()) {
    EXPECT_LT(partial->size(), std::size_t{kSampleRate * 2});
  }
}

}  // namespace
}  // namespace quillbay::server::speech

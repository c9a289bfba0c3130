// Capture against a real PulseAudio daemon: run under scripts/with-pulseaudio, which makes a
// null sink the default sink, so its monitor records exactly what the tests play into it.

#include "audio/pulse/pulse_capture_service.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <numeric>

#include "audio/native_audio_source.h"
#include "audio/permission.h"

namespace quillbay::audio::pulse {
namespace {

namespace fs = std::filesystem;
using Kind = Received<AudioChunk>::Kind;

// The samples of a mono 16-bit WAV file and its rate.
struct Sound {
  std::vector<std::int16_t> samples;
  int rate = 0;
};

// Writes the 44-byte canonical header, then the samples. The RIFF size is the file length minus 8,
// so 36 + data bytes: for one second at 44100 Hz that is 88200 and 88236. The byte rate is rate ×
// 2 and the block align is 2, since each mono frame is one 16-bit sample.
void write_wav(const fs::path& path, const Sound& sound) {
  const auto data_bytes = static_cast<std::uint32_t>(sound.samples.size() * 2);
  auto u32 = [](std::ofstream& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  auto u16 = [](std::ofstream& out, std::uint16_t v) {
    out.put(static_cast<char>(v & 0xff));
    out.put(static_cast<char>(v >> 8));
  };
  std::ofstream out(path, std::ios::binary);
  out.write("RIFF", 4);
  u32(out, 36 + data_bytes);
  out.write("WAVEfmt ", 8);
  u32(out, 16);
  u16(out, 1);  // PCM
  u16(out, 1);  // mono
  u32(out, static_cast<std::uint32_t>(sound.rate));
  u32(out, static_cast<std::uint32_t>(sound.rate * 2));
  u16(out, 2);
  u16(out, 16);
  out.write("data", 4);
  u32(out, data_bytes);
  for (std::int16_t s : sound.samples) u16(out, static_cast<std::uint16_t>(s));
}

// Reads the mono 16-bit WAV files flite writes (chunks other than fmt and data skipped).
Sound read_wav(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file into memory; the offsets below index into it.
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                      bytes[at + 3] << 24);
  };
  Sound sound;
  // Chunks start after the 12-byte RIFF header; each has a 4-byte id and a 4-byte little-endian
  // size.
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::uint32_t size = u32(at + 4);
    // The rate sits 4 bytes into the fmt body; the channel count and sample width are not checked.
    if (std::memcmp(&bytes[at], "fmt ", 4) == 0) sound.rate = static_cast<int>(u32(at + 12));
    if (std::memcmp(&bytes[at], "data", 4) == 0) {
      // Bounded by the chunk's size and by the file's end, so a truncated file yields fewer
      // samples.
      for (std::size_t i = at + 8; i + 1 < at + 8 + size && i + 1 < bytes.size(); i += 2) {
        sound.samples.push_back(static_cast<std::int16_t>(bytes[i] | bytes[i + 1] << 8));
      }
    }
    // Chunk bodies are padded to an even length.
    at += 8 + size + (size & 1);
  }
  return sound;
}

std::vector<std::int16_t> decode(const std::vector<AudioChunk>& chunks) {
  std::vector<std::int16_t> samples;
  for (const AudioChunk& chunk : chunks) {
    // Low byte first, the layout of AudioChunk; chunks are joined in delivery order.
    for (std::size_t i = 0; i + 1 < chunk.size(); i += 2) {
      samples.push_back(static_cast<std::int16_t>(chunk[i] | chunk[i + 1] << 8));
    }
  }
  return samples;
}

// RMS per 10 ms frame.
std::vector<double> envelope(const std::vector<std::int16_t>& samples, int rate) {
  // 10 ms is rate / 100 samples, 160 at 16 kHz; a trailing partial frame is left out.
  const std::size_t frame = static_cast<std::size_t>(rate / 100);
  std::vector<double> out;
  for (std::size_t at = 0; at + frame <= samples.size(); at += frame) {
    double sum = 0;
    for (std::size_t i = at; i < at + frame; ++i) sum += double(samples[i]) * samples[i];
    out.push_back(std::sqrt(sum / double(frame)));
  }
  return out;
}

// Index of the first value above `threshold`, or the size when there is none.
template <typename T>
std::size_t first_above(const std::vector<T>& values, double threshold) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (std::abs(double(values[i])) > threshold) return i;
  }
  return values.size();
}

template <typename T>
std::size_t last_above(const std::vector<T>& values, double threshold) {
  // Counts down from the end. It returns 0 when nothing is above, which looks the same as a hit at
  // index 0, so callers compare the result with the first index.
  for (std::size_t i = values.size(); i-- > 0;) {
    if (std::abs(double(values[i])) > threshold) return i;
  }
  return 0;
}

class PulseCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* sink = std::getenv("QUILLBAY_TEST_SINK");
    // The script exports the sink's name; without it there is no server to test against.
    if (sink == nullptr) GTEST_SKIP() << "needs scripts/with-pulseaudio";
    sink_ = sink;
    // Named by process id so runs at the same time do not share files.
    dir_ = fs::temp_directory_path() / ("quillbay-capture-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Captures through a real source while `file` plays into the default sink, and half a
  // second of what follows. Returns every chunk delivered.
  std::vector<AudioChunk> capture_while_playing(const fs::path& file) {
    NativeAudioSource source(make_pulse_capture_service());
    auto receiver = source.subscribe();
    const Status started = source.start();
    EXPECT_TRUE(started.ok()) << started.error();
    EXPECT_TRUE(source.capturing());

    const std::string command = "paplay --device=" + sink_ + " " + file.string();
    // Played on another thread so chunks are read while the file plays.
    auto played = std::async(std::launch::async, [command] { return std::system(command.c_str()); });
    std::vector<AudioChunk> chunks;
    std::size_t samples_after_playing = 0;
    // Stops once kSampleRate / 2 = 8000 samples, half a second, have arrived after playback was
    // seen to end.
    while (samples_after_playing < kSampleRate / 2) {
      const auto received = receiver.receive_for(std::chrono::seconds(10));
      // Ten seconds without an item, or any other kind of read, ends the capture as a failure.
      if (received.kind != Kind::kItem) {
        ADD_FAILURE() << "capture delivered no chunk (read kind " << int(received.kind) << ")";
        break;
      }
      chunks.push_back(*received.item);
      if (played.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        samples_after_playing += received.item->size() / 2;
      }
    }
    // The player's exit status; get also waits for it to finish.
    EXPECT_EQ(played.get(), 0) << command;
    const Status stopped = source.stop();
    EXPECT_TRUE(stopped.ok()) << stopped.error();
    EXPECT_FALSE(source.capturing());
    return chunks;
  }

  std::string sink_;
  fs::path dir_;
};

TEST_F(PulseCaptureTest, TheProbeFindsTheMonitorOfTheDefaultSink) {
  auto service = make_pulse_capture_service();
  const auto content = service->query_content();
  ASSERT_TRUE(content.ok()) << content.error();
  // The expected name is the sink's name with .monitor appended.
  EXPECT_EQ(content.value().sources, std::vector<std::string>{sink_ + ".monitor"});
  EXPECT_TRUE(has_permission(*service));
}

TEST_F(PulseCaptureTest, ATonePlayedIntoTheSinkArrivesAsPcm16MonoAt16kHz) {
  constexpr double kFrequency = 440.0;
  constexpr int kToneRate = 44100;
  Sound tone{{}, kToneRate};
  // Written at 44100 Hz, so a count of samples at 16 kHz also shows the server resampled the tone
  // to the requested rate.
  for (int i = 0; i < kToneRate; ++i) {  // one second at half of full scale
    tone.samples.push_back(
        static_cast<std::int16_t>(16384 * std::sin(2 * M_PI * kFrequency * i / kToneRate)));
  }
  write_wav(dir_ / "tone.wav", tone);

  const auto chunks = capture_while_playing(dir_ / "tone.wav");
  for (const AudioChunk& chunk : chunks) EXPECT_EQ(chunk.size() % 2, 0u);
  const auto samples = decode(chunks);
  // 10% of full scale, 3276.7, marks where the tone starts and stops.
  const std::size_t onset = first_above(samples, 0.1 * 32767);
  const std::size_t end = last_above(samples, 0.1 * 32767);
  ASSERT_LT(onset, end);

  // One second of tone is 16,000 samples when the chunks really are 16 kHz (the server
  // loses about 20 ms at the edges of a played file; parec sees the same).
  EXPECT_NEAR(double(end - onset), kSampleRate, 0.05 * kSampleRate);
  // Its frequency, from the rising zero crossings in the middle of the tone.
  const std::size_t from = onset + kSampleRate / 10;
  const std::size_t to = end - kSampleRate / 10;
  int crossings = 0;
  // Each period has one rising crossing, from negative to zero or above.
  for (std::size_t i = from + 1; i < to; ++i) crossings += samples[i - 1] < 0 && samples[i] >= 0;
  // Crossings per second: if to - from is 12800 samples, or 0.8 s, a 440 Hz tone gives about 352
  // crossings, and 352 / 0.8 = 440.
  EXPECT_NEAR(crossings / (double(to - from) / kSampleRate), kFrequency, 5.0);
  const auto peak = *std::max_element(samples.begin() + long(from), samples.begin() + long(to));
  // The peak stays within 10% of the 16384 written, so the level came through unchanged.
  EXPECT_NEAR(peak, 16384, 0.1 * 16384);
}

TEST_F(PulseCaptureTest, ASpokenQuestionArrivesWithTheShapeItWasSpokenWith) {
  const fs::path question = dir_ / "question.wav";
  // Synthesizes the sentence with the slt voice into a WAV file that read_wav parses.
  const std::string command = "flite -voice slt -t 'Tell me about a project you are proud of.' -o " +
                              question.string();
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const Sound spoken = read_wav(question);
  ASSERT_GT(spoken.rate, 0);

  const auto captured = decode(capture_while_playing(question));
  const auto expected_envelope = envelope(spoken.samples, spoken.rate);
  const auto captured_envelope = envelope(captured, kSampleRate);
  // 1% of full scale, 327.67 RMS, counts as speech.
  constexpr double kSpeech = 0.01 * 32767;
  const std::size_t expected_at = first_above(expected_envelope, kSpeech);
  const std::size_t captured_at = first_above(captured_envelope, kSpeech);
  // The number of frames spoken in the file, from its first loud 10 ms to its last.
  const std::size_t frames = last_above(expected_envelope, kSpeech) - expected_at;
  // The capture must hold as many frames after its own onset, so the two windows below line up by
  // onset.
  ASSERT_LE(captured_at + frames, captured_envelope.size());

  // The captured loudness, 10 ms by 10 ms, follows the spoken file's.
  std::vector<double> a(expected_envelope.begin() + long(expected_at),
                        expected_envelope.begin() + long(expected_at + frames));
  std::vector<double> b(captured_envelope.begin() + long(captured_at),
                        captured_envelope.begin() + long(captured_at + frames));
  const double mean_a = std::accumulate(a.begin(), a.end(), 0.0) / double(frames);
  const double mean_b = std::accumulate(b.begin(), b.end(), 0.0) / double(frames);
  // Pearson correlation of the two envelopes over the aligned windows.
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    ab += (a[i] - mean_a) * (b[i] - mean_b);
    aa += (a[i] - mean_a) * (a[i] - mean_a);
    bb += (b[i] - mean_b) * (b[i] - mean_b);
  }
  EXPECT_GT(ab / std::sqrt(aa * bb), 0.9);
  // The mean loudness must fall within 10% of the file's, so no gain was applied along the way.
  EXPECT_NEAR(mean_b, mean_a, 0.1 * mean_a);
}

TEST(PulseCaptureWithoutServer, StatusSaysNoPermissionAndStartFailsWithTheServersReason) {
  const char* previous = std::getenv("PULSE_SERVER");
  // Copied, because the setenv below may invalidate the pointer that getenv returned.
  const std::string saved = previous == nullptr ? "" : previous;
  ::setenv("PULSE_SERVER", "unix:/nonexistent/quillbay/pulse/native", 1);

  // PULSE_SERVER points at a socket that does not exist, so every connection fails.
  NativeAudioSource source(make_pulse_capture_service());
  auto receiver = source.subscribe();
  EXPECT_FALSE(has_permission(source.capture_service()));
  const Status started = source.start();
  // The error must begin with the fixed prefix and carry a reason after it.
  EXPECT_EQ(started.error().rfind("SCShareableContent::get failed: ", 0), 0u) << started.error();
  EXPECT_GT(started.error().size(), std::strlen("SCShareableContent::get failed: "));
  EXPECT_FALSE(source.capturing());
  EXPECT_TRUE(source.stop().ok());
  // A failed start delivers nothing to the receiver.
  EXPECT_EQ(receiver.try_receive().kind, Kind::kEmpty);

  // The checks above are EXPECTs, which do not return, so the restore is reached even after a
  // failed check.
  if (previous == nullptr) {
    ::unsetenv("PULSE_SERVER");
  } else {
    ::setenv("PULSE_SERVER", saved.c_str(), 1);
  }
}

}  // namespace
}  // namespace quillbay::audio::pulse

/*
 * Tests the audio forwarder on a one-thread pool whose only thread is held busy while chunks are
 * sent, so the forwarder starts reading only after every chunk is already in the channel. A
 * recording emitter writes each emit into the same log capture as the forwarder's own log lines,
 * so each test compares one ordered sequence. finish() closes the channel and joins the pool
 * before the lines are read.
 */
#include "audio/audio_forwarder.h"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <future>
#include <stdexcept>

#include "audio/log_capture.h"

namespace quillbay::audio {
namespace {

using json = nlohmann::ordered_json;
using testing::LogCapture;

// Records every emitted event in the log's sequence; throws for the payload it is told to.
class RecordingEmitter {
 public:
  explicit RecordingEmitter(LogCapture& log) : log_(log) {}

  EmitEvent emit() {
    return [this](std::string_view event, const json& payload) {
      // Throws before noting, so a failed emit leaves no emit line in the sequence, only the
      // forwarder's error line.
      if (payload == failing_payload) throw std::runtime_error("the page is gone");
      log_.note("emit " + std::string(event) + " " + payload.dump());
    };
  }

  json failing_payload;

 private:
  LogCapture& log_;
};

// The chunk holding one sample, `value`.
AudioChunk chunk_of(int value) {
  // Splits the value into a little-endian byte pair: 300 gives {44, 1} and 49 gives {49, 0}.
  return {static_cast<std::uint8_t>(value & 0xff), static_cast<std::uint8_t>(value >> 8)};
}

std::string emitted(int value) {
  return "emit native-audio " + json(chunk_of(value)).dump();
}

class AudioForwarderTest : public ::testing::Test {
 protected:
  // Holds the runtime's only thread until release_runtime(), so the forwarder falls behind.
  void hold_runtime() {
    // Blocks the pool's single thread until the promise is set, so the forwarder's posted start
    // runs only after it.
    boost::asio::post(runtime, [this] { held.get_future().wait(); });
  }
  void release_runtime() { held.set_value(); }

  // Closes the channel and waits until the forwarder has ended.
  std::vector<std::string> finish() {
    // This is the channel's only sender, so resetting it closes the channel; the forwarder then
    // reads kClosed and ends, and join waits for the pool's work to run out.
    sender.reset();
    runtime.join();
    return log.lines();
  }

  LogCapture log;
  RecordingEmitter pages{log};
  // Declared after log and pages, so it is destroyed before them and no forwarder work outlives
  // the emitter it calls.
  boost::asio::thread_pool runtime{1};
  std::promise<void> held;
  std::optional<ChunkSender> sender{std::in_place, kChunkChannelSlots};
};

TEST_F(AudioForwarderTest, EmitsEachChunkAsAByteArrayAndEndsWhenTheChannelCloses) {
  hold_runtime();
  // Subscribed before any send, so the forwarder's receiver sees every chunk.
  spawn_audio_forwarder(pages.emit(), sender->subscribe(), "native-audio", runtime.get_executor());
  sender->send({1, 0, 254, 255});
  // An empty chunk is still forwarded and emits [].
  sender->send({});
  release_runtime();

  EXPECT_EQ(finish(), (std::vector<std::string>{
                          "info: [audio] Forwarder started for 'native-audio'",
                          "emit native-audio [1,0,254,255]",
                          "emit native-audio []",
                          "info: [audio] Forwarder 'native-audio' channel closed",
                      }));
}

TEST_F(AudioForwarderTest, AForwarder300BehindReportsTheLossAndCountsOnlyWhatItForwards) {
  hold_runtime();
  spawn_audio_forwarder(pages.emit(), sender->subscribe(), "native-audio", runtime.get_executor());
  // 300 sends into 256 slots: the oldest value held is 300 - 256 = 44, so the first read reports
  // 44 lost and forwarding resumes at chunk 44.
  for (int i = 0; i < 300; ++i) sender->send(chunk_of(i));
  release_runtime();

  std::vector<std::string> expected = {"info: [audio] Forwarder started for 'native-audio'",
                                       "warning: [audio] Forwarder 'native-audio' lagged, dropped 44"};
  // count numbers the forwarded chunks from 1 at chunk 44. The lagged read is not counted, so
  // "Forwarded 50" comes with chunk 93, logged just before its emit.
  for (int i = 44, count = 1; i < 300; ++i, ++count) {
    if (count % 50 == 0) {
      expected.push_back("info: [audio] Forwarded " + std::to_string(count) + " chunks on 'native-audio'");
    }
    expected.push_back(emitted(i));
  }
  expected.push_back("info: [audio] Forwarder 'native-audio' channel closed");
  EXPECT_EQ(finish(), expected);
}

TEST_F(AudioForwarderTest, AFailedEmitIsLoggedAndCountedAndForwardingGoesOn) {
  // Chunk 49 is the 50th forwarded, so the count reaches 50 and is logged before the emit throws;
  // chunk 50 is still emitted after the error.
  pages.failing_payload = json(chunk_of(49));
  hold_runtime();
  spawn_audio_forwarder(pages.emit(), sender->subscribe(), "native-audio", runtime.get_executor());
  for (int i = 0; i < 51; ++i) sender->send(chunk_of(i));
  release_runtime();

  const auto lines = finish();
  // 51 chunks fit in 256 slots, so there is no lag; only the last five lines are checked.
  const std::vector<std::string> tail(lines.end() - 5, lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      emitted(48),
                      "info: [audio] Forwarded 50 chunks on 'native-audio'",
                      "error: [audio] Emit 'native-audio' failed: the page is gone",
                      emitted(50),
                      "info: [audio] Forwarder 'native-audio' channel closed",
                  }));
}

}  // namespace
}  // namespace quillbay::audio

/*
 * Tests the capture source against a scripted capture service. The source owns the service, while
 * the test keeps a raw pointer to set its buffers, content and errors and to count its streams.
 * The source sits in an optional so a test can release it, and the log lines from start and stop
 * are checked through the log capture.
 */
#include "audio/native_audio_source.h"

#include <gtest/gtest.h>

#include "audio/log_capture.h"
#include "audio/scripted_capture_service.h"

namespace quillbay::audio {
namespace {

using testing::LogCapture;
using Kind = Received<AudioChunk>::Kind;
using Strings = std::vector<std::string>;

// Upper bound on each blocking read, because chunks arrive on the service's own thread.
constexpr auto kPatience = std::chrono::seconds(30);

class NativeAudioSourceTest : public ::testing::Test {
 protected:
  NativeAudioSourceTest() {
    auto owned = std::make_unique<ScriptedCaptureService>();
    service = owned.get();
    // The pointer is taken before ownership moves and stays valid while source holds the service.
    source.emplace(std::move(owned));
  }

  LogCapture log;
  ScriptedCaptureService* service = nullptr;  // owned by the source
  std::optional<NativeAudioSource> source;
};

TEST_F(NativeAudioSourceTest, StartDeliversEveryBufferAsAChunkAndStopReturnsToIdle) {
  service->set_buffers({ScriptedCaptureService::floats({0.5f, -0.5f}),
                        ScriptedCaptureService::floats({1.0f, 1.0f, 0.25f}, 2),
                        ScriptedCaptureService::floats({0.5f}, 1)});
  // Subscribed before start, so the receiver sees every chunk; the three buffers come back as
  // three chunks in the same order.
  auto receiver = source->subscribe();
  EXPECT_FALSE(source->capturing());

  ASSERT_TRUE(source->start().ok());
  EXPECT_TRUE(source->capturing());
  for (const AudioChunk& expected : {AudioChunk{0xff, 0x3f, 0x01, 0xc0}, AudioChunk{0xff, 0x7f},
                                     AudioChunk{0xff, 0x3f}}) {
    const auto received = receiver.receive_for(kPatience);
    ASSERT_EQ(received.kind, Kind::kItem);
    EXPECT_EQ(*received.item, expected);
  }

  ASSERT_TRUE(source->stop().ok());
  EXPECT_FALSE(source->capturing());
  EXPECT_EQ(service->streams_alive(), 0);
  // The started line reports kSampleRate and kChannels, the fixed format that every stream is
  // asked for.
  EXPECT_EQ(log.lines(), (Strings{"info: [NativeAudio] Capture started (sample_rate=16000, channels=1)",
                                  "info: [NativeAudio] Capture stopped"}));
}

TEST_F(NativeAudioSourceTest, StartWhileCapturingOnlyWarnsAndStopWhileIdleSucceeds) {
  ASSERT_TRUE(source->stop().ok());
  EXPECT_FALSE(source->capturing());
  // Stopping while idle logs nothing.
  EXPECT_TRUE(log.lines().empty());

  ASSERT_TRUE(source->start().ok());
  ASSERT_TRUE(source->start().ok());
  EXPECT_TRUE(source->capturing());
  // The second start only warns and starts no second stream.
  EXPECT_EQ(service->streams_started(), 1);
  EXPECT_EQ(log.lines().back(), "warning: [NativeAudio] start() called but already capturing");
}

TEST_F(NativeAudioSourceTest, AFailedStartReportsWhyAndLeavesTheSourceIdle) {
  const struct {
    Result<ShareableContent> content;
    std::optional<std::string> start_error;
    const char* message;
  } cases[] = {
      {Error{"Connection refused"}, std::nullopt, "SCShareableContent::get failed: Connection refused"},
      {ShareableContent{}, std::nullopt, "No displays available for capture"},
      {ShareableContent{{"sink.monitor"}}, "No such entity",
       "SCStream start_capture failed: No such entity"},
  };
  // One source runs all three cases. Each failure leaves it idle, so the next start is not taken
  // for a repeat, and none of the failures logs.
  for (const auto& c : cases) {
    service->set_content(c.content);
    service->set_start_error(c.start_error);
    const Status status = source->start();
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(status.error(), c.message);
    EXPECT_FALSE(source->capturing()) << c.message;
    EXPECT_EQ(service->streams_alive(), 0) << c.message;
  }
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(NativeAudioSourceTest, AFailedStopReleasesTheStreamButStaysCapturingUntilTheNextStop) {
  ASSERT_TRUE(source->start().ok());
  service->set_stop_error("Bad state");

  const Status failed = source->stop();
  EXPECT_EQ(failed.error(), "SCStream stop_capture failed: Bad state");
  // The stream is released despite the failed stop, but capturing() stays true.
  EXPECT_TRUE(source->capturing());
  EXPECT_EQ(service->streams_alive(), 0);

  ASSERT_TRUE(source->start().ok());  // still "capturing": warns, starts nothing
  EXPECT_EQ(service->streams_started(), 1);
  EXPECT_EQ(log.lines().back(), "warning: [NativeAudio] start() called but already capturing");

  ASSERT_TRUE(source->stop().ok());  // no stream stored: back to idle
  EXPECT_FALSE(source->capturing());
}

TEST_F(NativeAudioSourceTest, ReleasingTheSourceStopsCaptureAndClosesTheChannel) {
  service->set_buffers({ScriptedCaptureService::floats({0.5f})});
  auto receiver = source->subscribe();
  ASSERT_TRUE(source->start().ok());
  // The destructor's stop releases the stream, and with it the handler's sender copy, and then the
  // source's own sender goes; the receiver still reads the chunk sent before release, then reads
  // closed.
  source.reset();

  EXPECT_EQ(receiver.receive_for(kPatience).kind, Kind::kItem);
  EXPECT_EQ(receiver.receive_for(kPatience).kind, Kind::kClosed);
  EXPECT_EQ(log.lines().back(), "info: [NativeAudio] Capture stopped");
}

}  // namespace
}  // namespace quillbay::audio

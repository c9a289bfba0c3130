/*
 * Drives the four native-audio commands through the real CommandDispatcher on a two-thread pool
 * backed by a scripted capture service. It checks each answer as the page would see it, the count
 * of streams started and the permission log lines. Cases cover ordinary start and stop, an
 * unreachable audio server, a server with no default sink monitor and a stop that fails.
 */
#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>

#include <future>

#include "audio/log_capture.h"
#include "audio/scripted_capture_service.h"
#include "shell/commands.h"

namespace quillbay::shell {
namespace {

using json = nlohmann::ordered_json;
using platform::CommandResult;

// A desktop that drops events, runs main-thread tasks inline and reports every window as present.
class SilentDesktop : public platform::Desktop {
 public:
  void emit(std::string_view, const json&) override {}
  void post_to_main(std::function<void()> task) override { task(); }
  bool has_window(std::string_view) const override { return true; }
  void request_exit() override {}
  void request_restart() override {}
};

class AudioCommandsTest : public ::testing::Test {
 protected:
  AudioCommandsTest() {
    // The raw pointer is taken before ownership moves into the audio source, and stays usable
    // while the state holds that source.
    auto owned = std::make_unique<audio::ScriptedCaptureService>();
    service = owned.get();
    // The state and dispatcher are optionals so they can be built here, after the pool and desktop
    // they refer to already exist.
    state.emplace(AppState{std::make_shared<std::atomic<bool>>(false),
                           std::make_shared<audio::NativeAudioSource>(std::move(owned))},
                  pool.get_executor());
    dispatch.emplace(CommandContext{desktop, *state, pool.get_executor()});
  }

  // The command's answer as the page sees it: the value's JSON text, or "error: <message>".
  std::string invoke(std::string_view name) {
    auto promise = std::make_shared<std::promise<CommandResult>>();
    auto answer = promise->get_future();
    // The dispatcher returns true for a known command. The reply comes from a pool thread, so the
    // promise carries it back and get blocks until it arrives.
    EXPECT_TRUE((*dispatch)(name, json::object(),
                            [promise](CommandResult r) { promise->set_value(std::move(r)); }));
    const CommandResult result = answer.get();
    // A success with no value dumps as "null"; the permission answer dumps as "true" or "false".
    return result.ok() ? result.value().dump() : "error: " + result.error();
  }

  audio::testing::LogCapture log;
  boost::asio::thread_pool pool{2};
  SilentDesktop desktop;
  audio::ScriptedCaptureService* service = nullptr;  // owned by the source in the state
  std::optional<ManagedAppState> state;
  std::optional<CommandDispatcher> dispatch;
};

TEST_F(AudioCommandsTest, CommandsDriveTheSourceAndStatusReportsItInItsKeyOrder) {
  const struct {
    const char* command;
    const char* answer;
  } steps[] = {
      {"get_native_audio_status", R"({"supported":true,"capturing":false,"has_permission":true})"},
      {"request_native_audio_permission", "true"},
      {"stop_native_audio_capture", "null"},
      {"start_native_audio_capture", "null"},
      {"get_native_audio_status", R"({"supported":true,"capturing":true,"has_permission":true})"},
      {"start_native_audio_capture", "null"},
      {"stop_native_audio_capture", "null"},
      {"get_native_audio_status", R"({"supported":true,"capturing":false,"has_permission":true})"},
  };
  // Steps run in order. A stop before any start still answers null, and so does a second start
  // while capturing. streams_started equal to 1 shows the repeated start opened no second stream.
  for (const auto& step : steps) EXPECT_EQ(invoke(step.command), step.answer) << step.command;
  EXPECT_EQ(service->streams_started(), 1);
}

TEST_F(AudioCommandsTest, WithoutAnAudioServerNothingStartsAndTheProbeSaysWhy) {
  // A failing content query makes the probe deny permission and makes start fail with the error
  // text wrapped in a prefix.
  service->set_content(audio::Error{"Connection refused"});
  EXPECT_EQ(invoke("get_native_audio_status"),
            R"({"supported":true,"capturing":false,"has_permission":false})");
  EXPECT_EQ(invoke("request_native_audio_permission"), "false");
  EXPECT_EQ(invoke("start_native_audio_capture"),
            "error: SCShareableContent::get failed: Connection refused");
  EXPECT_EQ(service->streams_started(), 0);
  // The first log line is the probe from the opening status call.
  EXPECT_EQ(log.lines().front(),
            "info: [Permission] SCShareableContent::get() probe \u2192 Err (Connection refused) "
            "\u2014 permission denied");
}

TEST_F(AudioCommandsTest, AServerWithoutADefaultSinkMonitorGrantsNoPermission) {
  // Empty content has no monitor source, so permission is refused; content with a single
  // "sink.monitor" entry grants it. The log holds exactly the two probe lines, one per permission
  // request.
  service->set_content(audio::ShareableContent{});
  EXPECT_EQ(invoke("request_native_audio_permission"), "false");
  EXPECT_EQ(invoke("start_native_audio_capture"), "error: No displays available for capture");
  service->set_content(audio::ShareableContent{{"sink.monitor"}});
  EXPECT_EQ(invoke("request_native_audio_permission"), "true");
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                "info: [Permission] SCShareableContent::get() probe \u2192 Err (no default sink "
                "with a monitor source) \u2014 permission denied",
                "info: [Permission] SCShareableContent::get() probe \u2192 OK (permission granted)"}));
}

TEST_F(AudioCommandsTest, AFailedStopIsReportedAndTheStatusStillSaysCapturing) {
  ASSERT_EQ(invoke("start_native_audio_capture"), "null");
  // The stop error is set only after a successful start; the failed stop leaves the status
  // reporting capture still on.
  service->set_stop_error("Bad state");
  EXPECT_EQ(invoke("stop_native_audio_capture"), "error: SCStream stop_capture failed: Bad state");
  EXPECT_EQ(invoke("get_native_audio_status"),
            R"({"supported":true,"capturing":true,"has_permission":true})");
}

}  // namespace
}  // namespace quillbay::shell

/*
 * Tests for command dispatch, AsyncMutex and the audio commands. The fixture builds a two-thread
 * pool, a fake desktop, a scripted capture service owned by a NativeAudioSource, the shared state
 * and a dispatcher over all of them. invoke turns the reply callback into a future so each test
 * can block until its command answers. answer renders that result as the page would see it. The
 * tests cover exact name matching, the argument check that answers before dispatch returns,
 * AsyncMutex holder order, and how the audio commands report the capture service's successes and
 * failures.
 */
#include "shell/commands.h"

#include <gtest/gtest.h>

#include "audio/log_capture.h"
#include "audio/scripted_capture_service.h"
#include "shell/fake_desktop.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace quillbay::shell {
namespace {

using json = nlohmann::ordered_json;
using platform::CommandResult;

using RecordingDesktop = testing::FakeDesktop;

class DispatchTest : public ::testing::Test {
 protected:
  // Dispatches and waits for the reply; nullopt when the name was not handled.
  std::optional<CommandResult> invoke(std::string_view name, const json& args = json::object()) {
    // The promise sits behind a shared_ptr so the lambda that captures it can be copied and still
    // reach the same promise from whichever thread replies.
    auto promise = std::make_shared<std::promise<CommandResult>>();
    auto future = promise->get_future();
    // A false return means the name was not handled, so this returns without waiting on a reply
    // the test does not expect.
    if (!dispatch(name, args, [promise](CommandResult r) { promise->set_value(std::move(r)); })) {
      return std::nullopt;
    }
    // Blocks until the command replies, whether it ran on the pool or on this thread.
    return future.get();
  }

  // The answer as the page sees it: the value's JSON text, or "error: <message>".
  std::string answer(std::string_view name) {
    const auto result = invoke(name);
    if (!result) return "not handled";
    // For example, a null value reads "null", and a failure reads "error: Invalid URL: …".
    return result->ok() ? result->value().dump() : "error: " + result->error();
  }

  // Records the program's log lines; the failure test compares the last line.
  audio::testing::LogCapture log;
  // Two worker threads, so asynchronous commands run off the test thread.
  boost::asio::thread_pool pool{2};
  RecordingDesktop desktop;
  std::unique_ptr<audio::ScriptedCaptureService> owned_audio_service =
      std::make_unique<audio::ScriptedCaptureService>();
  // Declared after owned_audio_service and before state, so get() runs before the unique_ptr is
  // moved into the NativeAudioSource. The pointer stays usable while state holds that source.
  audio::ScriptedCaptureService* audio_service = owned_audio_service.get();  // owned by the source
  // The interview flag starts false. The pool executor is handed to the managed state as well as
  // to the dispatcher.
  ManagedAppState state{AppState{std::make_shared<std::atomic<bool>>(false),
                                 std::make_shared<audio::NativeAudioSource>(
                                     std::move(owned_audio_service))},
                        pool.get_executor()};
  // Declared last, so the desktop and state it refers to are constructed before it.
  CommandDispatcher dispatch{CommandContext{desktop, state, pool.get_executor()}};
};

// Each of the eight command names is handled. Any change of surrounding whitespace, case, length
// or trailing newline is not, and neither is a plugin-style name, an empty name or an unknown
// name.
TEST_F(DispatchTest, MatchesCommandNamesExactly) {
  const struct {
    const char* name;
    bool handled;
  } cases[] = {
      {"get_native_audio_status", true},
      {"request_native_audio_permission", true},
      {"start_native_audio_capture", true},
      {"stop_native_audio_capture", true},
      {"enter_interview_mode", true},
      {"exit_interview_mode", true},
      {"open_system_settings_screen_recording", true},
      {"restart_app", true},
      {"get_native_audio_status ", false},
      {" get_native_audio_status", false},
      {"Get_Native_Audio_Status", false},
      {"GET_NATIVE_AUDIO_STATUS", false},
      {"get_native_audio_statu", false},
      {"restart_app\n", false},
      {"plugin:store|load", false},
      {"", false},
      {"unknown_command", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(invoke(c.name).has_value(), c.handled) << '"' << c.name << '"';
  }
  // Only the exact "restart_app" case reaches the fake's restart, so the counter is 1, not 2.
  EXPECT_EQ(desktop.restarts, 1);
}

// Each case checks that a missing, misnamed or non-string url, or a non-object argument, is
// answered by the bridge with its own message. A string url, even a malformed one, lets the
// command run.
TEST_F(DispatchTest, OpenUrlNeedsAStringUrlBeforeItRuns) {
  const struct {
    json args;
    const char* error;  // the bridge's argument error, or nullptr when the command runs
  } cases[] = {
      {json::object(), "invalid args `url` for command `open_url`: missing required key url"},
      {json{{"URL", "https://pay.example"}},
       "invalid args `url` for command `open_url`: missing required key url"},
      {json{{"url", nullptr}}, "invalid args `url` for command `open_url`: expected a string, got null"},
      {json{{"url", 42}}, "invalid args `url` for command `open_url`: expected a string, got 42"},
      {json::array(), "invalid args `url` for command `open_url`: missing required key url"},
      {json{{"url", "https://pay.example/checkout"}}, nullptr},
      {json{{"url", "not a url"}}, nullptr},
  };
  for (const auto& c : cases) {
    // The flag is set inside the reply, so it is true only when the reply came before dispatch
    // returned. That happens when the bridge rejects the arguments on the calling thread.
    bool replied_during_dispatch = false;
    std::promise<CommandResult> promise;
    ASSERT_TRUE(dispatch("open_url", c.args, [&](CommandResult r) {
      replied_during_dispatch = true;
      promise.set_value(std::move(r));
    }));
    const bool rejected_by_bridge = replied_during_dispatch;
    const CommandResult result = promise.get_future().get();
    if (c.error != nullptr) {
      EXPECT_TRUE(rejected_by_bridge) << c.args;
      EXPECT_FALSE(result.ok());
      EXPECT_EQ(result.error(), c.error);
    } else {
      // rfind with position 0 tests for a prefix. Any result is accepted here, including the parse
      // failure for "not a url", as long as it is not the bridge's argument error.
      EXPECT_EQ(result.error().rfind("invalid args", 0), std::string::npos) << c.args;
    }
  }
}

// Eight holders queue on the mutex, and each one releases its guard from a separate pool task
// after a 2 ms sleep. The log must alternate enter and leave in index order. That shows no holder
// enters before the previous one releases, and holders run in the order lock was called.
TEST(AsyncMutex, RunsHoldersOneAfterAnotherInArrivalOrder) {
  boost::asio::thread_pool pool{4};
  AsyncMutex mutex(pool.get_executor());
  std::mutex log_mutex;
  std::vector<std::string> log;
  auto record = [&](std::string entry) {
    std::lock_guard lock(log_mutex);
    log.push_back(std::move(entry));
  };

  constexpr int kTasks = 8;
  std::promise<void> all_done;
  std::atomic<int> remaining{kTasks};
  for (int i = 0; i < kTasks; ++i) {
    mutex.lock([&, i](AsyncMutex::Guard guard) {
      record("enter " + std::to_string(i));
      // Hand the guard to another worker task: the lock stays held until it is released.
      boost::asio::post(pool, [&, i, guard = std::make_shared<AsyncMutex::Guard>(std::move(guard))] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        record("leave " + std::to_string(i));
        guard->release();
        // The last release fulfils the promise the test thread waits on.
        if (--remaining == 0) all_done.set_value();
      });
    });
  }
  all_done.get_future().get();
  // Joining lets the pool finish its remaining work before log, mutex and the promise, which the
  // tasks capture by reference, go out of scope.
  pool.join();

  std::vector<std::string> expected;
  for (int i = 0; i < kTasks; ++i) {
    expected.push_back("enter " + std::to_string(i));
    expected.push_back("leave " + std::to_string(i));
  }
  EXPECT_EQ(log, expected);
}

// Stopping before any start answers null. A second start while capturing also answers null, and
// streams_started stays 1, so it does not start another stream. The status keeps the key order
// supported, capturing, has_permission because ordered_json keeps insertion order.
TEST_F(DispatchTest, AudioCommandsDriveTheSourceAndStatusKeepsItsKeyOrder) {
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
  for (const auto& step : steps) EXPECT_EQ(answer(step.command), step.answer) << step.command;
  EXPECT_EQ(audio_service->streams_started(), 1);
}

// Two scripted failures are checked: a refused connection, and content with no displays. In each
// case the permission request answers false and logs its probe line, start fails with the matching
// message, status reports no permission, and no stream is ever started.
TEST_F(DispatchTest, AudioCommandsPassOnTheAudioServersFailures) {
  const struct {
    audio::Result<audio::ShareableContent> content;
    const char* permission;
    const char* start;
    const char* probe_line;
  } cases[] = {
      {audio::Error{"Connection refused"}, "false",
       "error: SCShareableContent::get failed: Connection refused",
       "info: [Permission] SCShareableContent::get() probe \u2192 Err (Connection refused) "
       "\u2014 permission denied"},
      {audio::ShareableContent{}, "false", "error: No displays available for capture",
       "info: [Permission] SCShareableContent::get() probe \u2192 Err (no default sink with a "
       "monitor source) \u2014 permission denied"},
  };
  for (const auto& c : cases) {
    audio_service->set_content(c.content);
    EXPECT_EQ(answer("request_native_audio_permission"), c.permission);
    EXPECT_EQ(log.lines().back(), c.probe_line);
    EXPECT_EQ(answer("start_native_audio_capture"), c.start);
    EXPECT_EQ(answer("get_native_audio_status"),
              R"({"supported":true,"capturing":false,"has_permission":false})");
  }
  EXPECT_EQ(audio_service->streams_started(), 0);
}

// A stop that the service refuses is answered with its error, and the status still reports
// capturing as true.
TEST_F(DispatchTest, AFailedAudioStopIsReportedAndTheStatusStillSaysCapturing) {
  ASSERT_EQ(answer("start_native_audio_capture"), "null");
  audio_service->set_stop_error("Bad state");
  EXPECT_EQ(answer("stop_native_audio_capture"), "error: SCStream stop_capture failed: Bad state");
  EXPECT_EQ(answer("get_native_audio_status"),
            R"({"supported":true,"capturing":true,"has_permission":true})");
}

}  // namespace
}  // namespace quillbay::shell

/*
 * Tests for the window-mode commands, the start-up visibility setup, the tray and focus-loss
 * handlers, payment address parsing, open_url, the settings launcher and restart. Window requests
 * are checked through the fake desktop's log lines. Most cases build a fresh FakeDesktop so the
 * log and failures of one case do not leak into the next. The shared interview flag is read
 * directly to see what the mode commands and the focus handler decide.
 */
#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <future>
#include <thread>

#include "audio/scripted_capture_service.h"
#include "shell/commands.h"
#include "shell/fake_desktop.h"
#include "shell/payment_window.h"
#include "shell/platform_visibility.h"
#include "shell/system_settings.h"

namespace quillbay::shell {
namespace {

using json = nlohmann::ordered_json;
using platform::CommandResult;
using platform::TrayEvent;
using Lines = std::vector<std::string>;

class WindowCommandsTest : public ::testing::Test {
 protected:
  // The answer as the page sees it: "null", or "error: <message>".
  std::string answer(std::string_view name, const json& args = json::object()) {
    // A local promise is enough here because this function waits for the reply before returning.
    std::promise<CommandResult> promise;
    EXPECT_TRUE(dispatch(name, args, [&promise](CommandResult r) { promise.set_value(std::move(r)); }));
    const CommandResult result = promise.get_future().get();
    return result.ok() ? result.value().dump() : "error: " + result.error();
  }

  // Polls the desktop's log until it has `count` lines; the focus handler works on a
  // thread of its own.
  Lines wait_for_lines(std::size_t count) {
    // Gives up after 500 polls of 10 ms, about 5 seconds, and returns whatever log there is.
    for (int i = 0; i < 500 && desktop.log().size() < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return desktop.log();
  }

  boost::asio::thread_pool pool{2};
  testing::FakeDesktop desktop;
  // The same flag object is shared by the state, the mode commands and
  // configure_platform_visibility.
  std::shared_ptr<std::atomic<bool>> interview_mode = std::make_shared<std::atomic<bool>>(false);
  ManagedAppState state{AppState{interview_mode, std::make_shared<audio::NativeAudioSource>(
                                                     std::make_unique<audio::ScriptedCaptureService>())},
                        pool.get_executor()};
  CommandDispatcher dispatch{CommandContext{desktop, state, pool.get_executor()}};
};

// The mode steps run in this order. Interview mode is 800x500 and on top; normal mode is 1200x750
// and not on top. Both keep decorations and centre the window.
const Lines kInterviewSteps = {"main: size 800x500", "main: on top", "main: decorations", "main: center"};
const Lines kNormalSteps = {"main: size 1200x750", "main: not on top", "main: decorations", "main: center"};

// Before each case the flag is set to the opposite of the expected value, so each case shows the
// command wrote it even when a window step fails. A failing step ends the sequence: the log holds
// that request but nothing after it.
TEST_F(WindowCommandsTest, ModeCommandsSetTheFlagThenStopAtTheFirstRefusedStep) {
  const struct {
    const char* command;
    const char* failing;  // description prefix of the request that fails, or ""
    Lines requests;
    const char* answer;
    bool flag;
  } cases[] = {
      {"enter_interview_mode", "", kInterviewSteps, "null", true},
      {"enter_interview_mode", "", kInterviewSteps, "null", true},
      {"exit_interview_mode", "", kNormalSteps, "null", false},
      {"exit_interview_mode", "", kNormalSteps, "null", false},
      {"enter_interview_mode", "main: size", {"main: size 800x500"}, "error: Failed to set size: gone", true},
      {"enter_interview_mode", "main: on top", {"main: size 800x500", "main: on top"},
       "error: Failed to set always on top: gone", true},
      {"enter_interview_mode", "main: decorations", {"main: size 800x500", "main: on top", "main: decorations"},
       "error: Failed to set decorations: gone", true},
      {"enter_interview_mode", "main: center", kInterviewSteps, "error: Failed to center window: gone", true},
      {"exit_interview_mode", "main: size", {"main: size 1200x750"}, "error: Failed to set size: gone", false},
      {"exit_interview_mode", "main: not on top", {"main: size 1200x750", "main: not on top"},
       "error: Failed to unset always on top: gone", false},
      {"exit_interview_mode", "main: decorations", {"main: size 1200x750", "main: not on top", "main: decorations"},
       "error: Failed to restore decorations: gone", false},
      {"exit_interview_mode", "main: center", kNormalSteps, "error: Failed to center window: gone", false},
  };
  for (const auto& c : cases) {
    testing::FakeDesktop fresh;
    CommandDispatcher run{CommandContext{fresh, state, pool.get_executor()}};
    // An empty prefix means no step fails.
    if (*c.failing != '\0') fresh.fail(c.failing, "gone");
    interview_mode->store(!c.flag);
    std::promise<CommandResult> promise;
    // The bool result of run is not checked; the reply alone decides the case.
    run(c.command, json::object(), [&promise](CommandResult r) { promise.set_value(std::move(r)); });
    const CommandResult result = promise.get_future().get();
    EXPECT_EQ(result.ok() ? result.value().dump() : "error: " + result.error(), c.answer) << c.command << " " << c.failing;
    EXPECT_EQ(fresh.log(), c.requests) << c.command << " " << c.failing;
    EXPECT_EQ(interview_mode->load(), c.flag) << c.command << " " << c.failing;
  }
}

// With the main window closed, both commands answer "Main window not found", yet the flag still
// follows each command, and no window request is logged.
TEST_F(WindowCommandsTest, ModeCommandsWithoutAMainWindowStillSetTheFlag) {
  desktop.close("main");
  EXPECT_EQ(answer("enter_interview_mode"), "error: Main window not found");
  EXPECT_TRUE(interview_mode->load());
  EXPECT_EQ(answer("exit_interview_mode"), "error: Main window not found");
  EXPECT_FALSE(interview_mode->load());
  EXPECT_TRUE(desktop.log().empty());
}

// Each case makes one step fail and expects the log to stop right after it. Without a main window,
// setup succeeds and logs nothing. Without an icon, it stops after the policy step.
TEST_F(WindowCommandsTest, VisibilityIsConfiguredInOrderAndStopsAtTheFirstFailure) {
  const Lines all = {"policy accessory", "tray interview-tray \"Quillbay AI\"", "events main", "main: show",
                     "main: focus"};
  const struct {
    const char* failing;  // "policy", "tray", a request prefix, "no icon", "no main", or ""
    std::optional<std::string> error;
    Lines steps;
  } cases[] = {
      {"", std::nullopt, all},
      {"no main", std::nullopt, {}},
      {"no icon", "No default icon found", {"policy accessory"}},
      {"policy", "refused", {"policy accessory"}},
      {"tray", "refused", {"policy accessory", "tray interview-tray \"Quillbay AI\""}},
      {"main: show", "refused", {all[0], all[1], all[2], all[3]}},
      {"main: focus", "refused", all},
  };
  for (const auto& c : cases) {
    testing::FakeDesktop fresh;
    const std::string failing = c.failing;
    // The two special names are not description prefixes; they change the fake before setup runs.
    if (failing == "no main") {
      fresh.close("main");
    } else if (failing == "no icon") {
      fresh.has_icon = false;
    } else if (!failing.empty()) {
      fresh.fail(failing, "refused");
    }
    EXPECT_EQ(configure_platform_visibility(fresh, interview_mode), c.error) << failing;
    EXPECT_EQ(fresh.log(), c.steps) << failing;
  }
}

// Only a left click on release adds show and focus to the log. After the main window is closed,
// the same click finds no window and makes no request.
TEST_F(WindowCommandsTest, OnlyALeftClickReleaseOnTheTrayBringsTheMainWindowBack) {
  using Kind = TrayEvent::Kind;
  using Button = TrayEvent::Button;
  using State = TrayEvent::ButtonState;
  const struct {
    TrayEvent event;
    bool shows;
  } cases[] = {
      {{Kind::kClick, Button::kLeft, State::kUp}, true},
      {{Kind::kClick, Button::kLeft, State::kDown}, false},
      {{Kind::kClick, Button::kRight, State::kUp}, false},
      {{Kind::kClick, Button::kMiddle, State::kUp}, false},
      {{Kind::kDoubleClick, Button::kLeft, State::kUp}, false},
      {{Kind::kEnter, Button::kNone, State::kNone}, false},
      {{Kind::kMove, Button::kNone, State::kNone}, false},
      {{Kind::kLeave, Button::kNone, State::kNone}, false},
  };
  ASSERT_EQ(configure_platform_visibility(desktop, interview_mode), std::nullopt);
  for (const auto& c : cases) {
    const std::size_t before = desktop.log().size();
    desktop.tray_event(c.event);
    const Lines after = desktop.log();
    const Lines expected = c.shows ? Lines{"main: show", "main: focus"} : Lines{};
    EXPECT_EQ(Lines(after.begin() + static_cast<std::ptrdiff_t>(before), after.end()), expected)
        << static_cast<int>(c.event.kind) << "/" << static_cast<int>(c.event.button) << "/"
        << static_cast<int>(c.event.state);
  }
  desktop.close("main");
  desktop.tray_event({Kind::kClick, Button::kLeft, State::kUp});  // nothing to show, no failure
}

// A focus loss in normal mode and a focus-gained event in interview mode do nothing. Each of the
// two later losses shows the window once, from its own delayed thread, which is why the log is
// polled.
TEST_F(WindowCommandsTest, FocusLossShowsTheMainWindowAgainOnlyInInterviewMode) {
  ASSERT_EQ(configure_platform_visibility(desktop, interview_mode), std::nullopt);
  const std::size_t configured = desktop.log().size();
  desktop.window_event("main", platform::WindowEvent::kFocusLost);  // normal mode: nothing
  interview_mode->store(true);
  desktop.window_event("main", platform::WindowEvent::kFocused);  // not a loss: nothing
  desktop.window_event("main", platform::WindowEvent::kFocusLost);
  desktop.window_event("main", platform::WindowEvent::kFocusLost);
  const Lines log = wait_for_lines(configured + 2);
  EXPECT_EQ(Lines(log.begin() + static_cast<std::ptrdiff_t>(configured), log.end()),
            (Lines{"main: show", "main: show"}));
}

// The scheme is lower-cased but the host keeps its case. Refusals carry libcurl's message after
// "Invalid URL: ". javascript:alert(1) is refused by libcurl's parser before the scheme check is
// reached.
TEST(PaymentAddress, AcceptsOnlyAbsoluteHttpAndHttpsAddresses) {
  const struct {
    const char* text;
    const char* url;    // when accepted
    const char* error;  // when refused
  } cases[] = {
      {"https://pay.example/checkout?pref=42#top", "https://pay.example/checkout?pref=42#top", ""},
      {"HTTP://Pay.Example:8080/a", "http://Pay.Example:8080/a", ""},
      {"not a url", "", "Invalid URL: Bad scheme"},
      {"/checkout", "", "Invalid URL: Bad scheme"},
      {"", "", "Invalid URL: Bad scheme"},
      {"https://", "", "Invalid URL: No host part in the URL"},
      {"https://pay example/", "", "Invalid URL: Bad hostname"},
      {"http://pay.example:99999/", "", "Invalid URL: Port number was not a decimal number between 0 and 65535"},
      {"file:///etc/passwd", "", "Invalid URL: only http and https addresses are opened, not file:"},
      {"ftp://pay.example/", "", "Invalid URL: only http and https addresses are opened, not ftp:"},
      {"javascript:alert(1)", "", "Invalid URL: Unsupported number of slashes following scheme"},
  };
  for (const auto& c : cases) {
    const PaymentAddress address = parse_payment_address(c.text);
    EXPECT_EQ(address.url, c.url) << c.text;
    EXPECT_EQ(address.error, c.error) << c.text;
  }
  // The explicit length of 20 keeps the NUL and the character after it in the view.
  EXPECT_EQ(parse_payment_address(std::string_view("https://a.example/\0x", 20)).error,
            "Invalid URL: embedded NUL character");
}

// A file: address is refused before any window is created. The first https address opens the
// window. A second fails because the label "payment_window" is still taken. The loop then checks
// the focus and show failure messages on fresh desktops.
TEST_F(WindowCommandsTest, OpenUrlCreatesOnePaymentWindowThenFocusesAndShowsIt) {
  EXPECT_EQ(answer("open_url", {{"url", "file:///etc/passwd"}}),
            "error: Invalid URL: only http and https addresses are opened, not file:");
  EXPECT_TRUE(desktop.log().empty());
  EXPECT_EQ(answer("open_url", {{"url", "https://pay.example/checkout"}}), "null");
  EXPECT_EQ(answer("open_url", {{"url", "https://pay.example/again"}}),
            "error: Failed to create payment window: label taken");
  EXPECT_EQ(desktop.log(), (Lines{"create payment_window \"Quillbay - Payment\" 1200x800 https://pay.example/checkout",
                                  "payment_window: focus", "payment_window: show"}));

  for (const std::string step : {"focus", "show"}) {
    testing::FakeDesktop fresh;
    fresh.fail("payment_window: " + step, "refused");
    EXPECT_EQ(open_payment_window(fresh, "https://pay.example/").error(),
              "Failed to " + step + " payment window: refused");
  }
}

// Each missing program is reported by its first argument and the system's reason, joined in order.
// An empty candidate list gets the fixed message.
TEST_F(WindowCommandsTest, SettingsProgramThatCannotStartIsReported) {
  const std::vector<std::vector<std::string>> missing = {{"/nonexistent/sound-settings", "--tab=3"},
                                                         {"quillbay-no-such-settings-program"}};
  const CommandResult result = open_system_settings(missing);
  EXPECT_EQ(result.error(),
            "Failed to open System Settings: /nonexistent/sound-settings: No such file or directory; "
            "quillbay-no-such-settings-program: No such file or directory");
  EXPECT_EQ(open_system_settings({}).error(),
            "Failed to open System Settings: no settings program is known on this platform");
}

// The fake's restart returns a reason instead of replacing the process, so the command answers
// with it and the counter shows one attempt.
TEST_F(WindowCommandsTest, RestartThatCannotStartANewInstanceAnswersWithTheReason) {
  EXPECT_EQ(answer("restart_app"), "error: Failed to restart: restarting is not possible in a test");
  EXPECT_EQ(desktop.restarts, 1);
}

}  // namespace
}  // namespace quillbay::shell

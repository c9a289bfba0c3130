/*
 * Each window mode maps to a fixed, ordered table of platform window requests, which are applied
 * to the main window one at a time. Applying stops at the first rejected request and prefixes its
 * error with that step's message. Both tables use the same order: size, always-on-top,
 * decorations, then centering after the new size.
 */
#include "shell/window_modes.h"

#include <array>

namespace quillbay::shell {

using platform::CenterWindow;
using platform::SetAlwaysOnTop;
using platform::SetDecorations;
using platform::SetInnerSize;

namespace {

const std::array<ModeStep, 4> kInterviewSteps = {{
    {SetInnerSize{800, 500}, "Failed to set size: "},
    {SetAlwaysOnTop{true}, "Failed to set always on top: "},
    {SetDecorations{true}, "Failed to set decorations: "},
    {CenterWindow{}, "Failed to center window: "},
}};

const std::array<ModeStep, 4> kNormalSteps = {{
    {SetInnerSize{1200, 750}, "Failed to set size: "},
    {SetAlwaysOnTop{false}, "Failed to unset always on top: "},
    {SetDecorations{true}, "Failed to restore decorations: "},
    {CenterWindow{}, "Failed to center window: "},
}};

}  // namespace

std::span<const ModeStep> mode_steps(WindowMode mode) {
  // Any mode other than kInterview gets the normal steps; the spans view static arrays, so they
  // never dangle.
  return mode == WindowMode::kInterview ? std::span<const ModeStep>(kInterviewSteps)
                                        : std::span<const ModeStep>(kNormalSteps);
}

platform::CommandResult apply_window_mode(platform::Desktop& desktop, WindowMode mode) {
  const auto main = desktop.window("main");
  if (!main) return platform::CommandResult::failure("Main window not found");
  for (const ModeStep& step : mode_steps(mode)) {
    // A set result is the rejection text; earlier requests stay applied.
    if (auto error = main->request(step.request)) {
      // For example, a rejected size request yields "Failed to set size: " followed by the
      // platform's text.
      return platform::CommandResult::failure(std::string(step.failure_prefix) + *error);
    }
  }
  return platform::CommandResult::success();
}

}  // namespace quillbay::shell

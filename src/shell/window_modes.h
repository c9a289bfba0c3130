#pragma once

#include <span>
#include <string_view>

#include "platform/command_result.h"
#include "platform/desktop.h"

namespace quillbay::shell {

// The main window's two presentations: normal (1200 × 750, framed, not on top, centered)
// and the compact interview overlay (800 × 500, framed, always on top, centered).
enum class WindowMode { kNormal, kInterview };

// One window request of a mode switch and the message prefix of its failure.
struct ModeStep {
  platform::WindowRequest request;
  std::string_view failure_prefix;
};

// The requests that put the main window into `mode`, in the order they are made.
std::span<const ModeStep> mode_steps(WindowMode mode);

// Hands the steps of `mode` to the main window in order. The first request that cannot be
// accepted ends the switch with its step's message; earlier steps are not undone.
// "Main window not found" when there is no main window. Any thread.
platform::CommandResult apply_window_mode(platform::Desktop& desktop, WindowMode mode);

}  // namespace quillbay::shell

#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillbay::platform {

// Starts `argv` (argv[0] looked up in PATH when it has no slash) as a child process with
// this process's environment and standard streams, without a shell and without waiting
// for it; the child is reaped in the background. The operating system's error text when
// it cannot be started.
std::optional<std::string> spawn_detached(const std::vector<std::string>& argv);

// Starts the program `executable` (no PATH look-up) with `argv`, this process's environment
// and standard streams, as soon as this process has ended: the caller must end right after.
// The error text when it cannot be started (not found, not executable, no process left).
std::optional<std::string> spawn_successor(const std::string& executable,
                                           const std::vector<std::string>& argv);

}  // namespace quillbay::platform

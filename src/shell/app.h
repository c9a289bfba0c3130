#pragma once

namespace quillbay::shell {

// The shell's entry: builds the shared state, registers the platform services, installs
// the setup hook and the command handler, and runs the application until it exits.
// Returns the process exit code.
int run(int argc, char** argv);

}  // namespace quillbay::shell

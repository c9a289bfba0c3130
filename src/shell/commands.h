#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop.h"
#include "shell/app_state.h"

namespace quillbay::shell {

// What the program's commands reach: the application, the shared state, the worker pool.
struct CommandContext {
  platform::Desktop& desktop;
  ManagedAppState& state;
  boost::asio::any_io_executor workers;
};

enum class CommandKind {
  kAsync,       // runs as a task on the worker pool
  kMainThread,  // runs directly on the main thread
};

using CommandFn = void (*)(CommandContext&, const nlohmann::ordered_json& args, platform::Reply reply);

struct CommandSpec {
  std::string_view name;
  CommandKind kind;
  std::string_view string_argument;  // a required string argument, or empty
  CommandFn run;
};

// The program's command of exactly this name, or nullptr (no trimming, no case folding).
const CommandSpec* find_command(std::string_view name);

// The bridge's own error for arguments that do not fit the command, or nullopt.
std::optional<std::string> check_arguments(const CommandSpec& command, const nlohmann::ordered_json& args);

// The command handler installed on the application: exact-name dispatch, argument
// extraction, asynchronous commands on the worker pool, the rest on the calling thread.
class CommandDispatcher {
 public:
  explicit CommandDispatcher(CommandContext context) : context_(context) {}

  // Returns false when `name` is not one of the program's commands.
  bool operator()(std::string_view name, const nlohmann::ordered_json& args, platform::Reply reply);

 private:
  CommandContext context_;
};

}  // namespace quillbay::shell

#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <utility>

namespace quillbay::platform {

// The answer to one command from the page: a JSON value, or a human-readable message.
class CommandResult {
 public:
  static CommandResult success(nlohmann::ordered_json value = nullptr) {
    return CommandResult(true, std::move(value), {});
  }
  static CommandResult failure(std::string message) {
    return CommandResult(false, nullptr, std::move(message));
  }

  bool ok() const { return ok_; }
  const nlohmann::ordered_json& value() const { return value_; }
  const std::string& error() const { return error_; }

 private:
  CommandResult(bool ok, nlohmann::ordered_json value, std::string error)
      : ok_(ok), value_(std::move(value)), error_(std::move(error)) {}

  bool ok_;
  nlohmann::ordered_json value_;
  std::string error_;
};

}  // namespace quillbay::platform

#pragma once

#include <string>
#include <utility>
#include <variant>

// Failures of capture that callers handle travel as values: a `Status` for operations
// without a result, a `Result<T>` for those with one. The message is the human-readable
// text the commands hand to the interface.
namespace quillbay::audio {

// Why an operation failed.
struct Error {
  std::string message;
};

// Success, or an Error. Default-constructed means success.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error error) : error_(std::move(error.message)), failed_(true) {}  // NOLINT: implicit by design

  bool ok() const { return !failed_; }
  // The failure's message; empty on success.
  const std::string& error() const { return error_; }

 private:
  std::string error_;
  bool failed_ = false;
};

// A value of type T, or an Error.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}      // NOLINT: implicit by design
  Result(Error error) : state_(std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return std::holds_alternative<T>(state_); }
  // The value; only valid when ok().
  T& value() { return std::get<T>(state_); }
  const T& value() const { return std::get<T>(state_); }
  // The failure's message; only valid when !ok().
  const std::string& error() const { return std::get<Error>(state_).message; }

 private:
  std::variant<T, Error> state_;
};

}  // namespace quillbay::audio

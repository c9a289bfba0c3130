#pragma once

#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/message.h"

namespace quillbay::server::accounts {

// Reads the members of a JSON request body, collecting one message per problem (missing
// member, wrong type) so that a client learns everything wrong at once. Used by every
// module that takes JSON bodies from signed-in users.
class RequestBody {
 public:
  // Parses `request`'s body; a body that is not a JSON object is a problem of its own.
  explicit RequestBody(const http::Request& request);

  // A required text member.
  std::optional<std::string> text(std::string_view name);
  // A text member that may be missing or null (both give nullopt without a problem).
  std::optional<std::string> optional_text(std::string_view name);
  // A required whole number.
  std::optional<std::int64_t> integer(std::string_view name);
  // A required true/false.
  std::optional<bool> boolean(std::string_view name);
  // Whether the member is present (null included).
  bool has(std::string_view name) const;
  // Records a problem for every member not in `known`.
  void reject_unknown(std::initializer_list<std::string_view> known);

  // Adds a problem found by the caller (a rule on a member's value).
  void problem(std::string message) { problems_.push_back(std::move(message)); }
  bool ok() const { return problems_.empty(); }
  const std::vector<std::string>& problems() const { return problems_; }
  // The 400 answer listing the problems.
  http::Response bad_request() const;

 private:
  const nlohmann::json* member(std::string_view name);

  nlohmann::json object_;
  bool parsed_ = false;
  std::vector<std::string> problems_;
};

}  // namespace quillbay::server::accounts

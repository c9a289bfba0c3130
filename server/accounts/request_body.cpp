/*
 * Wraps a parsed JSON body and collects problem messages as each accessor runs, so callers read
 * all members first, then check ok() and answer with bad_request().
 */
#include "accounts/request_body.h"

#include <algorithm>

#include "http/envelope.h"

namespace quillbay::server::accounts {

RequestBody::RequestBody(const http::Request& request) {
  // With exceptions off, invalid JSON parses to a discarded value, which is not an object and so
  // records the single problem below.
  object_ = nlohmann::json::parse(request.body, nullptr, /*allow_exceptions=*/false);
  parsed_ = object_.is_object();
  if (!parsed_) problems_.emplace_back("request body must be a JSON object");
}

const nlohmann::json* RequestBody::member(std::string_view name) {
  // When the body did not parse, accessors add no further problems, so the client sees one message
  // rather than one per member.
  if (!parsed_) return nullptr;
  const auto it = object_.find(name);
  if (it == object_.end()) {
    problems_.push_back(std::string(name) + " is required");
    return nullptr;
  }
  return &*it;
}

std::optional<std::string> RequestBody::text(std::string_view name) {
  const nlohmann::json* value = member(name);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) {
    problems_.push_back(std::string(name) + " must be a string");
    return std::nullopt;
  }
  return value->get<std::string>();
}

std::optional<std::string> RequestBody::optional_text(std::string_view name) {
  if (!parsed_) return std::nullopt;
  const auto it = object_.find(name);
  if (it == object_.end() || it->is_null()) return std::nullopt;
  // Going through text() still records a wrong type, such as a number where a string belongs.
  return text(name);
}

std::optional<std::int64_t> RequestBody::integer(std::string_view name) {
  const nlohmann::json* value = member(name);
  if (value == nullptr) return std::nullopt;
  // A value such as 3.0 is a float in JSON and is rejected here.
  if (!value->is_number_integer()) {
    problems_.push_back(std::string(name) + " must be a whole number");
    return std::nullopt;
  }
  return value->get<std::int64_t>();
}

std::optional<bool> RequestBody::boolean(std::string_view name) {
  const nlohmann::json* value = member(name);
  if (value == nullptr) return std::nullopt;
  if (!value->is_boolean()) {
    problems_.push_back(std::string(name) + " must be true or false");
    return std::nullopt;
  }
  return value->get<bool>();
}

bool RequestBody::has(std::string_view name) const {
  return parsed_ && object_.contains(name);
}

void RequestBody::reject_unknown(std::initializer_list<std::string_view> known) {
  if (!parsed_) return;
  // Each unknown member adds its own problem, in the order in which nlohmann::json keeps its keys.
  for (const auto& item : object_.items()) {
    if (std::find(known.begin(), known.end(), item.key()) == known.end()) {
      problems_.push_back(item.key() + " cannot be set");
    }
  }
}

http::Response RequestBody::bad_request() const { return http::error(400, problems_); }

}  // namespace quillbay::server::accounts

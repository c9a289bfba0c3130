#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "http/message.h"

// The JSON shapes every API answer uses: {"data": …} for success and
// {"statusCode": N, "message": "…" or ["…", …]} for failure.
namespace quillbay::server::http {

// A success answer carrying `value` as its data.
Response ok(const nlohmann::json& value, int status = 200);

// A failure answer with one message for people.
Response error(int status, std::string_view message);

// A failure answer listing several messages (e.g. one per invalid field).
Response error(int status, const std::vector<std::string>& messages);

}  // namespace quillbay::server::http

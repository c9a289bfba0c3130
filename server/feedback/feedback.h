#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "accounts/authenticator.h"
#include "http/message.h"
#include "http/router.h"
#include "storage/database.h"
#include "storage/migrations.h"

// Ratings of the AI (one to five stars, an optional comment) that users send after a
// session or from the feedback button, and the reads of a user's own ratings.
namespace quillbay::server::feedback {

// The kinds of session a rating can speak of.
inline constexpr std::string_view kSessionTypes[] = {"interview", "practice", "quick-ask"};

// A rating as sent: POST /feedback.
struct NewFeedback {
  std::string user_id;
  std::optional<std::string> session_id;
  std::int64_t rating = 0;
  std::optional<std::string> feedback_text;  // an empty comment is stored as none
  std::string session_type;
};

// The rating in `request`'s body, or the problems with it (one message each).
std::variant<NewFeedback, std::vector<std::string>> read_feedback(const http::Request& request);

// The feedback table.
std::vector<storage::Migration> migrations();

// Registers POST /feedback and the reads under /feedback; every route needs a signed-in
// user and shows only that user's ratings. `database` and `authenticator` must outlive
// the router.
void add_routes(http::Router& router, storage::Database& database,
                const accounts::Authenticator& authenticator);

}  // namespace quillbay::server::feedback

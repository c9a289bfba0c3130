#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "http/message.h"
#include "http/router.h"
#include "storage/database.h"

namespace quillbay::server::accounts {

// Turns a bearer token into the id of the user it was issued to. This is how every module
// learns who is calling: REST handlers through require_user(), the live-session sockets
// through user_for_token() with their auth `token`. Thread-safe.
class Authenticator {
 public:
  // `database` must outlive the authenticator.
  explicit Authenticator(storage::Database& database) : database_(database) {}

  // The user the token belongs to; nullopt when it is malformed, unknown or expired.
  Result<std::optional<std::string>> user_for_token(std::string_view token) const;

  // The same for a request's "Authorization: Bearer <token>" header (nullopt without one).
  Result<std::optional<std::string>> user_for_request(const http::Request& request) const;

  // A handler that is given the calling user's id.
  using UserHandler =
      std::function<http::Response(const http::Request& request, const std::string& user_id)>;

  // Wraps `handler` so that it runs only for a valid token; a missing, unknown or expired
  // token gets 401, which sends the interface back to sign-in.
  http::Handler require_user(UserHandler handler) const;

 private:
  storage::Database& database_;
};

// The 403 answer for a request that names another user's id where its own belongs
// (a path like /…/user/{userId}, or a userId member); nullopt when `claimed_user_id` is
// the caller's own.
std::optional<http::Response> forbid_other_user(const std::string& user_id,
                                                std::string_view claimed_user_id);

// Seconds since the Unix epoch: the clock tokens and codes expire by.
std::int64_t unix_now();

}  // namespace quillbay::server::accounts

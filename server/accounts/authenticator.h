#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/result.h"
#include "http/message.h"
#include "http/router.h"
#include "storage/database.h"

namespace quillbay::server::accounts {

// Turns a bearer token into the id of the user it was issued to. This is how every module
// learns who is calling: REST handlers through require_user(), the live-session sockets
// through user_for_token() with their auth `token`. Thread-safe.
//
// A token never changes owner or expiry once issued, and nothing takes one back before it
// expires, so tokens found in the database are remembered (by their hash) until they expire:
// most requests then need no database read to learn who is calling. Expiry is still checked
// on every use. Unknown tokens are always looked up, so guessing cannot fill the memory.
// Anything that revokes tokens early must also drop them from here.
class Authenticator {
 public:
  // Seconds since the Unix epoch.
  using Clock = std::function<std::int64_t()>;

  // `database` must outlive the authenticator. Tokens expire by `clock` (unix_now() unless
  // a test sets its own).
  explicit Authenticator(storage::Database& database, Clock clock = nullptr);
  Authenticator(const Authenticator&) = delete;
  Authenticator& operator=(const Authenticator&) = delete;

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
  struct KnownToken {
    std::string user_id;
    std::int64_t expires_at = 0;
  };

  storage::Database& database_;
  Clock clock_;
  mutable std::mutex mutex_;  // guards known_
  // Valid tokens by hash; at most kMaxKnownTokens, cleared of the expired ones when full.
  mutable std::unordered_map<std::string, KnownToken> known_;
};

// The 403 answer for a request that names another user's id where its own belongs
// (a path like /…/user/{userId}, or a userId member); nullopt when `claimed_user_id` is
// the caller's own.
std::optional<http::Response> forbid_other_user(const std::string& user_id,
                                                std::string_view claimed_user_id);

// Seconds since the Unix epoch: the clock tokens and codes expire by.
std::int64_t unix_now();

}  // namespace quillbay::server::accounts

/*
 * Maps bearer tokens to user ids through a cache of token hashes in front of the database, and
 * wraps handlers so that they run only for a resolved user. The cache is read and written under
 * mutex_, but the database read runs outside it, so one slow read does not stall other callers.
 */
#include "accounts/authenticator.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <utility>

#include "accounts/account_store.h"
#include "accounts/credentials.h"
#include "http/envelope.h"

namespace quillbay::server::accounts {
namespace {

// Enough for every signed-in user of one server. When it is full the expired tokens are
// dropped, or all of them if none has expired; those still valid are looked up again.
constexpr std::size_t kMaxKnownTokens = 100'000;

}  // namespace

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Authenticator::Authenticator(storage::Database& database, Clock clock)
    : database_(database), clock_(clock ? std::move(clock) : Clock(unix_now)) {}

Result<std::optional<std::string>> Authenticator::user_for_token(std::string_view token) const {
  // Malformed tokens are turned away before any hashing or database read.
  if (!looks_like_token(token)) return std::optional<std::string>();
  std::string hash = token_hash(token);
  const std::int64_t now = clock_();
  {
    std::lock_guard lock(mutex_);
    if (auto known = known_.find(hash); known != known_.end()) {
      if (known->second.expires_at > now) return std::optional(known->second.user_id);
      // An expired entry is dropped here, and the token is answered as unknown without another
      // database read.
      known_.erase(known);
      return std::optional<std::string>();
    }
  }
  // Two threads may look up the same token at once; the insert_or_assign below lets the second
  // simply overwrite the first.
  auto owner = [&] {
    auto lease = database_.acquire();
    return token_user(*lease, hash, now);
  }();
  if (!owner) return Error{owner.error()};
  if (!*owner) return std::optional<std::string>();
  std::lock_guard lock(mutex_);
  // Example: with the map full, the expired entries go first; if none had expired, the whole map
  // is cleared and valid tokens are read again on their next use.
  if (known_.size() >= kMaxKnownTokens) {
    std::erase_if(known_, [now](const auto& entry) { return entry.second.expires_at <= now; });
    if (known_.size() >= kMaxKnownTokens) known_.clear();
  }
  known_.insert_or_assign(std::move(hash), KnownToken{(*owner)->user_id, (*owner)->expires_at});
  return std::optional((*owner)->user_id);
}

Result<std::optional<std::string>> Authenticator::user_for_request(
    const http::Request& request) const {
  constexpr std::string_view kScheme = "bearer ";
  const auto header = request.header("authorization");
  // A header of just "Bearer " is no longer than the scheme and gives nullopt; the scheme matches
  // in any letter case.
  if (!header || header->size() <= kScheme.size() ||
      !http::iequals(header->substr(0, kScheme.size()), kScheme)) {
    return std::optional<std::string>();
  }
  return user_for_token(header->substr(kScheme.size()));
}

http::Handler Authenticator::require_user(UserHandler handler) const {
  // The wrapper captures this, so the authenticator must outlive every handler it makes.
  return [this, handler = std::move(handler)](const http::Request& request) {
    auto user = user_for_request(request);
    if (!user) {
      spdlog::error("authentication failed path={} error=\"{}\"", request.path, user.error());
      return http::error(500, "internal server error");
    }
    if (!*user) {
      http::Response response = http::error(401, "sign-in required or expired");
      response.set_header("WWW-Authenticate", "Bearer");
      return response;
    }
    return handler(request, **user);
  };
}

std::optional<http::Response> forbid_other_user(const std::string& user_id,
                                                std::string_view claimed_user_id) {
  if (claimed_user_id == user_id) return std::nullopt;
  return http::error(403, "this belongs to another user");
}

}  // namespace quillbay::server::accounts

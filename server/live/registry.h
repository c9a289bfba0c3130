#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "live/meter.h"
#include "live/session_store.h"

// Which live sessions are running, for whom, and on which connection. A user has at most
// one active session per kind. A session whose connection dropped is detached, not ended:
// the client reconnects by itself and the session carries on over the new connection; one
// left detached longer than the grace period is ended by the system.
namespace quillbay::server::live {

// How long a session may stay without a connection before the system ends it.
inline constexpr Millis kDetachedGraceMs = 60'000;

// Thread-safe.
class SessionRegistry {
 public:
  // Registers a new session on `connection`. Returns the user's previous active session
  // of that kind, which the caller must end: a second start replaces the first.
  std::optional<std::string> add(const std::string& session_id, const std::string& user_id, SessionKind kind,
                                 std::uint64_t connection);
  // Forgets an ended session; unknown ids are ignored.
  void remove(const std::string& session_id);

  // The user's active session of `kind` and every active session of the user.
  std::optional<std::string> active(const std::string& user_id, SessionKind kind) const;
  std::vector<std::string> sessions_of(const std::string& user_id) const;

  // The connection dropped: its sessions become detached from `now`. Returns them.
  std::vector<std::string> detach(std::uint64_t connection, Millis now);
  // The user connected again to `kind`'s namespace: a detached session of that kind moves
  // to `connection`. Returns it, or nullopt when there was none.
  std::optional<std::string> reattach(const std::string& user_id, SessionKind kind, std::uint64_t connection);
  // Whether the session runs on `connection` (events from elsewhere are not its own).
  bool owned_by(const std::string& session_id, std::uint64_t connection) const;

  // Sessions detached for at least `grace` by `now`.
  std::vector<std::string> expired(Millis now, Millis grace = kDetachedGraceMs) const;

 private:
  struct Session {
    std::string user_id;
    SessionKind kind;
    std::uint64_t connection;
    std::optional<Millis> detached_since;
  };
  mutable std::mutex mutex_;  // guards sessions_
  std::map<std::string, Session> sessions_;
};

}  // namespace quillbay::server::live

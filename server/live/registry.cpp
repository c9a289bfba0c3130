/*
 * Maps session ids to their user, kind, connection and detach time under one mutex, so each method
 * is a single locked scan or lookup. add only reports a session it supersedes; that session stays
 * until the caller ends it and calls remove. detach marks a dropped connection's sessions,
 * reattach moves a detached one to a new connection, and expired lists those detached past the
 * grace.
 */
#include "live/registry.h"

namespace quillbay::server::live {

std::optional<std::string> SessionRegistry::add(const std::string& session_id, const std::string& user_id,
                                                SessionKind kind, std::uint64_t connection) {
  const std::lock_guard lock(mutex_);
  std::optional<std::string> previous;
  // The scan runs before the insert, so the new session is never reported as its own predecessor;
  // with several matches the last in id order wins.
  for (const auto& [id, session] : sessions_) {
    if (session.user_id == user_id && session.kind == kind) previous = id;
  }
  // Reusing an existing id overwrites its entry, clearing any detached state.
  sessions_[session_id] = {user_id, kind, connection, std::nullopt};
  return previous;
}

void SessionRegistry::remove(const std::string& session_id) {
  const std::lock_guard lock(mutex_);
  sessions_.erase(session_id);
}

std::optional<std::string> SessionRegistry::active(const std::string& user_id, SessionKind kind) const {
  const std::lock_guard lock(mutex_);
  for (const auto& [id, session] : sessions_) {
    if (session.user_id == user_id && session.kind == kind) return id;
  }
  return std::nullopt;
}

std::vector<std::string> SessionRegistry::sessions_of(const std::string& user_id) const {
  const std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [id, session] : sessions_) {
    if (session.user_id == user_id) out.push_back(id);
  }
  return out;
}

std::vector<std::string> SessionRegistry::detach(std::uint64_t connection, Millis now) {
  const std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (auto& [id, session] : sessions_) {
    // Sessions already detached keep their first time, so the grace counts from the first drop.
    if (session.connection == connection && !session.detached_since) {
      session.detached_since = now;
      out.push_back(id);
    }
  }
  return out;
}

std::optional<std::string> SessionRegistry::reattach(const std::string& user_id, SessionKind kind,
                                                     std::uint64_t connection) {
  const std::lock_guard lock(mutex_);
  for (auto& [id, session] : sessions_) {
    // Only detached sessions move; one still attached elsewhere is left alone.
    if (session.user_id == user_id && session.kind == kind && session.detached_since) {
      session.connection = connection;
      session.detached_since.reset();
      return id;
    }
  }
  return std::nullopt;
}

bool SessionRegistry::owned_by(const std::string& session_id, std::uint64_t connection) const {
  const std::lock_guard lock(mutex_);
  const auto found = sessions_.find(session_id);
  // A detached session is owned by no connection, not even the one it was on.
  return found != sessions_.end() && found->second.connection == connection && !found->second.detached_since;
}

std::vector<std::string> SessionRegistry::expired(Millis now, Millis grace) const {
  const std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [id, session] : sessions_) {
    // Example: detached at 1000 with a grace of 60000, it is listed from now = 61000.
    if (session.detached_since && now - *session.detached_since >= grace) out.push_back(id);
  }
  return out;
}

}  // namespace quillbay::server::live

#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "accounts/authenticator.h"
#include "common/result.h"
#include "http/router.h"
#include "storage/database.h"
#include "storage/migrations.h"

// The record of every finished live session: which profile, how it ended, how long it
// ran, and its conversation. The live-session module writes through record_session();
// users read their own records through the /api/session-history routes.
namespace quillbay::server::history {

// One line of a conversation. `role` is INTERVIEWER (a detected question), AI (an answer)
// or TRANSCRIPT (a raw fragment of the captured audio).
struct ConversationEntry {
  std::string role;
  std::string content;
  std::optional<std::string> timestamp;  // ISO 8601

  bool operator==(const ConversationEntry&) const = default;
};

struct SessionRecord {
  std::string id;
  std::string user_id;
  std::optional<std::string> profile_name;  // absent for a session without a profile
  std::string status;      // COMPLETED, or how the system ended it (AUTO_TERMINATED…)
  std::string started_at;  // ISO 8601
  std::int64_t duration_seconds = 0;
  std::vector<ConversationEntry> conversation;  // in the order it happened
};

struct SessionHistoryStats {
  std::int64_t total_sessions = 0;
  std::int64_t completed_sessions = 0;
  std::int64_t average_duration_seconds = 0;  // rounded to the nearest second
};

nlohmann::json to_json(const SessionRecord& record);
nlohmann::json to_json(const SessionHistoryStats& stats);

std::vector<storage::Migration> migrations();

// Stores a finished session with its whole conversation on `db`, inside the caller's
// transaction (the live-session module records a session in the transaction that closes
// it; every statement here is undone with it). `record.id` may be the live session's own
// id (recording it again then changes nothing and returns it) or empty (an id is chosen).
// Fails on a role other than INTERVIEWER, AI and TRANSCRIPT, a status that is not an
// upper-case word, a negative duration or an unknown user.
Result<std::string> record_session(storage::Connection& db, const SessionRecord& record);

class SessionHistory {
 public:
  // `database` must outlive the history and every route it registers.
  explicit SessionHistory(storage::Database& database) : database_(database) {}

  // record_session() below in a transaction of its own. Thread-safe.
  Result<std::string> record_session(const SessionRecord& record);

  // The user's sessions, newest first (at most `limit`).
  Result<std::vector<SessionRecord>> list(const std::string& user_id, std::int64_t limit = 500);

  // The user's session `id`, if it is theirs.
  Result<std::optional<SessionRecord>> find(const std::string& user_id, const std::string& id);

  Result<SessionHistoryStats> stats(const std::string& user_id);

  // Registers GET /api/session-history/user/{userId}, /api/session-history/{id} and
  // /api/session-history/stats/{userId}; a {userId} other than the caller's is refused.
  // `authenticator` must outlive the router.
  void add_routes(http::Router& router, const accounts::Authenticator& authenticator);

 private:
  Status load_conversations(storage::Connection& db, std::vector<SessionRecord>& records);

  storage::Database& database_;
};

}  // namespace quillbay::server::history

/*
 * Stores finished sessions and their conversations in two tables and serves them back per user.
 * The free record_session validates a record and writes it on a caller's connection, and
 * SessionHistory runs it in a transaction of its own. SessionHistory also lists, finds and
 * summarizes sessions, each on a connection leased from the shared database, and
 * load_conversations fills in the entries after the session rows are read. The routes authenticate
 * the caller and read only that caller's rows.
 */
#include "history/session_history.h"

#include <spdlog/spdlog.h>

#include <map>

#include "http/envelope.h"

namespace quillbay::server::history {
namespace {

using storage::Row;
using storage::Value;

// Any non-string value, such as SQL NULL, becomes absent.
std::optional<std::string> optional_text(const Value& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  return std::nullopt;
}

Value nullable(const std::optional<std::string>& text) {
  return text ? Value(*text) : Value(nullptr);
}

// One to 40 characters of upper-case letters and underscores: "AUTO_TERMINATED" passes, while
// "completed" and "" fail.
bool is_status(const std::string& status) {
  return !status.empty() && status.size() <= 40 &&
         status.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_") == std::string::npos;
}

// Mirrors the CHECK on session_entries.role, so a bad role is refused with a readable error before
// anything is written.
bool is_role(const std::string& role) {
  return role == "INTERVIEWER" || role == "AI" || role == "TRANSCRIPT";
}

// Indexes follow the order in kColumns. std::get throws if a column holds another type, so only
// profile_name may be NULL.
SessionRecord from_row(const Row& row) {
  SessionRecord record;
  record.id = std::get<std::string>(row[0]);
  record.user_id = std::get<std::string>(row[1]);
  record.profile_name = optional_text(row[2]);
  record.status = std::get<std::string>(row[3]);
  record.started_at = std::get<std::string>(row[4]);
  record.duration_seconds = std::get<std::int64_t>(row[5]);
  return record;
}

// list and find both use this list, so from_row's positional reads match both queries.
constexpr std::string_view kColumns =
    "id, user_id, profile_name, status, started_at, duration_seconds";

// The detail goes only to the log; the client sees a generic 500.
http::Response failure(std::string_view what, const std::string& error) {
  spdlog::error("{} failed error=\"{}\"", what, error);
  return http::error(500, "internal server error");
}

}  // namespace

// timestamp is left out for entries without one, while profileName is always present and null when
// absent.
nlohmann::json to_json(const SessionRecord& record) {
  nlohmann::json conversation = nlohmann::json::array();
  for (const ConversationEntry& entry : record.conversation) {
    nlohmann::json item = {{"role", entry.role}, {"content", entry.content}};
    if (entry.timestamp) item["timestamp"] = *entry.timestamp;
    conversation.push_back(std::move(item));
  }
  return {{"id", record.id},
          {"profileName",
           record.profile_name ? nlohmann::json(*record.profile_name) : nlohmann::json(nullptr)},
          {"status", record.status},
          {"startedAt", record.started_at},
          {"durationSeconds", record.duration_seconds},
          {"conversation", std::move(conversation)}};
}

nlohmann::json to_json(const SessionHistoryStats& stats) {
  return {{"totalSessions", stats.total_sessions},
          {"completedSessions", stats.completed_sessions},
          {"averageDurationSeconds", stats.average_duration_seconds}};
}

std::vector<storage::Migration> migrations() {
  // Deleting a user removes their records, and deleting a record removes its entries. The
  // (user_id, started_at) index serves the per-user newest-first listing, and (session_id,
  // position) keeps each conversation's lines ordered.
  return {{23, "create session history", R"sql(
CREATE TABLE session_records (
  id TEXT PRIMARY KEY NOT NULL,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  profile_name TEXT,
  status TEXT NOT NULL,
  started_at TEXT NOT NULL,
  duration_seconds INTEGER NOT NULL CHECK (duration_seconds >= 0),
  recorded_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
CREATE INDEX session_records_by_user ON session_records(user_id, started_at);
CREATE TABLE session_entries (
  session_id TEXT NOT NULL REFERENCES session_records(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  role TEXT NOT NULL CHECK (role IN ('INTERVIEWER', 'AI', 'TRANSCRIPT')),
  content TEXT NOT NULL,
  timestamp TEXT,
  PRIMARY KEY (session_id, position)
) WITHOUT ROWID;
)sql"}};
}

Result<std::string> record_session(storage::Connection& db, const SessionRecord& record) {
  // All checks run before the first insert, so an invalid record writes nothing.
  if (!is_status(record.status))
    return Error{"status must be an upper-case word: " + record.status};
  if (record.duration_seconds < 0) return Error{"duration must not be negative"};
  for (const ConversationEntry& entry : record.conversation)
    if (!is_role(entry.role)) return Error{"unknown conversation role " + entry.role};

  // An empty id is bound as NULL, so COALESCE turns 16 random bytes into 32 lower-case hex
  // characters. On an existing id, DO NOTHING leaves the row alone and RETURNING yields no row,
  // which is how a repeat is detected.
  auto inserted = db.query(
      "INSERT INTO session_records (id, user_id, profile_name, status, started_at,"
      " duration_seconds) VALUES (COALESCE(?1, lower(hex(randomblob(16)))), ?2, ?3, ?4, ?5, ?6)"
      " ON CONFLICT (id) DO NOTHING RETURNING id",
      {record.id.empty() ? Value(nullptr) : Value(record.id), record.user_id,
       nullable(record.profile_name), record.status, record.started_at, record.duration_seconds});
  if (!inserted) return Error{"record session: " + inserted.error()};
  if (inserted->empty()) {
    // Recorded before: the same session again is not a new one.
    auto owner = db.query("SELECT user_id FROM session_records WHERE id = ?1", {record.id});
    // Only the same user's existing record counts as a repeat. Its id is returned without touching
    // its entries, so the conversation is not stored twice. A different owner, or a failed or
    // empty lookup, is reported as a taken id.
    if (!owner || owner->empty() || std::get<std::string>(owner->front()[0]) != record.user_id)
      return Error{"session id " + record.id + " is taken"};
    return record.id;
  }
  const std::string id = std::get<std::string>(inserted->front()[0]);
  // Positions run 0, 1, 2… in vector order, the order that readers get back through ORDER BY
  // position.
  std::int64_t position = 0;
  for (const ConversationEntry& entry : record.conversation) {
    // A failed entry returns early and leaves the session row and earlier entries for the caller's
    // transaction to undo.
    if (Status added = db.execute(
            "INSERT INTO session_entries (session_id, position, role, content, timestamp)"
            " VALUES (?1, ?2, ?3, ?4, ?5)",
            {id, position++, entry.role, entry.content, nullable(entry.timestamp)});
        !added)
      return Error{"record conversation: " + added.error()};
  }
  return id;
}

Result<std::string> SessionHistory::record_session(const SessionRecord& record) {
  std::string id;
  auto lease = database_.acquire();
  // The lambda sets id through the captured reference only on success; an error Status it returns
  // becomes the transaction's result.
  Status stored = lease->transaction([&](storage::Connection& db) -> Status {
    auto recorded = history::record_session(db, record);
    if (!recorded) return recorded.status();
    id = std::move(*recorded);
    return {};
  });
  if (!stored) return Error{stored.error()};
  return id;
}

// Runs one query per record and appends to each conversation, so records should arrive with the
// empty conversations from_row leaves.
Status SessionHistory::load_conversations(storage::Connection& db,
                                          std::vector<SessionRecord>& records) {
  for (SessionRecord& record : records) {
    auto rows = db.query(
        "SELECT role, content, timestamp FROM session_entries WHERE session_id = ?1"
        " ORDER BY position",
        {record.id});
    if (!rows) return Error{"read conversation: " + rows.error()};
    for (const Row& row : *rows)
      record.conversation.push_back(
          {std::get<std::string>(row[0]), std::get<std::string>(row[1]), optional_text(row[2])});
  }
  return {};
}

Result<std::vector<SessionRecord>> SessionHistory::list(const std::string& user_id,
                                                        std::int64_t limit) {
  auto lease = database_.acquire();
  // started_at is compared as text, which orders ISO 8601 stamps written in one format by time.
  // rowid breaks ties, so the later insert comes first.
  auto rows = lease->query("SELECT " + std::string(kColumns) +
                               " FROM session_records WHERE user_id = ?1"
                               " ORDER BY started_at DESC, rowid DESC LIMIT ?2",
                           {user_id, limit});
  if (!rows) return Error{"list sessions: " + rows.error()};
  std::vector<SessionRecord> records;
  for (const Row& row : *rows) records.push_back(from_row(row));
  if (Status loaded = load_conversations(*lease, records); !loaded) return Error{loaded.error()};
  return records;
}

Result<std::optional<SessionRecord>> SessionHistory::find(const std::string& user_id,
                                                          const std::string& id) {
  auto lease = database_.acquire();
  // Matching on both id and user_id makes another user's session look the same as a missing one.
  auto rows = lease->query(
      "SELECT " + std::string(kColumns) + " FROM session_records WHERE id = ?1 AND user_id = ?2",
      {id, user_id});
  if (!rows) return Error{"read session: " + rows.error()};
  if (rows->empty()) return std::optional<SessionRecord>();
  std::vector<SessionRecord> records{from_row(rows->front())};
  if (Status loaded = load_conversations(*lease, records); !loaded) return Error{loaded.error()};
  return std::optional<SessionRecord>(std::move(records.front()));
}

Result<SessionHistoryStats> SessionHistory::stats(const std::string& user_id) {
  auto lease = database_.acquire();
  // SUM(status = 'COMPLETED') counts the rows where the comparison gives 1. With no rows, SUM and
  // AVG are NULL, hence COALESCE to 0. AVG is rounded before CAST, so durations 61 and 10 give
  // 35.5 and then 36.
  auto rows = lease->query(
      "SELECT COUNT(*), COALESCE(SUM(status = 'COMPLETED'), 0),"
      " COALESCE(CAST(ROUND(AVG(duration_seconds)) AS INTEGER), 0)"
      " FROM session_records WHERE user_id = ?1",
      {user_id});
  if (!rows) return Error{"session statistics: " + rows.error()};
  // An aggregate without GROUP BY always returns one row, so front() exists.
  const Row& row = rows->front();
  return SessionHistoryStats{std::get<std::int64_t>(row[0]), std::get<std::int64_t>(row[1]),
                             std::get<std::int64_t>(row[2])};
}

void SessionHistory::add_routes(http::Router& router,
                                const accounts::Authenticator& authenticator) {
  router.add(
      "GET", "/api/session-history/user/{userId}",
      authenticator.require_user([this](const http::Request& request, const std::string& user) {
        // The authenticated user must equal the path's userId; otherwise the prepared refusal is
        // returned.
        if (auto refused = accounts::forbid_other_user(user, request.path_params.at("userId")))
          return std::move(*refused);
        auto records = list(user);
        if (!records) return failure("list sessions", records.error());
        nlohmann::json list = nlohmann::json::array();
        for (const SessionRecord& record : *records) list.push_back(to_json(record));
        return http::ok(list);
      }));
  router.add(
      "GET", "/api/session-history/stats/{userId}",
      authenticator.require_user([this](const http::Request& request, const std::string& user) {
        if (auto refused = accounts::forbid_other_user(user, request.path_params.at("userId")))
          return std::move(*refused);
        auto figures = stats(user);
        if (!figures) return failure("session statistics", figures.error());
        return http::ok(to_json(*figures));
      }));
  router.add(
      "GET", "/api/session-history/{id}",
      authenticator.require_user([this](const http::Request& request, const std::string& user) {
        // This path has no userId; find itself limits the lookup to the caller, so another user's
        // id answers 404.
        auto record = find(user, request.path_params.at("id"));
        if (!record) return failure("read session", record.error());
        if (!*record) return http::error(404, "session not found");
        return http::ok(to_json(**record));
      }));
}

}  // namespace quillbay::server::history

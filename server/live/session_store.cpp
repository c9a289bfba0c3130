/*
 * Persists live sessions in SQL: opens a session row and counts its usage, charges checkpoints
 * against the user's balance, appends conversation entries, and closes sessions with a history
 * record. Multi-step operations run in db.transaction, and an error returned from the lambda,
 * including the recorder's, fails the whole operation. close_in holds the closing work shared by
 * close_session and recover_open_sessions inside their transaction. The status = 'ACTIVE' guard
 * makes closing happen once: a later close gets nullopt. The per-user quick-ask conversation is
 * kept alongside.
 */
#include "live/session_store.h"

#include <algorithm>

#include "accounts/balance.h"

namespace quillbay::server::live {
namespace {

using storage::Value;

// A NULL column, as for a session opened without a profile, becomes nullopt.
std::optional<std::string> optional_text(const Value& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  return std::nullopt;
}

// Any other name falls back to interview; the kind column's CHECK admits only the three names.
SessionKind kind_from(const std::string& name) {
  if (name == "practice") return SessionKind::kPractice;
  if (name == "quick_ask") return SessionKind::kQuickAsk;
  return SessionKind::kInterview;
}

// Expects each row as (text role, text content, integer at); std::get throws on any other type.
Result<std::vector<Entry>> entries(storage::Connection& db, std::string_view sql, const std::string& key) {
  auto rows = db.query(sql, {key});
  if (!rows) return Error{"read conversation: " + rows.error()};
  std::vector<Entry> out;
  for (const auto& row : *rows) {
    out.push_back({std::get<std::string>(row[0]), std::get<std::string>(row[1]), std::get<std::int64_t>(row[2])});
  }
  return out;
}

// Closes `session_id` (which must be open) inside the caller's transaction.
Result<std::optional<FinishedSession>> close_in(storage::Connection& db, const std::string& session_id,
                                                const std::string& status, Millis now,
                                                const SessionRecorder& recorder) {
  // RETURNING reads the columns of the row just closed; the status guard lets only one of two
  // racing closes update it.
  auto rows = db.query(
      "UPDATE live_sessions SET status = ?2, ended_at = ?3 WHERE id = ?1 AND status = 'ACTIVE'"
      " RETURNING user_id, kind, profile_name, started_at, charged_seconds",
      {session_id, status, now});
  if (!rows) return Error{"close session: " + rows.error()};
  // No row means the session is unknown or already ended, which is a normal nullopt result, not an
  // error.
  if (rows->empty()) return std::optional<FinishedSession>();
  const auto& row = rows->front();
  FinishedSession finished{session_id,
                           std::get<std::string>(row[0]),
                           kind_from(std::get<std::string>(row[1])),
                           optional_text(row[2]),
                           status,
                           std::get<std::int64_t>(row[3]),
                           now,
                           std::get<std::int64_t>(row[4]),
                           {}};
  // Ordering by seq gives the entries in the order they were appended.
  auto conversation = entries(
      db, "SELECT role, content, at FROM live_session_entries WHERE session_id = ?1 ORDER BY seq", session_id);
  if (!conversation) return Error{conversation.error()};
  finished.conversation = std::move(*conversation);
  // The recorder writes through the same transaction; its failure undoes the close, so the session
  // stays open.
  if (recorder) {
    if (Status recorded = recorder(db, finished); !recorded) return Error{"record session: " + recorded.error()};
  }
  return std::optional(std::move(finished));
}

}  // namespace

// The return after the switch covers values outside the three enumerators.
const char* kind_name(SessionKind kind) {
  switch (kind) {
    case SessionKind::kInterview: return "interview";
    case SessionKind::kPractice: return "practice";
    case SessionKind::kQuickAsk: return "quick_ask";
  }
  return "interview";
}

// Migration 9 creates the session, entry and quick-ask tables; the partial index covers only
// ACTIVE rows, the ones recovery searches for.
std::vector<storage::Migration> migrations() {
  return {{9, "create live sessions",
           R"sql(
CREATE TABLE live_sessions (
  id TEXT PRIMARY KEY NOT NULL,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  kind TEXT NOT NULL CHECK (kind IN ('interview', 'practice', 'quick_ask')),
  profile_name TEXT,
  language TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'ACTIVE',
  started_at INTEGER NOT NULL,
  checkpoint_at INTEGER NOT NULL,
  ended_at INTEGER,
  charged_seconds INTEGER NOT NULL DEFAULT 0 CHECK (charged_seconds >= 0)
);
CREATE INDEX live_sessions_open ON live_sessions(status) WHERE status = 'ACTIVE';
CREATE TABLE live_session_entries (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  session_id TEXT NOT NULL REFERENCES live_sessions(id) ON DELETE CASCADE,
  role TEXT NOT NULL,
  content TEXT NOT NULL,
  at INTEGER NOT NULL
);
CREATE INDEX live_session_entries_by_session ON live_session_entries(session_id, seq);
CREATE TABLE quick_ask_messages (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  role TEXT NOT NULL,
  content TEXT NOT NULL,
  at INTEGER NOT NULL
);
CREATE INDEX quick_ask_messages_by_user ON quick_ask_messages(user_id, seq);
)sql"}};
}

Result<std::int64_t> open_session(storage::Connection& db, const NewSession& session) {
  std::int64_t balance = 0;
  const Status done = db.transaction([&](storage::Connection& tx) -> Status {
    const Value profile = session.profile_name ? Value(*session.profile_name) : Value(nullptr);
    // ?6 is bound to both started_at and checkpoint_at, so a session never charged is recovered as
    // ending at its start.
    if (Status inserted = tx.execute(
            "INSERT INTO live_sessions (id, user_id, kind, profile_name, language, started_at, checkpoint_at)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)",
            {session.id, session.user_id, std::string(kind_name(session.kind)), profile, session.language,
             session.started_at});
        !inserted) {
      return Error{"open session: " + inserted.error()};
    }
    // A usage entry from the first second, so the session counts even if it is never charged.
    if (Status counted = accounts::record_session_usage(tx, session.user_id, session.id, 0); !counted) return counted;
    // The balance is read after the usage entry, inside the same transaction.
    auto stats = accounts::user_stats(tx, session.user_id);
    if (!stats) return stats.status();
    balance = stats->balance_seconds;
    return {};
  });
  // On failure the transaction's error is returned and the balance read inside it is dropped.
  if (!done) return Error{done.error()};
  return balance;
}

Result<Charge> charge(storage::Connection& db, const std::string& session_id, std::int64_t due_seconds, Millis now) {
  Charge result{};
  const Status done = db.transaction([&](storage::Connection& tx) -> Status {
    // The charged total comes from the stored row rather than the caller, so the new total is
    // always stored total plus this charge.
    auto rows = tx.query("SELECT user_id, charged_seconds FROM live_sessions WHERE id = ?1", {session_id});
    if (!rows) return Error{"read session: " + rows.error()};
    if (rows->empty()) return Error{"unknown session " + session_id};
    const auto user_id = std::get<std::string>(rows->front()[0]);
    const auto charged = std::get<std::int64_t>(rows->front()[1]);
    auto stats = accounts::user_stats(tx, user_id);
    if (!stats) return stats.status();
    // Example: due 7 with balance 1 takes 1; a negative due takes 0; a zero balance takes nothing.
    const std::int64_t take = std::clamp<std::int64_t>(due_seconds, 0, stats->balance_seconds);
    // balance_after is computed here, not read back after the usage update.
    result = {charged + take, stats->balance_seconds - take};
    // The usage entry receives the session's cumulative total, not the increment.
    if (Status used = accounts::record_session_usage(tx, user_id, session_id, result.charged_total); !used) return used;
    // checkpoint_at moves to `now`, which is where recovery will end the session after a crash.
    return tx.execute("UPDATE live_sessions SET charged_seconds = ?2, checkpoint_at = ?3 WHERE id = ?1",
                      {session_id, result.charged_total, now});
  });
  if (!done) return Error{"charge session: " + done.error()};
  return result;
}

// A single insert with no transaction; seq orders the entries.
Status append_entry(storage::Connection& db, const std::string& session_id, const Entry& entry) {
  return db.execute("INSERT INTO live_session_entries (session_id, role, content, at) VALUES (?1, ?2, ?3, ?4)",
                    {session_id, entry.role, entry.content, entry.at});
}

Result<std::optional<FinishedSession>> close_session(storage::Connection& db, const std::string& session_id,
                                                     const std::string& status, Millis now,
                                                     const SessionRecorder& recorder) {
  std::optional<FinishedSession> finished;
  const Status done = db.transaction([&](storage::Connection& tx) -> Status {
    auto closed = close_in(tx, session_id, status, now, recorder);
    if (!closed) return closed.status();
    // An already-ended session gives nullopt here, which close_session returns as a success.
    finished = std::move(*closed);
    return {};
  });
  if (!done) return Error{done.error()};
  return finished;
}

Result<std::vector<FinishedSession>> recover_open_sessions(storage::Connection& db, Millis now,
                                                           const SessionRecorder& recorder) {
  std::vector<FinishedSession> recovered;
  const Status done = db.transaction([&](storage::Connection& tx) -> Status {
    // Every ACTIVE row is closed in this one transaction; one failure aborts the whole recovery.
    auto open = tx.query("SELECT id, checkpoint_at FROM live_sessions WHERE status = 'ACTIVE'");
    if (!open) return Error{"find open sessions: " + open.error()};
    for (const auto& row : *open) {
      // The session ended, as far as anyone can know, at its last checkpoint.
      const Millis ended = std::min(now, std::get<std::int64_t>(row[1]));
      auto closed = close_in(tx, std::get<std::string>(row[0]), kStatusAutoTerminated, ended, recorder);
      if (!closed) return closed.status();
      // Rows close_in found no longer open are left out of the result.
      if (*closed) recovered.push_back(std::move(**closed));
    }
    return {};
  });
  if (!done) return Error{done.error()};
  return recovered;
}

Result<std::vector<Entry>> quick_ask_history(storage::Connection& db, const std::string& user_id) {
  return entries(db, "SELECT role, content, at FROM quick_ask_messages WHERE user_id = ?1 ORDER BY seq", user_id);
}

Status append_quick_ask(storage::Connection& db, const std::string& user_id, const Entry& entry) {
  return db.execute("INSERT INTO quick_ask_messages (user_id, role, content, at) VALUES (?1, ?2, ?3, ?4)",
                    {user_id, entry.role, entry.content, entry.at});
}

// Deletes all of this user's messages and no one else's.
Status clear_quick_ask(storage::Connection& db, const std::string& user_id) {
  return db.execute("DELETE FROM quick_ask_messages WHERE user_id = ?1", {user_id});
}

}  // namespace quillbay::server::live

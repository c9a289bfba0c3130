#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "live/meter.h"
#include "storage/database.h"
#include "storage/migrations.h"

// What the database keeps of live sessions while they run: the session row with the
// seconds charged so far, and its conversation as it happens. Both survive a crash, so a
// session that was open when the server died is closed and recorded on the next start
// with exactly the time that had been charged: never charged twice, never credited.
// Also the quick-ask conversation that persists per user.
namespace quillbay::server::live {

// The three namespaces' kinds of session, as stored: "interview", "practice", "quick_ask".
enum class SessionKind { kInterview, kPractice, kQuickAsk };
const char* kind_name(SessionKind kind);

// How a session ended, as its history record shows it.
inline constexpr const char* kStatusCompleted = "COMPLETED";            // the user's stop, or the time ran out
inline constexpr const char* kStatusAutoTerminated = "AUTO_TERMINATED";  // ended by the system

std::vector<storage::Migration> migrations();

struct NewSession {
  std::string id;
  std::string user_id;
  SessionKind kind;
  std::optional<std::string> profile_name;
  std::string language;
  Millis started_at;
};

// One conversation entry: role "INTERVIEWER", "AI", "TRANSCRIPT" or "USER".
struct Entry {
  std::string role;
  std::string content;
  Millis at;
};

// A session that has just ended, for its history record.
struct FinishedSession {
  std::string id;
  std::string user_id;
  SessionKind kind;
  std::optional<std::string> profile_name;
  std::string status;
  Millis started_at;
  Millis ended_at;
  std::int64_t duration_seconds;  // the seconds charged
  std::vector<Entry> conversation;
};

// Writes a finished session's history record, inside the closing transaction.
using SessionRecorder = std::function<Status(storage::Connection&, const FinishedSession&)>;

// The outcome of a checkpoint.
struct Charge {
  std::int64_t charged_total;  // seconds charged to the session so far
  std::int64_t balance_after;  // the user's balance afterwards
};

// Creates the session row and counts the session against the user; returns the user's
// balance at the start.
Result<std::int64_t> open_session(storage::Connection& db, const NewSession& session);

// Charges `due_seconds` more to the session, but never more than the user's balance; the
// session's row and the user's usage change in one transaction.
Result<Charge> charge(storage::Connection& db, const std::string& session_id, std::int64_t due_seconds,
                      Millis now);

Status append_entry(storage::Connection& db, const std::string& session_id, const Entry& entry);

// Ends an open session with `status` and hands it to `recorder` (when given) in the same
// transaction. Returns nullopt when the session was not open (already ended).
Result<std::optional<FinishedSession>> close_session(storage::Connection& db, const std::string& session_id,
                                                     const std::string& status, Millis now,
                                                     const SessionRecorder& recorder);

// Closes every session still open (left by a crash) as ended by the system; returns them.
Result<std::vector<FinishedSession>> recover_open_sessions(storage::Connection& db, Millis now,
                                                           const SessionRecorder& recorder);

// The user's quick-ask conversation, oldest first; role "user" or "ai".
Result<std::vector<Entry>> quick_ask_history(storage::Connection& db, const std::string& user_id);
Status append_quick_ask(storage::Connection& db, const std::string& user_id, const Entry& entry);
Status clear_quick_ask(storage::Connection& db, const std::string& user_id);

}  // namespace quillbay::server::live

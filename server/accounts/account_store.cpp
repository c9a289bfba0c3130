/*
 * Maps the accounts tables to typed records: each function runs one parameterised statement, or
 * one transaction, on a Connection the caller supplies, and turns the rows into User, TokenOwner
 * or PendingCode values. Columns are decoded by position through text and integer, which fall back
 * to an empty string or 0 when a column holds another type or NULL. Lookups give an empty optional
 * when no row matches and an Error with a prefixed message when the query fails. Conditional
 * writes use RETURNING, so the caller learns from the row count whether a row was matched.
 */
#include "accounts/account_store.h"

namespace quillbay::server::accounts {
namespace {

using storage::Row;
using storage::Value;

std::string text(const Value& value) {
  const auto* s = std::get_if<std::string>(&value);
  return s ? *s : std::string();
}

std::int64_t integer(const Value& value) {
  const auto* n = std::get_if<std::int64_t>(&value);
  return n ? *n : 0;
}

// The order here fixes the row indexes user_from reads. created_at is column 7 and
// pin_recovery_sent_at is column 8, which differs from their order in the table.
constexpr const char* kUserColumns =
    "id, email, first_name, last_name, pin_hash, is_verified, onboarding_completed, created_at,"
    " pin_recovery_sent_at";

User user_from(const Row& row) {
  User user;
  user.id = text(row[0]);
  user.email = text(row[1]);
  user.first_name = text(row[2]);
  user.last_name = text(row[3]);
  // pin_hash is set only when the column holds text, so a NULL column leaves the optional empty
  // rather than holding an empty string.
  if (std::holds_alternative<std::string>(row[4])) user.pin_hash = text(row[4]);
  user.is_verified = integer(row[5]) != 0;
  user.onboarding_completed = integer(row[6]) != 0;
  user.created_at = text(row[7]);
  user.pin_recovery_sent_at = integer(row[8]);
  return user;
}

// `where` is pasted into the SQL text and must be a fixed clause that refers to ?1; only `value`
// is bound. Only the first row is used; the id and email columns are unique.
Result<std::optional<User>> one_user(storage::Connection& db, const std::string& where,
                                     const std::string& value) {
  auto rows = db.query(std::string("SELECT ") + kUserColumns + " FROM users WHERE " + where,
                       {value});
  if (!rows) return Error{"read user: " + rows.error()};
  if (rows->empty()) return std::optional<User>();
  return std::optional(user_from(rows->front()));
}

}  // namespace

// Migration version 2 creates all four tables. Deleting a user cascades to its tokens, code and
// balance entries. UNIQUE (kind, reference) lets a ledger entry with a given reference, such as a
// sign-up grant, be stored only once.
std::vector<storage::Migration> migrations() {
  return {{2, "create accounts",
           R"sql(
CREATE TABLE users (
  id TEXT PRIMARY KEY NOT NULL,
  email TEXT NOT NULL UNIQUE,
  first_name TEXT NOT NULL,
  last_name TEXT NOT NULL,
  pin_hash TEXT,
  is_verified INTEGER NOT NULL DEFAULT 0,
  onboarding_completed INTEGER NOT NULL DEFAULT 0,
  pin_recovery_sent_at INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
CREATE TABLE auth_tokens (
  token_hash TEXT PRIMARY KEY NOT NULL,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE INDEX auth_tokens_by_user ON auth_tokens(user_id, expires_at);
CREATE TABLE verification_codes (
  user_id TEXT PRIMARY KEY NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  code_hash TEXT NOT NULL,
  sent_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  failed_attempts INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE balance_entries (
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  kind TEXT NOT NULL CHECK (kind IN ('grant', 'purchase', 'usage')),
  reference TEXT NOT NULL,
  seconds INTEGER NOT NULL CHECK (seconds >= 0),
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  UNIQUE (kind, reference)
);
CREATE INDEX balance_entries_by_user ON balance_entries(user_id, kind);
)sql"}};
}

Result<std::optional<User>> find_user(storage::Connection& db, const std::string& id) {
  return one_user(db, "id = ?1", id);
}

Result<std::optional<User>> find_user_by_email(storage::Connection& db, const std::string& email) {
  return one_user(db, "email = ?1", email);
}

Result<bool> insert_user(storage::Connection& db, const User& user) {
  // A missing PIN is bound as NULL, which matches the nullable pin_hash column.
  const Value pin = user.pin_hash ? Value(*user.pin_hash) : Value(nullptr);
  // A clash on email inserts nothing and returns no row, so the result is false rather than an
  // error. A clash on id is not covered by this conflict target and reaches the caller as an
  // error. created_at and pin_recovery_sent_at take their column defaults, and the booleans are
  // bound as 0 or 1.
  auto rows = db.query(
      "INSERT INTO users (id, email, first_name, last_name, pin_hash, is_verified,"
      " onboarding_completed) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"
      " ON CONFLICT (email) DO NOTHING RETURNING id",
      {user.id, user.email, user.first_name, user.last_name, pin,
       std::int64_t{user.is_verified}, std::int64_t{user.onboarding_completed}});
  if (!rows) return Error{"insert user: " + rows.error()};
  return !rows->empty();
}

Status set_pin_hash(storage::Connection& db, const std::string& user_id,
                    const std::string& pin_hash) {
  return db.execute("UPDATE users SET pin_hash = ?2 WHERE id = ?1", {user_id, pin_hash});
}

Result<bool> claim_pin_recovery(storage::Connection& db, const std::string& user_id,
                                std::int64_t now, std::int64_t cooldown) {
  // The check and the write happen in one UPDATE, so concurrent callers cannot both pass. Example
  // with now=1000 and cooldown=300: the row matches only if the last mail was at 700 or earlier,
  // and it is then set to 1000. A second request gets no row because 1000 > 700. A user never
  // mailed holds 0 and matches whenever now ≥ cooldown.
  auto rows = db.query(
      "UPDATE users SET pin_recovery_sent_at = ?2 WHERE id = ?1 AND pin_recovery_sent_at <= ?3"
      " RETURNING id",
      {user_id, now, now - cooldown});
  if (!rows) return Error{"claim PIN recovery: " + rows.error()};
  return !rows->empty();
}

Status release_pin_recovery(storage::Connection& db, const std::string& user_id,
                            std::int64_t sent_at) {
  // sent_at is written back unconditionally, which undoes the claim's timestamp.
  return db.execute("UPDATE users SET pin_recovery_sent_at = ?2 WHERE id = ?1",
                    {user_id, sent_at});
}

Status set_verified(storage::Connection& db, const std::string& user_id) {
  return db.execute("UPDATE users SET is_verified = 1 WHERE id = ?1", {user_id});
}

Status set_onboarding_completed(storage::Connection& db, const std::string& user_id) {
  return db.execute("UPDATE users SET onboarding_completed = 1 WHERE id = ?1", {user_id});
}

Status set_names(storage::Connection& db, const std::string& user_id,
                 const std::string& first_name, const std::string& last_name) {
  return db.execute("UPDATE users SET first_name = ?2, last_name = ?3 WHERE id = ?1",
                    {user_id, first_name, last_name});
}

Status insert_token(storage::Connection& db, const std::string& token_hash,
                    const std::string& user_id, std::int64_t now, std::int64_t expires_at) {
  // The sweep and the insert run in one transaction, so a failed insert also keeps the expired
  // tokens. Tokens with expires_at ≤ now are removed, matching token_user, which accepts only
  // expires_at > now.
  return db.transaction([&](storage::Connection& c) -> Status {
    if (Status swept = c.execute("DELETE FROM auth_tokens WHERE user_id = ?1 AND expires_at <= ?2",
                                 {user_id, now});
        !swept) {
      return swept;
    }
    return c.execute(
        "INSERT INTO auth_tokens (token_hash, user_id, created_at, expires_at)"
        " VALUES (?1, ?2, ?3, ?4)",
        {token_hash, user_id, now, expires_at});
  });
}

Result<std::optional<TokenOwner>> token_user(storage::Connection& db,
                                             const std::string& token_hash, std::int64_t now) {
  // A token that expires exactly at `now` is already refused.
  auto rows = db.query(
      "SELECT user_id, expires_at FROM auth_tokens WHERE token_hash = ?1 AND expires_at > ?2",
      {token_hash, now});
  if (!rows) return Error{"read token: " + rows.error()};
  if (rows->empty()) return std::optional<TokenOwner>();
  return std::optional(
      TokenOwner{.user_id = text(rows->front()[0]), .expires_at = integer(rows->front()[1])});
}

Result<std::optional<PendingCode>> find_code(storage::Connection& db, const std::string& user_id) {
  // user_id is the primary key of verification_codes, so at most one pending code exists per user.
  auto rows = db.query(
      "SELECT code_hash, sent_at, expires_at, failed_attempts FROM verification_codes"
      " WHERE user_id = ?1",
      {user_id});
  if (!rows) return Error{"read verification code: " + rows.error()};
  if (rows->empty()) return std::optional<PendingCode>();
  const Row& row = rows->front();
  return std::optional(PendingCode{.code_hash = text(row[0]),
                                   .sent_at = integer(row[1]),
                                   .expires_at = integer(row[2]),
                                   .failed_attempts = static_cast<int>(integer(row[3]))});
}

Status put_code(storage::Connection& db, const std::string& user_id, const PendingCode& code) {
  // The upsert always resets failed_attempts to 0 and ignores code.failed_attempts. A new code
  // therefore restarts the attempt count.
  return db.execute(
      "INSERT INTO verification_codes (user_id, code_hash, sent_at, expires_at, failed_attempts)"
      " VALUES (?1, ?2, ?3, ?4, 0) ON CONFLICT (user_id) DO UPDATE SET"
      " code_hash = excluded.code_hash, sent_at = excluded.sent_at,"
      " expires_at = excluded.expires_at, failed_attempts = 0",
      {user_id, code.code_hash, code.sent_at, code.expires_at});
}

Status count_failed_code(storage::Connection& db, const std::string& user_id) {
  // The increment is done in SQL, so concurrent failures each add one. When no code row exists,
  // nothing changes.
  return db.execute(
      "UPDATE verification_codes SET failed_attempts = failed_attempts + 1 WHERE user_id = ?1",
      {user_id});
}

Status delete_code(storage::Connection& db, const std::string& user_id) {
  return db.execute("DELETE FROM verification_codes WHERE user_id = ?1", {user_id});
}

Status mark_code_unsent(storage::Connection& db, const std::string& user_id,
                        const std::string& code_hash) {
  // Matching code_hash as well means that if a newer code has replaced this one, the newer code's
  // sent_at is left alone.
  return db.execute(
      "UPDATE verification_codes SET sent_at = 0 WHERE user_id = ?1 AND code_hash = ?2",
      {user_id, code_hash});
}

}  // namespace quillbay::server::accounts

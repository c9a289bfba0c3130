#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "storage/database.h"
#include "storage/migrations.h"

// The accounts module's tables and every query on them. Times are whole seconds since the
// Unix epoch unless named otherwise; callers pass "now" so that rules stay testable.
namespace quillbay::server::accounts {

// Schema of users, sign-in tokens, verification codes and the balance ledger.
std::vector<storage::Migration> migrations();

struct User {
  std::string id;
  std::string email;  // lower case
  std::string first_name;
  std::string last_name;
  std::optional<std::string> pin_hash;  // absent: the account has no PIN
  bool is_verified = false;
  bool onboarding_completed = false;
  std::string created_at;                // ISO 8601, UTC
  std::int64_t pin_recovery_sent_at = 0; // when a recovered PIN was last mailed
};

Result<std::optional<User>> find_user(storage::Connection& db, const std::string& id);
Result<std::optional<User>> find_user_by_email(storage::Connection& db, const std::string& email);

// Inserts `user` (its created_at is set by the database). False when the address is
// already taken.
Result<bool> insert_user(storage::Connection& db, const User& user);

Status set_pin_hash(storage::Connection& db, const std::string& user_id,
                    const std::string& pin_hash);
// Takes the right to mail the user a recovered PIN at `now`, unless one was mailed within
// `cooldown` seconds (then false). Only one of several concurrent requests gets it.
Result<bool> claim_pin_recovery(storage::Connection& db, const std::string& user_id,
                                std::int64_t now, std::int64_t cooldown);
// Gives the right back after the mail failed, restoring the previous time `sent_at`.
Status release_pin_recovery(storage::Connection& db, const std::string& user_id,
                            std::int64_t sent_at);
Status set_verified(storage::Connection& db, const std::string& user_id);
Status set_onboarding_completed(storage::Connection& db, const std::string& user_id);
Status set_names(storage::Connection& db, const std::string& user_id,
                 const std::string& first_name, const std::string& last_name);

// Stores a sign-in token by its hash; removes the user's expired ones on the way.
Status insert_token(storage::Connection& db, const std::string& token_hash,
                    const std::string& user_id, std::int64_t now, std::int64_t expires_at);
// The owner of an unexpired token with this hash, and when the token expires.
struct TokenOwner {
  std::string user_id;
  std::int64_t expires_at = 0;
};
Result<std::optional<TokenOwner>> token_user(storage::Connection& db,
                                             const std::string& token_hash, std::int64_t now);

// The one pending verification code of a user.
struct PendingCode {
  std::string code_hash;
  std::int64_t sent_at = 0;  // 0 when its mail could not be sent
  std::int64_t expires_at = 0;
  int failed_attempts = 0;
};

Result<std::optional<PendingCode>> find_code(storage::Connection& db, const std::string& user_id);
// Replaces the user's pending code, with no failed attempts.
Status put_code(storage::Connection& db, const std::string& user_id, const PendingCode& code);
Status count_failed_code(storage::Connection& db, const std::string& user_id);
Status delete_code(storage::Connection& db, const std::string& user_id);
// Marks the code with this hash as never sent, so that a resend need not wait.
Status mark_code_unsent(storage::Connection& db, const std::string& user_id,
                        const std::string& code_hash);

}  // namespace quillbay::server::accounts

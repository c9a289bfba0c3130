#pragma once

#include <cstdint>
#include <string>

#include "common/result.h"
#include "storage/database.h"

// A user's prepaid session time, kept as a ledger: time granted at sign-up, time bought,
// and time used by each session. The balance is what the ledger adds up to, so it never
// disagrees with the statistics. Payments and session metering write here through these
// functions, not through the table.
namespace quillbay::server::accounts {

// The user statistics the dashboard, the account page and the balance checks read.
struct UserStats {
  std::int64_t balance_seconds = 0;
  std::int64_t total_seconds_purchased = 0;
  std::int64_t total_seconds_used = 0;
  std::int64_t total_minutes_purchased = 0;  // whole minutes, rounded down
  std::int64_t total_sessions = 0;
  std::int64_t total_transactions = 0;  // completed top-ups
};

// Grants `seconds` without a purchase (the starting balance). `reference` makes the
// grant happen once however often it is repeated.
Status grant_time(storage::Connection& db, const std::string& user_id,
                  const std::string& reference, std::int64_t seconds);

// Credits the time of a completed top-up; crediting the same `transaction_id` again
// changes nothing.
Status credit_purchase(storage::Connection& db, const std::string& user_id,
                       const std::string& transaction_id, std::int64_t seconds);

// Records that session `session_id` has used `seconds_used` in total so far (a later call
// for the same session replaces the figure). Every recorded session counts as held.
Status record_session_usage(storage::Connection& db, const std::string& user_id,
                            const std::string& session_id, std::int64_t seconds_used);

// The user's statistics; the balance is never below zero.
Result<UserStats> user_stats(storage::Connection& db, const std::string& user_id);

}  // namespace quillbay::server::accounts

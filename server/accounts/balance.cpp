/*
 * Keeps the time ledger in balance_entries, one row per kind and reference, and derives each
 * user's statistics by summing the rows of each kind.
 */
#include "accounts/balance.h"

#include <algorithm>

namespace quillbay::server::accounts {
namespace {

constexpr std::int64_t kSecondsPerMinute = 60;

Status add_entry(storage::Connection& db, const std::string& user_id, std::string_view kind,
                 const std::string& reference, std::int64_t seconds, bool replace) {
  // Negative amounts are refused before any write.
  if (seconds < 0) return Error{"a balance entry cannot be negative"};
  // Grants and purchases ignore a repeated reference; usage overwrites the stored seconds, but
  // only when the existing row belongs to the same user, and otherwise leaves the row unchanged.
  const std::string sql = std::string(
                              "INSERT INTO balance_entries (user_id, kind, reference, seconds)"
                              " VALUES (?1, ?2, ?3, ?4) ON CONFLICT (kind, reference) DO ") +
                          (replace ? "UPDATE SET seconds = excluded.seconds"
                                     " WHERE balance_entries.user_id = excluded.user_id"
                                   : "NOTHING");
  return db.execute(sql, {user_id, std::string(kind), reference, seconds});
}

}  // namespace

Status grant_time(storage::Connection& db, const std::string& user_id,
                  const std::string& reference, std::int64_t seconds) {
  return add_entry(db, user_id, "grant", reference, seconds, false);
}

Status credit_purchase(storage::Connection& db, const std::string& user_id,
                       const std::string& transaction_id, std::int64_t seconds) {
  return add_entry(db, user_id, "purchase", transaction_id, seconds, false);
}

Status record_session_usage(storage::Connection& db, const std::string& user_id,
                            const std::string& session_id, std::int64_t seconds_used) {
  // Example: usage of 60 and then 90 for one session leaves one row of 90, so 90 seconds count as
  // used, not 150.
  return add_entry(db, user_id, "usage", session_id, seconds_used, true);
}

Result<UserStats> user_stats(storage::Connection& db, const std::string& user_id) {
  auto rows = db.query(
      "SELECT kind, COUNT(*), COALESCE(SUM(seconds), 0) FROM balance_entries"
      " WHERE user_id = ?1 GROUP BY kind",
      {user_id});
  if (!rows) return Error{"read balance: " + rows.error()};
  UserStats stats;
  std::int64_t granted = 0;
  // A kind with no rows yields no row here, so its totals stay zero.
  for (const storage::Row& row : *rows) {
    const auto& kind = std::get<std::string>(row[0]);
    const auto count = std::get<std::int64_t>(row[1]);
    const auto seconds = std::get<std::int64_t>(row[2]);
    if (kind == "grant") {
      granted = seconds;
    } else if (kind == "purchase") {
      stats.total_seconds_purchased = seconds;
      stats.total_transactions = count;
    } else if (kind == "usage") {
      stats.total_seconds_used = seconds;
      stats.total_sessions = count;
    }
  }
  // Example: 150 seconds purchased gives 2 minutes.
  stats.total_minutes_purchased = stats.total_seconds_purchased / kSecondsPerMinute;
  // Example: 600 granted plus 1200 purchased minus 2000 used is -200, which is reported as 0.
  stats.balance_seconds =
      std::max<std::int64_t>(0, granted + stats.total_seconds_purchased - stats.total_seconds_used);
  return stats;
}

}  // namespace quillbay::server::accounts

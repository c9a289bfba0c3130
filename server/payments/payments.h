#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "accounts/authenticator.h"
#include "common/result.h"
#include "http/router.h"
#include "payments/plans.h"
#include "payments/provider.h"
#include "storage/database.h"
#include "storage/migrations.h"

// Purchases of prepaid minutes: checkout preferences, the transactions' lifecycle and the
// crediting of the bought time, exactly once per approved transaction.
namespace quillbay::server::payments {

inline constexpr std::int64_t kDefaultListLimit = 10;
inline constexpr std::int64_t kMaxListLimit = 100;

struct Transaction {
  std::string id;
  std::string user_id;
  std::string plan_id;
  std::string status;  // PENDING, APPROVED, REJECTED, CANCELLED, REFUNDED
  std::int64_t seconds_purchased = 0;
  std::int64_t amount_cents = 0;
  std::string currency;
  std::optional<std::string> payment_method;
  std::string provider;
  std::optional<std::string> external_payment_id;
  std::string created_at;
  std::optional<std::string> approved_at;
};

// The record the interface reads (PaymentTransaction).
nlohmann::json to_json(const Transaction& transaction);

// The transactions table, and the sandbox checkout's own.
std::vector<storage::Migration> migrations();

class Payments {
 public:
  // `database` must outlive the payments and every route they register.
  Payments(storage::Database& database, std::unique_ptr<PaymentProvider> provider);

  // Opens a checkout for `plan`: a PENDING transaction of the user and the address of its
  // checkout page.
  struct Preference {
    std::string transaction_id;
    std::string init_point;
  };
  Result<Preference> create_preference(const std::string& user_id, const Plan& plan,
                                       const std::string& base_url);

  // Brings transaction `id` up to date with the provider and returns it.
  Result<Transaction> refresh(const std::string& id);

  // Applies the provider's view of transaction `id`. Only a PENDING transaction changes;
  // when it becomes APPROVED its seconds are credited to the owner's balance in the same
  // database transaction. So however many times and from however many threads an outcome
  // arrives (the checkout's notice, a sync, a repeat), the time is credited once.
  Status apply(const std::string& id, const ProviderPayment& payment);

  // The user's transaction `id`, if it is theirs.
  Result<std::optional<Transaction>> find(const std::string& user_id, const std::string& id);

  // The user's transactions, newest first; with `failed_only`, just the rejected and
  // cancelled ones.
  Result<std::vector<Transaction>> list(const std::string& user_id, std::int64_t limit,
                                        bool failed_only);

  // Registers POST /payments/create-preference, GET /payments/history, /payments/errors,
  // /payments/{id} and POST /payments/{id}/sync, for signed-in users and their own
  // transactions. `authenticator` must outlive the router.
  void add_routes(http::Router& router, const accounts::Authenticator& authenticator);

 private:
  storage::Database& database_;
  std::unique_ptr<PaymentProvider> provider_;
};

}  // namespace quillbay::server::payments

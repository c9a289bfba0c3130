/*
 * Keeps the payment_transactions table and moves each row from PENDING to a final status.
 * create_preference inserts a PENDING row, asks the PaymentProvider for a checkout and records its
 * reference. refresh asks the provider again and hands the answer to apply, which changes only a
 * PENDING row and, on APPROVED, credits the seconds within the same database transaction. find and
 * list read rows back through from_row, whose column positions follow kColumns. add_routes exposes
 * all of this to signed-in users, and each route scopes its reads by the caller's user id before
 * it touches a transaction.
 */
#include "payments/payments.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <charconv>

#include "accounts/balance.h"
#include "http/envelope.h"

namespace quillbay::server::payments {
namespace {

using storage::Row;
using storage::Value;

// Column order here is the index order from_row reads, id at 0 through approved_at at 11.
// provider_reference and updated_at are stored but never selected, so callers never see them.
constexpr std::string_view kColumns =
    "id, user_id, plan_id, status, seconds_purchased, amount_cents, currency, payment_method,"
    " provider, external_payment_id, created_at, approved_at";

// Any non-text value, such as a NULL column, becomes nullopt.
std::optional<std::string> optional_text(const Value& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  return std::nullopt;
}

// Positions must match kColumns. Indexes 7, 9 and 11 are the nullable columns and go through
// optional_text; every other column must hold exactly the variant type read here.
Transaction from_row(const Row& row) {
  return {
      std::get<std::string>(row[0]), std::get<std::string>(row[1]),  std::get<std::string>(row[2]),
      std::get<std::string>(row[3]), std::get<std::int64_t>(row[4]), std::get<std::int64_t>(row[5]),
      std::get<std::string>(row[6]), optional_text(row[7]),          std::get<std::string>(row[8]),
      optional_text(row[9]),         std::get<std::string>(row[10]), optional_text(row[11])};
}

// Maps an absent provider field to SQL NULL, so that COALESCE in apply keeps the value already
// stored.
Value nullable(const std::optional<std::string>& text) {
  return text ? Value(*text) : Value(nullptr);
}

// Mirrors the table's CHECK list, so apply rejects anything else before any SQL runs.
bool is_known_status(std::string_view status) {
  for (std::string_view known : {"PENDING", "APPROVED", "REJECTED", "CANCELLED", "REFUNDED"})
    if (status == known) return true;
  return false;
}

// The `limit` query parameter: the default when absent, capped; nullopt when malformed.
std::optional<std::int64_t> read_limit(const http::Request& request) {
  const auto it = request.query.find("limit");
  if (it == request.query.end()) return kDefaultListLimit;
  std::int64_t limit = 0;
  const std::string& text = it->second;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), limit);
  // from_chars must consume every character and the result must be positive. Examples: "25" gives
  // 25, "500" is capped to 100, and "0", "-3", "12x" and an empty value give nullopt.
  if (ec != std::errc() || end != text.data() + text.size() || limit <= 0) return std::nullopt;
  return std::min(limit, kMaxListLimit);
}

// The address the client reached this server at, for links it will follow back.
std::string base_url(const http::Request& request) {
  const std::string_view host = request.header("host").value_or("127.0.0.1");
  const bool https = request.header("x-forwarded-proto").value_or("") == "https";
  return std::string(https ? "https://" : "http://") + std::string(host);
}

// Logs the detail but answers with a generic 500 body, so storage errors don't reach the client.
http::Response failure(std::string_view what, const std::string& error) {
  spdlog::error("{} failed error=\"{}\"", what, error);
  return http::error(500, "internal server error");
}

}  // namespace

nlohmann::json to_json(const Transaction& transaction) {
  // amount is converted from cents to a decimal, e.g. 900 cents becomes 9.0. The optional fields
  // below are left out entirely rather than sent as null.
  nlohmann::json record = {{"id", transaction.id},
                           {"status", transaction.status},
                           {"planId", transaction.plan_id},
                           {"secondsPurchased", transaction.seconds_purchased},
                           {"amount", static_cast<double>(transaction.amount_cents) / 100.0},
                           {"currency", transaction.currency},
                           {"provider", transaction.provider},
                           {"createdAt", transaction.created_at}};
  if (transaction.payment_method) record["paymentMethod"] = *transaction.payment_method;
  if (transaction.external_payment_id)
    record["externalPaymentId"] = *transaction.external_payment_id;
  if (transaction.approved_at) record["approvedAt"] = *transaction.approved_at;
  return record;
}

std::vector<storage::Migration> migrations() {
  // Version 22 must stay unique among all modules' migrations. sandbox_checkouts.transaction_id is
  // UNIQUE, so a transaction gets at most one sandbox checkout. Deleting a user cascades to its
  // transactions and from them to their checkouts.
  return {{22, "create payment transactions", R"sql(
CREATE TABLE payment_transactions (
  id TEXT PRIMARY KEY NOT NULL,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  plan_id TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'PENDING'
    CHECK (status IN ('PENDING', 'APPROVED', 'REJECTED', 'CANCELLED', 'REFUNDED')),
  seconds_purchased INTEGER NOT NULL CHECK (seconds_purchased > 0),
  amount_cents INTEGER NOT NULL CHECK (amount_cents >= 0),
  currency TEXT NOT NULL,
  payment_method TEXT,
  provider TEXT NOT NULL,
  provider_reference TEXT,
  external_payment_id TEXT,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  approved_at TEXT
);
CREATE INDEX payment_transactions_by_user ON payment_transactions(user_id, created_at);
CREATE TABLE sandbox_checkouts (
  token TEXT PRIMARY KEY NOT NULL,
  transaction_id TEXT NOT NULL UNIQUE REFERENCES payment_transactions(id) ON DELETE CASCADE,
  decision TEXT NOT NULL DEFAULT 'PENDING' CHECK (decision IN ('PENDING', 'APPROVED', 'REJECTED')),
  payment_id TEXT,
  decided_at TEXT
);
)sql"}};
}

Payments::Payments(storage::Database& database, std::unique_ptr<PaymentProvider> provider)
    : database_(database), provider_(std::move(provider)) {}

Result<Payments::Preference> Payments::create_preference(const std::string& user_id,
                                                         const Plan& plan,
                                                         const std::string& base_url) {
  std::string id;
  {
    // The inner scope returns this lease before the provider is called, so no lease is held across
    // create_checkout (the sandbox provider acquires its own).
    auto lease = database_.acquire();
    // SQLite generates the id as 32 lowercase hex characters from 16 random bytes. status,
    // created_at and updated_at take their column defaults.
    auto rows = lease->query(
        "INSERT INTO payment_transactions"
        " (id, user_id, plan_id, seconds_purchased, amount_cents, currency, provider)"
        " VALUES (lower(hex(randomblob(16))), ?1, ?2, ?3, ?4, ?5, ?6) RETURNING id",
        {user_id, std::string(plan.id), plan.seconds, plan.price_cents, std::string(kCurrency),
         provider_->name()});
    if (!rows) return Error{"create transaction: " + rows.error()};
    id = std::get<std::string>(rows->front()[0]);
  }
  auto checkout = provider_->create_checkout(
      {id, std::string(plan.id), plan.seconds, plan.price_cents, std::string(kCurrency), base_url});
  auto lease = database_.acquire();
  if (!checkout) {
    // The transaction never reached a checkout: it can only be cancelled.
    (void)lease->execute("UPDATE payment_transactions SET status = 'CANCELLED' WHERE id = ?1",
                         {id});
    return Error{"open checkout: " + checkout.error()};
  }
  // If the reference cannot be saved, the caller gets an error, yet the row stays PENDING with its
  // checkout already open.
  if (Status saved =
          lease->execute("UPDATE payment_transactions SET provider_reference = ?2 WHERE id = ?1",
                         {id, checkout->reference});
      !saved)
    return Error{"save checkout: " + saved.error()};
  return Preference{id, checkout->init_point};
}

Status Payments::apply(const std::string& id, const ProviderPayment& payment) {
  // An unknown status fails here before any lookup, so even a nonexistent id yields an error.
  // PENDING is a no-op success because a pending row has nothing to change.
  if (!is_known_status(payment.status)) return Error{"unknown payment status " + payment.status};
  if (payment.status == "PENDING") return {};
  auto lease = database_.acquire();
  // The status change and the credit run inside one database transaction on this connection.
  return lease->transaction([&](storage::Connection& db) -> Status {
    // The status = 'PENDING' guard decides who credits. When several threads apply APPROVED at
    // once, only the one whose update matches the row gets a RETURNING row; the others see zero
    // rows. COALESCE keeps an earlier method and payment id when the provider sends none, and
    // approved_at is stamped only for APPROVED.
    auto changed = db.query(
        "UPDATE payment_transactions SET status = ?2,"
        " payment_method = COALESCE(?3, payment_method),"
        " external_payment_id = COALESCE(?4, external_payment_id),"
        " approved_at = CASE WHEN ?2 = 'APPROVED'"
        "   THEN strftime('%Y-%m-%dT%H:%M:%fZ', 'now') ELSE approved_at END,"
        " updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')"
        " WHERE id = ?1 AND status = 'PENDING' RETURNING user_id, seconds_purchased",
        {id, payment.status, nullable(payment.payment_method),
         nullable(payment.external_payment_id)});
    if (!changed) return Error{"update transaction: " + changed.error()};
    // Zero rows means the id is unknown or already final; both count as success without credit.
    // REJECTED, CANCELLED and REFUNDED change the row but credit nothing.
    if (changed->empty() || payment.status != "APPROVED") return {};
    const Row& row = changed->front();
    return accounts::credit_purchase(db, std::get<std::string>(row[0]), id,
                                     std::get<std::int64_t>(row[1]));
  });
}

Result<Transaction> Payments::refresh(const std::string& id) {
  // Reads by id alone, with no user filter; the sync route checks ownership before it calls
  // refresh.
  auto read = [&]() -> Result<Transaction> {
    auto lease = database_.acquire();
    auto rows = lease->query(
        "SELECT " + std::string(kColumns) + " FROM payment_transactions WHERE id = ?1", {id});
    if (!rows || rows->empty())
      return Error{"read transaction: " +
                   (rows ? std::string("no such transaction") : rows.error())};
    return from_row(rows->front());
  };
  auto stored = read();
  // A final status never changes again: the provider need not be asked.
  if (!stored || stored->status != "PENDING") return stored;
  auto payment = provider_->fetch_payment(id);
  if (!payment) return Error{"fetch payment: " + payment.error()};
  // apply may find that another caller has already made the row final; the second read returns
  // whichever status won.
  if (Status applied = apply(id, *payment); !applied) return Error{applied.error()};
  return read();
}

// Filtering by user_id as well makes another user's transaction look absent rather than forbidden.
Result<std::optional<Transaction>> Payments::find(const std::string& user_id,
                                                  const std::string& id) {
  auto lease = database_.acquire();
  auto rows = lease->query("SELECT " + std::string(kColumns) +
                               " FROM payment_transactions WHERE id = ?1 AND user_id = ?2",
                           {id, user_id});
  if (!rows) return Error{"read transaction: " + rows.error()};
  if (rows->empty()) return std::optional<Transaction>();
  return std::optional<Transaction>(from_row(rows->front()));
}

Result<std::vector<Transaction>> Payments::list(const std::string& user_id, std::int64_t limit,
                                                bool failed_only) {
  auto lease = database_.acquire();
  // The optional clause is a fixed string, so no request text reaches the SQL. rowid breaks ties
  // between rows created within the same millisecond of created_at, so rows stay newest first in
  // insertion order.
  auto rows = lease->query("SELECT " + std::string(kColumns) +
                               " FROM payment_transactions WHERE user_id = ?1" +
                               (failed_only ? " AND status IN ('REJECTED', 'CANCELLED')" : "") +
                               " ORDER BY created_at DESC, rowid DESC LIMIT ?2",
                           {user_id, limit});
  if (!rows) return Error{"list transactions: " + rows.error()};
  std::vector<Transaction> transactions;
  for (const Row& row : *rows) transactions.push_back(from_row(row));
  return transactions;
}

void Payments::add_routes(http::Router& router, const accounts::Authenticator& authenticator) {
  router.add(
      "POST", "/payments/create-preference",
      authenticator.require_user([this](const http::Request& request, const std::string& user) {
        // With exceptions off, bad JSON parses to a discarded value. That value is not an object,
        // so it falls into the planId problem.
        const auto body = nlohmann::json::parse(request.body, nullptr, false);
        std::vector<std::string> problems;
        const Plan* plan = nullptr;
        if (!body.is_object() || !body.contains("planId") || !body["planId"].is_string())
          problems.emplace_back("planId must be one of plan-30min, plan-60min, plan-120min");
        else if ((plan = find_plan(body["planId"].get<std::string>())) == nullptr)
          problems.emplace_back("planId must be one of plan-30min, plan-60min, plan-120min");
        // currency is optional, but when present it must equal the JSON string USD exactly.
        if (body.is_object() && body.contains("currency") &&
            body["currency"] != nlohmann::json(kCurrency))
          problems.emplace_back("currency must be USD");
        if (!problems.empty()) return http::error(400, problems);
        // plan is non-null here, because a null plan always adds a problem above and the handler
        // returns 400.
        auto preference = create_preference(user, *plan, base_url(request));
        if (!preference) return failure("create preference", preference.error());
        return http::ok({{"transaction_id", preference->transaction_id},
                         {"init_point", preference->init_point}},
                        201);
      }));
  // One handler serves both listing routes, and each route captures its own failed_only by value.
  for (const bool failed_only : {false, true}) {
    router.add("GET", failed_only ? "/payments/errors" : "/payments/history",
               authenticator.require_user(
                   [this, failed_only](const http::Request& request, const std::string& user) {
                     const auto limit = read_limit(request);
                     if (!limit) return http::error(400, "limit must be a positive whole number");
                     auto transactions = list(user, *limit, failed_only);
                     if (!transactions) return failure("list transactions", transactions.error());
                     nlohmann::json records = nlohmann::json::array();
                     for (const Transaction& t : *transactions) records.push_back(to_json(t));
                     return http::ok(records);
                   }));
  }
  router.add(
      "GET", "/payments/{id}",
      authenticator.require_user([this](const http::Request& request, const std::string& user) {
        // A transaction of another user is answered with 404, the same as a missing one.
        auto transaction = find(user, request.path_params.at("id"));
        if (!transaction) return failure("read transaction", transaction.error());
        if (!*transaction) return http::error(404, "transaction not found");
        return http::ok(to_json(**transaction));
      }));
  router.add(
      "POST", "/payments/{id}/sync",
      authenticator.require_user([this](const http::Request& request, const std::string& user) {
        const std::string& id = request.path_params.at("id");
        // Ownership is checked first because refresh reads by id alone.
        auto owned = find(user, id);
        if (!owned) return failure("read transaction", owned.error());
        if (!*owned) return http::error(404, "transaction not found");
        auto refreshed = refresh(id);
        // Any refresh error, from the provider or from storage, is answered as 502.
        if (!refreshed) {
          spdlog::warn("payment sync failed id={} error=\"{}\"", id, refreshed.error());
          return http::error(502, "the payment provider could not be reached");
        }
        return http::ok(to_json(*refreshed));
      }));
}

}  // namespace quillbay::server::payments

/*
 * Exercises Payments against real SQLite, with the sandbox provider taking the payment side. Each
 * test's SetUp opens a fresh database in a temporary directory with the account tables, the
 * payments migrations and seeded users. It then builds Payments around a SandboxProvider on the
 * same database. decide imitates a checkout button by writing the sandbox decision directly,
 * without any notice callback, so outcomes reach Payments only through refresh or apply. stats
 * reads the credited totals back through the accounts module.
 */
#include "payments/payments.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "accounts/balance.h"
#include "accounts/test_users.h"
#include "payments/sandbox.h"
#include "storage/test_support.h"

namespace quillbay::server::payments {
namespace {

// Real SQLite with the accounts' and the payments' tables, one user, the sandbox provider.
class PaymentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own file under dir_, so tests share no rows.
    database_ = accounts::open_with_users(dir_.path() / "test.db", 4, migrations());
    ASSERT_TRUE(database_);
    payments_ =
        std::make_unique<Payments>(*database_, std::make_unique<SandboxProvider>(*database_));
  }

  // Decides the transaction's sandbox checkout as the page's buttons do.
  void decide(const std::string& transaction_id, const char* decision) {
    // Unlike the POST handlers, this overwrites any decision and calls no listener.
    auto lease = database_->acquire();
    ASSERT_TRUE(
        lease
            ->execute("UPDATE sandbox_checkouts SET decision = ?2 WHERE transaction_id = ?1",
                      {transaction_id, std::string(decision)})
            .ok());
  }

  accounts::UserStats stats(const std::string& user) {
    auto lease = database_->acquire();
    auto s = accounts::user_stats(*lease, user);
    EXPECT_TRUE(s.ok());
    // On failure the expectation is already recorded; an empty UserStats keeps the caller's checks
    // running.
    return s.ok() ? *s : accounts::UserStats{};
  }

  storage::TempDir dir_;
  std::unique_ptr<storage::Database> database_;
  std::unique_ptr<Payments> payments_;
};

TEST_F(PaymentsTest, ApprovalCreditsOnceWhateverRacesIt) {
  auto preference = payments_->create_preference("u1", *find_plan("plan-60min"), "http://h");
  ASSERT_TRUE(preference.ok()) << preference.error();
  EXPECT_TRUE(preference->init_point.starts_with("http://h/payments/sandbox/"));
  // Before a decision the sandbox reports PENDING, which apply ignores, so nothing is credited.
  auto pending = payments_->refresh(preference->transaction_id);
  ASSERT_TRUE(pending.ok());
  EXPECT_EQ(pending->status, "PENDING");
  EXPECT_EQ(stats("u1").total_seconds_purchased, 0);

  decide(preference->transaction_id, "APPROVED");
  // The checkout's notice, syncs and repeats all at once.
  std::vector<std::thread> racers;
  // Several threads may read PENDING and reach apply at once. The single credit of 3600 checked
  // below depends on the guarded UPDATE in apply.
  for (int i = 0; i < 8; ++i)
    racers.emplace_back([&] { EXPECT_TRUE(payments_->refresh(preference->transaction_id).ok()); });
  for (auto& racer : racers) racer.join();
  auto approved = payments_->refresh(preference->transaction_id);
  ASSERT_TRUE(approved.ok());
  EXPECT_EQ(approved->status, "APPROVED");
  EXPECT_TRUE(approved->approved_at.has_value());
  // fetch_payment sets this for any decided checkout.
  EXPECT_EQ(approved->payment_method, "sandbox_card");
  EXPECT_EQ(stats("u1").total_seconds_purchased, 3600);
  // One credited purchase, however many of the eight calls reached apply.
  EXPECT_EQ(stats("u1").total_transactions, 1);
  EXPECT_EQ(stats("u2").total_seconds_purchased, 0);
}

TEST_F(PaymentsTest, FinalStatusesDoNotChangeAgain) {
  struct Case {
    const char* first;
    const char* later;
    const char* expected_status;
    std::int64_t credited;
  };
  // The first status is final in each case, and only the APPROVED case credits (1800 seconds for
  // plan-30min). The running total therefore goes 0, 1800, 1800.
  const Case cases[] = {
      {"REJECTED", "APPROVED", "REJECTED", 0},
      {"APPROVED", "REJECTED", "APPROVED", 1800},
      {"CANCELLED", "APPROVED", "CANCELLED", 0},
  };
  std::int64_t credited = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    auto preference = payments_->create_preference("u1", *find_plan("plan-30min"), "http://h");
    ASSERT_TRUE(preference.ok());
    ASSERT_TRUE(payments_->apply(preference->transaction_id, {c.first, {}, {}}).ok());
    ASSERT_TRUE(payments_->apply(preference->transaction_id, {c.later, {}, {}}).ok());
    auto found = payments_->find("u1", preference->transaction_id);
    ASSERT_TRUE(found.ok() && found->has_value());
    EXPECT_EQ((*found)->status, c.expected_status);
    credited += c.credited;
    EXPECT_EQ(stats("u1").total_seconds_purchased, credited);
  }
  // Fails on the status check, before the unknown id matters.
  EXPECT_FALSE(payments_->apply("x", {"SETTLED", {}, {}}).ok());  // not a status we know
}

TEST_F(PaymentsTest, ListsAreTheOwnersNewestFirst) {
  std::vector<std::string> ids;
  for (const char* plan : {"plan-30min", "plan-60min", "plan-120min"}) {
    auto preference = payments_->create_preference("u1", *find_plan(plan), "http://h");
    ASSERT_TRUE(preference.ok());
    ids.push_back(preference->transaction_id);
  }
  // Rejecting the middle purchase makes it the only entry in the errors list.
  ASSERT_TRUE(payments_->apply(ids[1], {"REJECTED", {}, {}}).ok());
  // Limit 2 drops the oldest row. The three rows may share a created_at, so their order rests on
  // the rowid tie-break.
  auto history = payments_->list("u1", 2, false);
  ASSERT_TRUE(history.ok());
  ASSERT_EQ(history->size(), 2u);
  EXPECT_EQ((*history)[0].id, ids[2]);
  EXPECT_EQ((*history)[1].id, ids[1]);
  auto errors = payments_->list("u1", 10, true);
  ASSERT_TRUE(errors.ok());
  ASSERT_EQ(errors->size(), 1u);
  EXPECT_EQ((*errors)[0].id, ids[1]);
  auto others = payments_->list("u2", 10, false);
  ASSERT_TRUE(others.ok());
  EXPECT_TRUE(others->empty());
  // Another user's id reads as an empty result, not an error.
  auto foreign = payments_->find("u2", ids[0]);
  ASSERT_TRUE(foreign.ok());
  EXPECT_FALSE(foreign->has_value());
}

TEST(PlansTest, PricesAndMinutes) {
  EXPECT_EQ(find_plan("plan-30min")->seconds, 1800);
  EXPECT_EQ(find_plan("plan-60min")->price_cents, 500);
  EXPECT_EQ(find_plan("plan-120min")->seconds, 7200);
  EXPECT_EQ(find_plan("plan-90min"), nullptr);
  // 900 cents gives an amount of 9.0. external_payment_id is an empty optional, so the record
  // leaves it out.
  nlohmann::json record = to_json(Transaction{"t",
                                              "u",
                                              "plan-120min",
                                              "APPROVED",
                                              7200,
                                              900,
                                              "USD",
                                              "sandbox_card",
                                              "sandbox",
                                              {},
                                              "c",
                                              "a"});
  EXPECT_EQ(record["amount"], 9.0);
  EXPECT_EQ(record["approvedAt"], "a");
  EXPECT_FALSE(record.contains("externalPaymentId"));
}

}  // namespace
}  // namespace quillbay::server::payments

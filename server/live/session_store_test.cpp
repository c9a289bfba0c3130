/*
 * Tests the session store against a real database file holding the test users and the live
 * migrations, with u1 granted 10 seconds and u2 600. The tests cover charges capped by the
 * balance, one balance shared by a user's sessions, closing with a recorder exactly once, a
 * failing recorder leaving the session open, recovery after the file is reopened, and quick-ask
 * history kept per user.
 */
#include "live/session_store.h"

#include <gtest/gtest.h>

#include "accounts/balance.h"
#include "accounts/test_users.h"
#include "storage/test_support.h"

namespace quillbay::server::live {
namespace {

class SessionStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The live migrations are applied on top of the user accounts that the support helper creates.
    database_ = accounts::open_with_users(dir_.path() / "quillbay.db", 2, migrations());
    ASSERT_TRUE(database_);
    auto db = database_->acquire();
    // Small balances make the caps easy to reach: u1's 10 seconds run out within a few charges.
    ASSERT_TRUE(accounts::grant_time(*db, "u1", "start-u1", 10).ok());
    ASSERT_TRUE(accounts::grant_time(*db, "u2", "start-u2", 600).ok());
  }

  std::int64_t balance_of(const std::string& user) {
    auto db = database_->acquire();
    return accounts::user_stats(*db, user)->balance_seconds;
  }

  NewSession session(std::string id, std::string user, SessionKind kind = SessionKind::kInterview) {
    // Every session starts at 1000 with profile "Backend", which recovery and the history record
    // later report.
    return {std::move(id), std::move(user), kind, "Backend", "en", 1000};
  }

  storage::TempDir dir_;
  std::unique_ptr<storage::Database> database_;
};

TEST_F(SessionStoreTest, ChargesAreCappedByTheBalanceAndNeverRepeated) {
  auto db = database_->acquire();
  ASSERT_EQ(*open_session(*db, session("s1", "u1")), 10);
  struct Case {
    std::int64_t due;
    std::int64_t charged_total;
    std::int64_t balance_after;
  };
  // Traced from balance 10: due 4 gives 4 and 6; due 0 changes nothing; due 5 gives 9 and 1; due 7
  // takes only the last second, 10 and 0; due 3 at zero takes nothing.
  const Case cases[] = {{4, 4, 6}, {0, 4, 6}, {5, 9, 1}, {7, 10, 0}, {3, 10, 0}};
  for (const Case& c : cases) {
    const auto charged = charge(*db, "s1", c.due, 2000);
    ASSERT_TRUE(charged.ok()) << charged.error();
    EXPECT_EQ(charged->charged_total, c.charged_total) << "due=" << c.due;
    EXPECT_EQ(charged->balance_after, c.balance_after) << "due=" << c.due;
  }
  // Repeated charges leave one session counted and its use at the cumulative 10 seconds, not a sum
  // of the entries.
  EXPECT_EQ(accounts::user_stats(*db, "u1")->total_seconds_used, 10);
  EXPECT_EQ(accounts::user_stats(*db, "u1")->total_sessions, 1);
  // An unknown session is an error, not a zero charge.
  EXPECT_FALSE(charge(*db, "nope", 1, 2000).ok());
}

TEST_F(SessionStoreTest, SessionsOfOneUserShareTheBalance) {
  auto db = database_->acquire();
  ASSERT_TRUE(open_session(*db, session("a", "u1")).ok());
  ASSERT_TRUE(open_session(*db, session("b", "u1", SessionKind::kQuickAsk)).ok());
  // Session a takes 6 of u1's 10 seconds; b asks for 6 and gets the remaining 4.
  EXPECT_EQ(charge(*db, "a", 6, 2000)->balance_after, 4);
  EXPECT_EQ(charge(*db, "b", 6, 2000)->charged_total, 4);
  EXPECT_EQ(balance_of("u1"), 0);
  // u2's balance is untouched by u1's charges.
  EXPECT_EQ(balance_of("u2"), 600);
}

TEST_F(SessionStoreTest, ClosingRecordsTheConversationOnce) {
  auto db = database_->acquire();
  ASSERT_TRUE(open_session(*db, session("s1", "u2")).ok());
  ASSERT_TRUE(append_entry(*db, "s1", {"TRANSCRIPT", "tell me about", 1500}).ok());
  ASSERT_TRUE(append_entry(*db, "s1", {"INTERVIEWER", "Tell me about yourself?", 1600}).ok());
  ASSERT_TRUE(append_entry(*db, "s1", {"AI", "I'm Ana.", 1700}).ok());
  // The 42 charged seconds become duration_seconds, while ended_at is the close's 9000, not the
  // checkpoint's 5000.
  ASSERT_TRUE(charge(*db, "s1", 42, 5000).ok());
  std::vector<FinishedSession> recorded;
  const SessionRecorder recorder = [&](storage::Connection&, const FinishedSession& finished) {
    recorded.push_back(finished);
    return Status{};
  };
  const auto closed = close_session(*db, "s1", kStatusCompleted, 9000, recorder);
  ASSERT_TRUE(closed.ok()) << closed.error();
  ASSERT_TRUE(closed->has_value());
  ASSERT_EQ(recorded.size(), 1u);
  const FinishedSession& finished = recorded[0];
  EXPECT_EQ(finished.status, "COMPLETED");
  EXPECT_EQ(finished.duration_seconds, 42);
  EXPECT_EQ(finished.started_at, 1000);
  EXPECT_EQ(finished.ended_at, 9000);
  EXPECT_EQ(finished.profile_name, "Backend");
  ASSERT_EQ(finished.conversation.size(), 3u);
  EXPECT_EQ(finished.conversation[1].role, "INTERVIEWER");
  EXPECT_EQ(finished.conversation[2].at, 1700);
  // A second close (a stop racing a force-close) finds nothing to do.
  EXPECT_FALSE(close_session(*db, "s1", kStatusAutoTerminated, 9500, recorder)->has_value());
  // The second close does not call the recorder.
  EXPECT_EQ(recorded.size(), 1u);
}

TEST_F(SessionStoreTest, ARecorderFailureLeavesTheSessionOpen) {
  auto db = database_->acquire();
  ASSERT_TRUE(open_session(*db, session("s1", "u2")).ok());
  const SessionRecorder failing = [](storage::Connection&, const FinishedSession&) { return Status{Error{"disk"}}; };
  // The failing recorder undoes the close, so the next call still finds the session open; a null
  // recorder is skipped.
  EXPECT_FALSE(close_session(*db, "s1", kStatusCompleted, 2000, failing).ok());
  EXPECT_TRUE(close_session(*db, "s1", kStatusCompleted, 2000, nullptr)->has_value());
}

TEST_F(SessionStoreTest, RecoveryClosesWhatACrashLeftOpenWithTheChargedTime) {
  {
    auto db = database_->acquire();
    ASSERT_TRUE(open_session(*db, session("open1", "u2")).ok());
    ASSERT_TRUE(open_session(*db, session("open2", "u1", SessionKind::kPractice)).ok());
    ASSERT_TRUE(open_session(*db, session("done", "u2", SessionKind::kQuickAsk)).ok());
    ASSERT_TRUE(charge(*db, "open1", 30, 31000).ok());
    ASSERT_TRUE(close_session(*db, "done", kStatusCompleted, 4000, nullptr).ok());
  }
  // The process dies here; the next start opens the same file.
  database_.reset();
  auto reopened = storage::Database::open(dir_.path() / "quillbay.db", 1);
  ASSERT_TRUE(reopened.ok());
  database_ = std::move(*reopened);
  auto db = database_->acquire();
  std::vector<std::string> recorded;
  const auto recovered = recover_open_sessions(*db, 99000, [&](storage::Connection&, const FinishedSession& f) {
    recorded.push_back(f.id);
    return Status{};
  });
  ASSERT_TRUE(recovered.ok()) << recovered.error();
  // The session closed before the crash is not recovered again.
  ASSERT_EQ(recovered->size(), 2u);
  for (const auto& finished : *recovered) {
    EXPECT_EQ(finished.status, "AUTO_TERMINATED");
    EXPECT_EQ(finished.duration_seconds, finished.id == "open1" ? 30 : 0) << finished.id;
    // open1 ends at its checkpoint 31000; open2, never charged, ends at its start 1000 with 0
    // seconds.
    EXPECT_EQ(finished.ended_at, finished.id == "open1" ? 31000 : 1000) << finished.id;
  }
  EXPECT_EQ(recorded.size(), 2u);
  // 600 - 30 = 570: recovery charges nothing beyond the checkpoint.
  EXPECT_EQ(accounts::user_stats(*db, "u2")->balance_seconds, 570);
  // With everything closed, a second recovery finds no open sessions.
  EXPECT_TRUE(recover_open_sessions(*db, 100000, nullptr)->empty());
}

TEST_F(SessionStoreTest, QuickAskConversationPersistsPerUser) {
  auto db = database_->acquire();
  ASSERT_TRUE(append_quick_ask(*db, "u1", {"user", "hola", 1}).ok());
  ASSERT_TRUE(append_quick_ask(*db, "u1", {"ai", "¡Hola!", 2}).ok());
  ASSERT_TRUE(append_quick_ask(*db, "u2", {"user", "other", 3}).ok());
  const auto history = quick_ask_history(*db, "u1");
  ASSERT_EQ(history->size(), 2u);
  // History comes back in append order.
  EXPECT_EQ((*history)[1].content, "¡Hola!");
  ASSERT_TRUE(clear_quick_ask(*db, "u1").ok());
  EXPECT_TRUE(quick_ask_history(*db, "u1")->empty());
  // Clearing u1 leaves u2's message in place.
  EXPECT_EQ(quick_ask_history(*db, "u2")->size(), 1u);
}

}  // namespace
}  // namespace quillbay::server::live

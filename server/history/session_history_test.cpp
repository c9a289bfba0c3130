/*
 * Tests SessionHistory against a database in a temporary directory, opened with two seeded users
 * and this module's migrations. A static helper builds records with an empty id so the store
 * chooses one. Each test records sessions, then reads them back through find, list and stats.
 */
#include "history/session_history.h"

#include <gtest/gtest.h>

#include "accounts/test_users.h"
#include "storage/test_support.h"

namespace quillbay::server::history {
namespace {

class SessionHistoryTest : public ::testing::Test {
 protected:
  // An ASSERT inside SetUp ends the test before its body runs if the database could not be opened.
  void SetUp() override {
    database_ = accounts::open_with_users(dir_.path() / "test.db", 2, migrations());
    ASSERT_TRUE(database_);
  }

  static SessionRecord session(std::string user, std::string status, std::int64_t seconds,
                               std::string started_at) {
    SessionRecord record;
    record.user_id = std::move(user);
    record.status = std::move(status);
    record.duration_seconds = seconds;
    record.started_at = std::move(started_at);
    return record;
  }

  storage::TempDir dir_;
  std::unique_ptr<storage::Database> database_;
};

// Two of the three records belong to u1; the third, for u2, checks that reads are scoped per user.
TEST_F(SessionHistoryTest, RecordsReadBackWithTheirConversation) {
  SessionHistory history(*database_);
  SessionRecord first = session("u1", "COMPLETED", 61, "2026-01-02T10:00:00.000Z");
  first.profile_name = "Backend";
  first.conversation = {{"TRANSCRIPT", "tell me about", std::nullopt},
                        {"INTERVIEWER", "Tell me about yourself?", "2026-01-02T10:00:05.000Z"},
                        {"AI", "I build payment systems.\nFor eight years.", std::nullopt}};
  auto id = history.record_session(first);
  ASSERT_TRUE(id.ok()) << id.error();
  ASSERT_TRUE(
      history.record_session(session("u1", "AUTO_TERMINATED", 10, "2026-01-03T09:00:00.000Z"))
          .ok());
  ASSERT_TRUE(
      history.record_session(session("u2", "COMPLETED", 500, "2026-01-04T09:00:00.000Z")).ok());

  auto found = history.find("u1", *id);
  ASSERT_TRUE(found.ok() && found->has_value());
  EXPECT_EQ((*found)->profile_name, "Backend");
  EXPECT_EQ((*found)->conversation, first.conversation);
  // Asking for u1's id as u2 succeeds with no value rather than failing.
  auto foreign = history.find("u2", *id);
  ASSERT_TRUE(foreign.ok());
  EXPECT_FALSE(foreign->has_value());

  auto list = history.list("u1");
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 2u);
  // The auto-terminated record started later, so it lists first, and the first record, with its
  // three entries, comes second.
  EXPECT_EQ((*list)[0].status, "AUTO_TERMINATED");  // newest first
  EXPECT_EQ((*list)[1].conversation.size(), 3u);

  auto stats = history.stats("u1");
  ASSERT_TRUE(stats.ok());
  // u1's durations 61 and 10 average 35.5, and one of the two is COMPLETED.
  EXPECT_EQ(to_json(*stats), (nlohmann::json{{"totalSessions", 2},
                                             {"completedSessions", 1},
                                             {"averageDurationSeconds", 36}}));  // 35.5 rounds up
  // A user with no records gets zeros, not an error.
  auto empty = history.stats("nobody");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->total_sessions, 0);
  EXPECT_EQ(empty->average_duration_seconds, 0);
}

TEST_F(SessionHistoryTest, RecordingTheSameSessionTwiceKeepsOne) {
  SessionHistory history(*database_);
  SessionRecord record = session("u1", "COMPLETED", 30, "2026-01-02T10:00:00.000Z");
  record.id = "live-42";
  record.conversation = {{"AI", "hello", std::nullopt}};
  // The second call returns the same id without adding a record or repeating the conversation.
  ASSERT_EQ(history.record_session(record).value(), "live-42");
  ASSERT_EQ(history.record_session(record).value(), "live-42");
  EXPECT_EQ(history.list("u1")->size(), 1u);
  EXPECT_EQ(history.find("u1", "live-42")->value().conversation.size(), 1u);
  record.user_id = "u2";
  // Reusing the id under another user is refused.
  EXPECT_FALSE(history.record_session(record).ok());  // another user's id
}

TEST_F(SessionHistoryTest, RefusesMalformedRecords) {
  SessionHistory history(*database_);
  SessionRecord bad_role = session("u1", "COMPLETED", 1, "2026-01-01T00:00:00Z");
  bad_role.conversation = {{"USER", "x", std::nullopt}};
  // In order: a lower-case status, an empty status, a negative duration, a user not in the
  // database, and a role outside the three allowed.
  const SessionRecord cases[] = {
      session("u1", "completed", 1, "2026-01-01T00:00:00Z"),
      session("u1", "", 1, "2026-01-01T00:00:00Z"),
      session("u1", "COMPLETED", -1, "2026-01-01T00:00:00Z"),
      session("ghost", "COMPLETED", 1, "2026-01-01T00:00:00Z"),
      bad_role,
  };
  for (const SessionRecord& record : cases)
    EXPECT_FALSE(history.record_session(record).ok()) << record.status << record.user_id;
  // None of the refused records left a row behind.
  EXPECT_TRUE(history.list("u1")->empty());
}

}  // namespace
}  // namespace quillbay::server::history

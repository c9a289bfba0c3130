/*
 * Tests apply_migrations and schema_version on a fresh one-connection database for each test. Each
 * helper takes a lease and drops it before returning. With a pool of one, a second lease held at
 * the same time would block forever.
 */
#include "storage/migrations.h"

#include <gtest/gtest.h>

#include "storage/test_support.h"

namespace quillbay::server::storage {
namespace {

class MigrationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Database::open(dir_.path() / "test.db", 1);
    ASSERT_TRUE(opened) << opened.error();
    database_ = std::move(*opened);
  }
  // Returns -1 after reporting a failed read, so a failure never matches an expected version.
  std::int64_t version() {
    auto lease = database_->acquire();
    auto v = schema_version(*lease);
    EXPECT_TRUE(v) << v.error();
    return v ? *v : -1;
  }
  bool table_exists(const std::string& name) {
    auto lease = database_->acquire();
    auto rows =
        lease->query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", {name});
    // A failed query counts as the table being absent.
    return rows && !rows->empty();
  }
  Status apply(const std::vector<Migration>& migrations) {
    auto lease = database_->acquire();
    return apply_migrations(*lease, migrations);
  }

  TempDir dir_;
  std::unique_ptr<Database> database_;
};

TEST_F(MigrationsTest, AppliesInVersionOrderOnceAndReRunsAsNoOp) {
  // Listed out of order: version 2 needs the table from version 1.
  const std::vector<Migration> migrations = {
      {2, "seed", "INSERT INTO notes (text) VALUES ('hello')"},
      {1, "notes", "CREATE TABLE notes (text TEXT)"},
  };
  ASSERT_TRUE(apply(migrations));
  EXPECT_EQ(version(), 2);
  Status again = apply(migrations);  // would fail or duplicate the row if it re-ran
  ASSERT_TRUE(again) << again.error();
  // Taken only after the lease inside apply has been released, since the pool has one connection.
  auto lease = database_->acquire();
  auto rows = lease->query("SELECT COUNT(*) FROM notes");
  ASSERT_TRUE(rows);
  // One row, so the seed migration ran only once.
  EXPECT_EQ((*rows)[0][0], Value{std::int64_t{1}});
  auto names = lease->query("SELECT version, name FROM schema_migrations ORDER BY version");
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (std::vector<Row>{{std::int64_t{1}, std::string("notes")},
                                      {std::int64_t{2}, std::string("seed")}}));
}

TEST_F(MigrationsTest, FailingMigrationRollsBackAndKeepsTheVersion) {
  ASSERT_TRUE(apply(core_migrations()));
  ASSERT_EQ(version(), 1);
  std::vector<Migration> migrations = core_migrations();
  // The first statement succeeds and the second fails, so only the transaction's rollback can
  // remove first_half.
  migrations.push_back({2, "half done",
                        "CREATE TABLE first_half (x INTEGER);"
                        "INSERT INTO no_such_table VALUES (1);"});
  Status failed = apply(migrations);
  ASSERT_FALSE(failed);
  // The error names the failing migration's version and name.
  EXPECT_NE(failed.error().find("migration 2 (half done)"), std::string::npos) << failed.error();
  // Still 1, because the schema_migrations row for version 2 was rolled back with the rest.
  EXPECT_EQ(version(), 1);
  EXPECT_FALSE(table_exists("first_half"));
  EXPECT_TRUE(table_exists("server_meta"));
}

TEST_F(MigrationsTest, RejectsBadListsAndNewerDatabasesWithoutChanges) {
  ASSERT_TRUE(apply({{1, "a", "CREATE TABLE a (x)"}, {2, "b", "CREATE TABLE b (x)"}}));
  // In order: a repeated 3, a version of 0, and a list whose highest version (1) is below the
  // database's 2.
  const std::vector<std::vector<Migration>> bad_lists = {
      {{1, "a", "CREATE TABLE a (x)"}, {3, "c", "CREATE TABLE c (x)"}, {3, "d", "SELECT 1"}},
      {{0, "zero", "CREATE TABLE c (x)"}},
      {{1, "a", "CREATE TABLE a (x)"}},  // the database is at 2: written by a newer server
  };
  for (const auto& list : bad_lists) {
    EXPECT_FALSE(apply(list)) << list.back().name;
  }
  EXPECT_EQ(version(), 2);
  // Table c was never created, since validation fails before any SQL runs.
  EXPECT_FALSE(table_exists("c"));
}

}  // namespace
}  // namespace quillbay::server::storage

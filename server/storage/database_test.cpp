/*
 * Tests the pooled SQLite layer on a fresh database file in a temporary directory for each test.
 * The fixture opens a two-connection Database in SetUp. Each test leases connections and checks
 * their configuration, value round trips, error reporting, reuse of cached statements and
 * transaction rollback.
 */
#include "storage/database.h"

#include <gtest/gtest.h>

#include "storage/test_support.h"

namespace quillbay::server::storage {
namespace {

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two connections, so one test can hold both leases at the same time.
    auto opened = Database::open(dir_.path() / "test.db", 2);
    ASSERT_TRUE(opened) << opened.error();
    database_ = std::move(*opened);
  }
  TempDir dir_;
  std::unique_ptr<Database> database_;
};

TEST_F(DatabaseTest, EveryPooledConnectionUsesWalForeignKeysAndBusyTimeout) {
  auto first = database_->acquire();
  // A third acquire here would wait forever, because the pool holds only two.
  auto second = database_->acquire();  // both connections of the pool at once
  for (Connection* connection : {&*first, &*second}) {
    auto rows = connection->query(
        "SELECT (SELECT journal_mode FROM pragma_journal_mode),"
        " (SELECT foreign_keys FROM pragma_foreign_keys),"
        " (SELECT timeout FROM pragma_busy_timeout)");
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_EQ((*rows)[0], (Row{std::string("wal"), std::int64_t{1}, std::int64_t{5000}}));
  }
}

TEST_F(DatabaseTest, ValuesRoundTripThroughBoundParameters) {
  auto db = database_->acquire();
  ASSERT_TRUE(db->execute("CREATE TABLE t (i INTEGER, r REAL, s TEXT, n TEXT)"));
  // Bound as a parameter, the quotes and comment marks stay part of the value; the round trip
  // shows none of it reached the SQL text.
  const std::string hostile = "x'); DROP TABLE t; --";
  ASSERT_TRUE(db->execute("INSERT INTO t VALUES (?1, ?2, ?3, ?4)",
                          {std::int64_t{-7}, 2.5, hostile, nullptr}));
  // The first row of a new table gets rowid 1.
  EXPECT_EQ(db->last_insert_rowid(), 1);
  auto rows = db->query("SELECT i, r, s, n FROM t WHERE s = ?1", {hostile});
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  // nullptr comes back as nullptr, and 2.5 is exact in binary, so plain equality holds.
  EXPECT_EQ((*rows)[0], (Row{std::int64_t{-7}, 2.5, hostile, nullptr}));
}

TEST_F(DatabaseTest, MisuseIsReportedAsErrors) {
  auto db = database_->acquire();
  ASSERT_TRUE(db->execute("CREATE TABLE parent (id INTEGER PRIMARY KEY)"));
  ASSERT_TRUE(db->execute("CREATE TABLE child (parent_id INTEGER REFERENCES parent(id))"));
  struct Case {
    const char* sql;
    std::vector<Value> params;
  };
  // Each case fails at a different point: a step (the constraint), prepare (the unknown table),
  // the parameter-count check and the trailing-statement check.
  const Case cases[] = {
      {"INSERT INTO child VALUES (?1)", {std::int64_t{42}}},  // foreign key violated
      {"SELECT * FROM missing", {}},
      {"SELECT ?1, ?2", {std::int64_t{1}}},  // too few parameters
      {"SELECT 1; SELECT 2", {}},            // two statements
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(db->execute(c.sql, c.params)) << c.sql;
  }
}

// Statements are prepared once per connection and reused: each use must start from a
// clean statement and see the schema as it is now.
TEST_F(DatabaseTest, ReusedStatementsSeeNewValuesAfterFailuresAndSchemaChanges) {
  auto db = database_->acquire();
  ASSERT_TRUE(db->execute("CREATE TABLE t (v INTEGER UNIQUE)"));
  const char* insert = "INSERT INTO t VALUES (?1)";
  ASSERT_TRUE(db->execute(insert, {std::int64_t{1}}));
  // The failed step still leaves the cached statement reset by StatementUse, so the next call
  // rebinds cleanly.
  EXPECT_FALSE(db->execute(insert, {std::int64_t{1}}));  // the same statement fails once…
  ASSERT_TRUE(db->execute(insert, {std::int64_t{2}}));   // …and is usable again
  const char* select = "SELECT * FROM t WHERE v >= ?1 ORDER BY v";
  for (std::int64_t from : {1, 2, 3}) {
    auto rows = db->query(select, {from});
    ASSERT_TRUE(rows) << rows.error();
    // Rows 1 and 2 exist, so from = 1, 2, 3 gives 2, 1 and 0 rows.
    EXPECT_EQ(rows->size(), static_cast<std::size_t>(3 - from)) << from;
  }
  // SELECT * now yields two columns; the cached statement is re-prepared during the step, and
  // query counts columns after it.
  ASSERT_TRUE(db->execute("ALTER TABLE t ADD COLUMN w TEXT DEFAULT 'x'"));
  auto widened = db->query(select, {std::int64_t{2}});
  ASSERT_TRUE(widened) << widened.error();
  EXPECT_EQ(*widened, (std::vector<Row>{{std::int64_t{2}, std::string("x")}}));
  ASSERT_TRUE(db->execute("DROP TABLE t"));
  // With the table gone, the cached statement fails instead of returning old rows.
  EXPECT_FALSE(db->query(select, {std::int64_t{1}}));
}

TEST_F(DatabaseTest, TransactionCommitsOnSuccessAndRollsBackOnFailure) {
  auto db = database_->acquire();
  ASSERT_TRUE(db->execute("CREATE TABLE t (v INTEGER)"));
  ASSERT_TRUE(db->transaction([](Connection& c) { return c.execute("INSERT INTO t VALUES (1)"); }));
  Status failed = db->transaction([](Connection& c) -> Status {
    if (Status s = c.execute("INSERT INTO t VALUES (2)"); !s) return s;
    return Error{"changed my mind"};
  });
  // The body's own Error comes back unchanged.
  EXPECT_EQ(failed.error(), "changed my mind");
  EXPECT_THROW((void)db->transaction([](Connection& c) -> Status {
    (void)c.execute("INSERT INTO t VALUES (3)");
    throw std::runtime_error("boom");
  }),
               std::runtime_error);
  auto rows = db->query("SELECT v FROM t");
  ASSERT_TRUE(rows);
  // Only the committed row 1 remains; 2 and 3 were rolled back.
  EXPECT_EQ(*rows, (std::vector<Row>{{std::int64_t{1}}}));
}

}  // namespace
}  // namespace quillbay::server::storage

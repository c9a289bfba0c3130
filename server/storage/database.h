#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "common/result.h"

struct sqlite3;
struct sqlite3_stmt;

// The embedded SQLite database: a file in WAL mode with foreign keys enforced and a busy
// timeout, reached through a small pool of connections. Every query binds its values as
// parameters; SQL text is never assembled from data.
namespace quillbay::server::storage {

// A value bound to a parameter or read from a column. Text is UTF-8.
using Value = std::variant<std::nullptr_t, std::int64_t, double, std::string>;
// One result row, columns in SELECT order.
using Row = std::vector<Value>;

// One SQLite connection. Used by one thread at a time (whoever holds its lease), which also
// owns its cache of prepared statements.
class Connection {
  // Only Database creates connections.
  class Key {
    friend class Database;
    Key() = default;
  };

 public:
  Connection(Key /*only Database*/, sqlite3* handle);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs one statement that returns no rows, with `params` bound to ?1, ?2, …
  // Statements are prepared once per connection and SQL text, then reused.
  Status execute(std::string_view sql, std::span<const Value> params = {});
  Status execute(std::string_view sql, std::initializer_list<Value> params) {
    return execute(sql, std::span<const Value>(params.begin(), params.size()));
  }

  // Runs one statement and returns all of its rows.
  Result<std::vector<Row>> query(std::string_view sql, std::span<const Value> params = {});
  Result<std::vector<Row>> query(std::string_view sql, std::initializer_list<Value> params) {
    return query(sql, std::span<const Value>(params.begin(), params.size()));
  }

  // Runs several ';'-separated statements without parameters (schema changes only).
  Status execute_script(const std::string& sql);

  // Runs `body` inside BEGIN IMMEDIATE … COMMIT. A failed Status (or an exception, which
  // is rethrown) rolls everything back; the body's Status is returned.
  Status transaction(const std::function<Status(Connection&)>& body);

  // Row id of the last successful INSERT on this connection.
  std::int64_t last_insert_rowid() const;

 private:
  friend class Database;
  Error last_error(std::string_view what) const;
  // The cached statement for `sql`, prepared on first use; null after an error (returned
  // through `error`).
  sqlite3_stmt* statement_for(std::string_view sql, Error& error);

  struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const;
  };
  using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;
  // Lets find() take the string_view callers pass without building a std::string.
  struct SqlHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view sql) const { return std::hash<std::string_view>{}(sql); }
  };

  sqlite3* handle_;
  // Keyed by SQL text; every statement in it is reset and unbound between uses.
  std::unordered_map<std::string, StatementPtr, SqlHash, std::equal_to<>> statements_;
};

// The database file and its connection pool. Thread-safe.
class Database {
  class Key {
    friend class Database;
    Key() = default;
  };

 public:
  // Exclusive use of one pooled connection until the lease is destroyed.
  class Lease {
   public:
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    Connection& operator*() const { return *connection_; }
    Connection* operator->() const { return connection_.get(); }

   private:
    friend class Database;
    Lease(Database* owner, std::unique_ptr<Connection> connection);
    Database* owner_;
    std::unique_ptr<Connection> connection_;
  };

  // Opens (creating if needed) the database at `path` with `pool_size` connections
  // (at least 1), each in WAL mode with foreign keys on and a busy timeout.
  static Result<std::unique_ptr<Database>> open(const std::filesystem::path& path,
                                                std::size_t pool_size);

  explicit Database(Key /*only open()*/) {}
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  // All leases must have been returned.
  ~Database();

  // Waits until a connection is free and hands it out.
  Lease acquire();

 private:
  void release(std::unique_ptr<Connection> connection);

  std::mutex mutex_;  // guards idle_
  std::condition_variable returned_;
  std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace quillbay::server::storage

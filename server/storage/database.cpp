/*
 * Wraps SQLite in a pool of connections, each with its own cache of prepared statements keyed by
 * SQL text. Database::open creates and configures every connection. acquire hands one out as a
 * Lease, whose destructor returns it through release and wakes one waiter. On a connection, query
 * looks up or prepares the statement, binds parameters through bind, steps it and reads rows
 * through column, while StatementUse resets it on every exit. execute and transaction are built on
 * query.
 */
#include "storage/database.h"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <utility>

namespace quillbay::server::storage {
namespace {

// Milliseconds a connection keeps retrying a locked database before its step fails as busy.
constexpr int kBusyTimeoutMs = 5000;
// The server's SQL texts are a fixed set of literals; this bound only keeps a caller that
// varies its SQL text (an IN list of varying length) from growing the cache without limit.
constexpr std::size_t kMaxCachedStatements = 256;

// Returns a cached statement to its pristine state on every path out of a query, so that
// no read transaction stays open and no bound text outlives the call.
class StatementUse {
 public:
  explicit StatementUse(sqlite3_stmt* statement) : statement_(statement) {}
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;
  ~StatementUse() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }

 private:
  sqlite3_stmt* statement_;
};

// Returns the SQLite result code of the bind; text uses SQLITE_TRANSIENT so SQLite copies it and
// the Value need not outlive the step.
int bind(sqlite3_stmt* statement, int index, const Value& value) {
  return std::visit(
      [&](const auto& v) -> int {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          return sqlite3_bind_null(statement, index);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return sqlite3_bind_int64(statement, index, v);
        } else if constexpr (std::is_same_v<T, double>) {
          return sqlite3_bind_double(statement, index, v);
        } else {
          return sqlite3_bind_text64(statement, index, v.data(), v.size(), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
        }
      },
      value);
}

// Maps the storage class of the column in the current row to a Value; integers are kept as 64-bit.
Value column(sqlite3_stmt* statement, int index) {
  switch (sqlite3_column_type(statement, index)) {
    case SQLITE_INTEGER:
      return static_cast<std::int64_t>(sqlite3_column_int64(statement, index));
    case SQLITE_FLOAT:
      return sqlite3_column_double(statement, index);
    case SQLITE_NULL:
      return nullptr;
    default: {  // text; blobs are read as their bytes
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, index));
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, index));
      // SQLite gives a null pointer for zero-length text or blobs, which is read as an empty
      // string.
      return bytes == nullptr ? std::string() : std::string(bytes, size);
    }
  }
}

}  // namespace

void Connection::StatementDeleter::operator()(sqlite3_stmt* statement) const {
  sqlite3_finalize(statement);
}

Connection::Connection(Key /*only Database*/, sqlite3* handle) : handle_(handle) {}

Connection::~Connection() {
  statements_.clear();  // finalized before the handle they belong to is closed
  sqlite3_close_v2(handle_);
}

Error Connection::last_error(std::string_view what) const {
  return Error{std::string(what) + ": " + sqlite3_errmsg(handle_)};
}

sqlite3_stmt* Connection::statement_for(std::string_view sql, Error& error) {
  // A hit returns the statement as the last StatementUse left it: reset and with no bindings.
  if (auto found = statements_.find(sql); found != statements_.end()) return found->second.get();
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  // PERSISTENT tells SQLite the statement will be kept and reused; tail is set to just past the
  // first statement.
  if (sqlite3_prepare_v3(handle_, sql.data(), static_cast<int>(sql.size()),
                         SQLITE_PREPARE_PERSISTENT, &raw, &tail) != SQLITE_OK) {
    error = last_error("prepare");
    return nullptr;
  }
  StatementPtr statement(raw);
  // SQL holding only whitespace or comments prepares with SQLITE_OK but yields no statement.
  if (statement == nullptr) {
    error = Error{"prepare: no statement in SQL text"};
    return nullptr;
  }
  // Anything after the first statement other than spaces, tabs, newlines and semicolons counts as
  // a second statement: "SELECT 1;" passes, "SELECT 1; SELECT 2" fails. StatementPtr finalizes the
  // prepared statement on this return.
  if (tail != sql.data() + sql.size() &&
      std::string_view(tail, sql.data() + sql.size() - tail).find_first_not_of(" \t\r\n;") !=
          std::string_view::npos) {
    error = Error{"prepare: more than one statement; use execute_script"};
    return nullptr;
  }
  // Clearing finalizes every cached statement at once; they are simply prepared again on their
  // next use.
  if (statements_.size() >= kMaxCachedStatements) statements_.clear();
  return statements_.emplace(std::string(sql), std::move(statement)).first->second.get();
}

Result<std::vector<Row>> Connection::query(std::string_view sql, std::span<const Value> params) {
  Error error;
  sqlite3_stmt* raw = statement_for(sql, error);
  if (raw == nullptr) return error;
  // Declared before binding, so a parameter-count mismatch or a failed bind also leaves the
  // statement reset and unbound.
  const StatementUse use(raw);
  // The count must match exactly: "SELECT ?1, ?2" with one value fails here rather than leaving ?2
  // NULL.
  if (static_cast<std::size_t>(sqlite3_bind_parameter_count(raw)) != params.size()) {
    return Error{"bind: statement expects " + std::to_string(sqlite3_bind_parameter_count(raw)) +
                 " parameters, got " + std::to_string(params.size())};
  }
  for (std::size_t i = 0; i < params.size(); ++i) {
    // SQLite numbers parameters from 1, so params[0] goes to ?1.
    if (bind(raw, static_cast<int>(i + 1), params[i]) != SQLITE_OK) return last_error("bind");
  }
  std::vector<Row> rows;
  for (;;) {
    const int step = sqlite3_step(raw);
    // A statement without rows reaches DONE on its first step and returns an empty vector.
    if (step == SQLITE_DONE) return rows;
    // Constraint violations and errors from a re-prepare after a schema change surface here, with
    // the handle's message.
    if (step != SQLITE_ROW) return last_error("step");
    // Asked after stepping: a schema change since the statement was cached re-prepares it
    // inside sqlite3_step, possibly with other columns.
    const int columns = sqlite3_column_count(raw);
    Row& row = rows.emplace_back();
    row.reserve(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) row.push_back(column(raw, c));
  }
}

Status Connection::execute(std::string_view sql, std::span<const Value> params) {
  // Any rows are discarded; only success or failure is kept.
  return query(sql, params).status();
}

Status Connection::execute_script(const std::string& sql) {
  char* message = nullptr;
  // sqlite3_exec runs the statements in turn and stops at the first error; the earlier ones stay
  // applied unless a surrounding transaction is rolled back.
  if (sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    Error error{message != nullptr ? message : sqlite3_errmsg(handle_)};
    // sqlite3_free accepts null, so no check is needed when only sqlite3_errmsg supplied the text.
    sqlite3_free(message);
    return error;
  }
  return {};
}

Status Connection::transaction(const std::function<Status(Connection&)>& body) {
  // IMMEDIATE takes the write lock at once, so contention fails here, after the busy timeout,
  // instead of midway through the body.
  if (Status begun = execute("BEGIN IMMEDIATE"); !begun) return begun;
  Status outcome;
  try {
    outcome = body(*this);
  } catch (...) {
    (void)execute("ROLLBACK");
    // Rethrown after the rollback so the caller sees the original exception.
    throw;
  }
  if (!outcome) {
    (void)execute("ROLLBACK");
    return outcome;
  }
  // A failed COMMIT can leave the transaction open; the ROLLBACK ends it so the connection goes
  // back to the pool outside any transaction.
  if (Status committed = execute("COMMIT"); !committed) {
    (void)execute("ROLLBACK");
    return committed;
  }
  return {};
}

std::int64_t Connection::last_insert_rowid() const {
  return sqlite3_last_insert_rowid(handle_);
}

Database::Lease::Lease(Database* owner, std::unique_ptr<Connection> connection)
    : owner_(owner), connection_(std::move(connection)) {}

Database::Lease::Lease(Lease&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), connection_(std::move(other.connection_)) {}

Database::Lease::~Lease() {
  // A moved-from lease has a null owner and connection, so only the last holder returns the
  // connection.
  if (owner_ != nullptr && connection_ != nullptr) owner_->release(std::move(connection_));
}

Result<std::unique_ptr<Database>> Database::open(const std::filesystem::path& path,
                                                 std::size_t pool_size) {
  // SQLite's allocation statistics (on by default) take one process-wide mutex around every
  // allocation of every connection; nothing reads them. Only possible before SQLite starts.
  static std::once_flag configured;
  std::call_once(configured, [] { (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
  auto database = std::make_unique<Database>(Key{});
  // A pool_size of 0 opens one connection.
  for (std::size_t i = 0; i < std::max<std::size_t>(pool_size, 1); ++i) {
    sqlite3* handle = nullptr;
    const int opened = sqlite3_open_v2(
        path.c_str(), &handle,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
        nullptr);
    // The handle is wrapped first so that it is closed on every path below.
    auto connection = std::make_unique<Connection>(Connection::Key{}, handle);
    if (opened != SQLITE_OK) return connection->last_error("open " + path.string());
    sqlite3_busy_timeout(handle, kBusyTimeoutMs);
    auto mode = connection->query("PRAGMA journal_mode = WAL");
    if (!mode) return Error{"enable WAL: " + mode.error()};
    // Each test guards the next access: no row, no column or a non-text value all count as a
    // refusal.
    if (mode->empty() || (*mode)[0].empty() ||
        std::get_if<std::string>(&(*mode)[0][0]) == nullptr ||
        std::get<std::string>((*mode)[0][0]) != "wal") {
      return Error{"enable WAL: the database refused WAL mode"};
    }
    for (const char* pragma : {"PRAGMA foreign_keys = ON", "PRAGMA synchronous = NORMAL"}) {
      if (Status set = connection->execute(pragma); !set) return Error{set.error()};
    }
    // Only fully configured connections enter the pool; on any earlier return the unique_ptrs
    // close everything opened so far.
    database->idle_.push_back(std::move(connection));
  }
  return database;
}

Database::~Database() = default;

Database::Lease Database::acquire() {
  std::unique_lock lock(mutex_);
  // Blocks with no timeout while every connection is leased; the predicate guards against spurious
  // wake-ups.
  returned_.wait(lock, [this] { return !idle_.empty(); });
  std::unique_ptr<Connection> connection = std::move(idle_.back());
  idle_.pop_back();
  return Lease(this, std::move(connection));
}

void Database::release(std::unique_ptr<Connection> connection) {
  {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(connection));
  }
  // Notified after unlocking so the woken waiter can take the mutex at once; one returned
  // connection serves one waiter.
  returned_.notify_one();
}

}  // namespace quillbay::server::storage

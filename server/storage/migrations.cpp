/*
 * Brings a database schema up to date from a list of versioned migrations. apply_migrations
 * validates the list, sorts it by version, ensures that schema_migrations exists and reads the
 * current version through schema_version. It then runs each newer migration together with its
 * bookkeeping row in one transaction.
 */
#include "storage/migrations.h"

#include <algorithm>
#include <set>

namespace quillbay::server::storage {

std::vector<Migration> core_migrations() {
  return {
      {1, "create server_meta",
       "CREATE TABLE server_meta (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)"},
  };
}

Result<std::int64_t> schema_version(Connection& connection) {
  // COALESCE turns the NULL that MAX gives on an empty table into 0, so the single row holds an
  // integer.
  auto rows = connection.query("SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
  if (!rows) return Error{"read schema version: " + rows.error()};
  return std::get<std::int64_t>(rows->at(0).at(0));
}

Status apply_migrations(Connection& connection, std::span<const Migration> migrations) {
  std::vector<const Migration*> ordered;
  std::set<std::int64_t> versions;
  for (const Migration& migration : migrations) {
    // Zero, negative and repeated versions (such as two 3s) fail before anything is written.
    if (migration.version <= 0 || !versions.insert(migration.version).second) {
      return Error{"migration list is invalid: version " + std::to_string(migration.version) +
                   " (" + migration.name + ") is not positive or not unique"};
    }
    // Pointers into the span avoid copying; they stay valid for the whole call.
    ordered.push_back(&migration);
  }
  std::sort(ordered.begin(), ordered.end(),
            [](const Migration* a, const Migration* b) { return a->version < b->version; });

  if (Status created = connection.execute(
          "CREATE TABLE IF NOT EXISTS schema_migrations ("
          " version INTEGER PRIMARY KEY NOT NULL,"
          " name TEXT NOT NULL,"
          " applied_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')))");
      !created) {
    return Error{"create schema_migrations: " + created.error()};
  }
  auto current = schema_version(connection);
  if (!current) return current.status();
  // With list versions {1, 2} and a database at 3 this fails; an empty list counts as maximum 0.
  if (*current > (versions.empty() ? 0 : *versions.rbegin())) {
    return Error{"database schema version " + std::to_string(*current) +
                 " is newer than this server knows"};
  }

  for (const Migration* migration : ordered) {
    // Versions already recorded are skipped, so running the same list again changes nothing.
    if (migration->version <= *current) continue;
    Status applied = connection.transaction([&](Connection& c) -> Status {
      if (Status ran = c.execute_script(migration->sql); !ran) return ran;
      return c.execute("INSERT INTO schema_migrations (version, name) VALUES (?1, ?2)",
                       {migration->version, migration->name});
    });
    if (!applied) {
      return Error{"migration " + std::to_string(migration->version) + " (" + migration->name +
                   ") failed: " + applied.error()};
    }
  }
  return {};
}

}  // namespace quillbay::server::storage

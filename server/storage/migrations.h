#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "storage/database.h"

// Versioned schema changes. Each module contributes Migration entries with versions unique
// across the server; the applied versions are recorded in the `schema_migrations` table.
namespace quillbay::server::storage {

// One schema change. `sql` may hold several statements; it runs in one transaction
// together with its row in `schema_migrations`, so it applies completely or not at all.
struct Migration {
  std::int64_t version;  // > 0, unique; applied in ascending order
  std::string name;      // short description, recorded for people reading the database
  std::string sql;
};

// The server's own first migration (a key/value `server_meta` table).
std::vector<Migration> core_migrations();

// Applies every migration newer than the database's current version, in version order,
// stopping at the first failure (whose own changes are rolled back). Fails without
// touching the database when versions repeat or are not positive, and when the database
// already carries a version newer than any in the list (it was written by a newer
// server).
Status apply_migrations(Connection& connection, std::span<const Migration> migrations);

// The highest applied version, 0 for a fresh database.
Result<std::int64_t> schema_version(Connection& connection);

}  // namespace quillbay::server::storage

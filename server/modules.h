#pragma once

#include <vector>

#include "http/router.h"
#include "storage/database.h"
#include "storage/migrations.h"

// The one place that knows every feature module: each adds its migrations and its routes
// here, and nowhere else needs to change when a module joins.
namespace quillbay::server {

// The schema changes of every module, with versions unique across the server.
std::vector<storage::Migration> all_migrations();

// Registers every module's routes. `database` must outlive the router.
void register_routes(http::Router& router, storage::Database& database);

}  // namespace quillbay::server

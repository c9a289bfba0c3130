#pragma once

#include "http/router.h"
#include "storage/database.h"

namespace quillbay::server::health {

// Registers GET /health: the server's version, and whether the database answers a query
// (200 when it does, 503 when it does not). `database` must outlive the router.
void add_routes(http::Router& router, storage::Database& database);

}  // namespace quillbay::server::health

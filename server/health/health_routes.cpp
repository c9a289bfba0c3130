/*
 * Registers the health route. It borrows a database connection, runs a trivial query and reports
 * the server version: "ok" and 200 when exactly one row comes back, or "degraded" and 503
 * otherwise, with the cause logged.
 */
#include "health/health_routes.h"

#include <spdlog/spdlog.h>

#include "http/envelope.h"

namespace quillbay::server::health {

void add_routes(http::Router& router, storage::Database& database) {
  router.add("GET", "/health", [&database](const http::Request&) {
    auto lease = database.acquire();
    auto probe = lease->query("SELECT 1");
    const bool healthy = probe && probe->size() == 1;
    if (!healthy)
      spdlog::error("health check failed error=\"{}\"", probe ? "no row" : probe.error());
    return http::ok({{"status", healthy ? "ok" : "degraded"},
                     {"version", QUILLBAY_SERVER_VERSION},
                     {"database", healthy ? "ok" : "unavailable"}},
                    healthy ? 200 : 503);
  });
}

}  // namespace quillbay::server::health

#include "modules.h"

#include "health/health_routes.h"

namespace quillbay::server {

std::vector<storage::Migration> all_migrations() {
  std::vector<storage::Migration> migrations = storage::core_migrations();
  return migrations;
}

void register_routes(http::Router& router, storage::Database& database) {
  health::add_routes(router, database);
}

}  // namespace quillbay::server

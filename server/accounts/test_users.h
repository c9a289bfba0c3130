#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "accounts/account_store.h"
#include "storage/database.h"
#include "storage/migrations.h"

namespace quillbay::server::accounts {

// For the tests of modules that keep records per user: a database at `path` with `pool_size`
// connections, the core and the accounts' tables, `module_migrations` and the users "u1" and
// "u2". Null, with the test marked failed, when any step fails.
inline std::unique_ptr<storage::Database> open_with_users(
    const std::filesystem::path& path, std::size_t pool_size,
    const std::vector<storage::Migration>& module_migrations) {
  auto opened = storage::Database::open(path, pool_size);
  if (!opened) {
    ADD_FAILURE() << opened.error();
    return nullptr;
  }
  auto database = std::move(*opened);
  {
    auto lease = database->acquire();
    std::vector<storage::Migration> all = storage::core_migrations();
    for (auto&& module : {migrations(), module_migrations}) {
      all.insert(all.end(), module.begin(), module.end());
    }
    if (Status applied = storage::apply_migrations(*lease, all); !applied) {
      ADD_FAILURE() << applied.error();
      return nullptr;
    }
    for (const char* id : {"u1", "u2"}) {
      User user;
      user.id = id;
      user.email = std::string(id) + "@example.com";
      if (auto inserted = insert_user(*lease, user); !inserted || !*inserted) {
        ADD_FAILURE() << "insert user " << id;
        return nullptr;
      }
    }
  }
  return database;
}

}  // namespace quillbay::server::accounts

#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/authenticator.h"
#include "common/result.h"
#include "http/router.h"
#include "storage/database.h"
#include "storage/migrations.h"

// Companies that interview the users: shared records every signed-in user can search and
// add to. Names compare without regard to letter case or accents ("Telefónica" is
// "TELEFONICA"), both when searching and when refusing duplicates.
namespace quillbay::server::companies {

inline constexpr std::size_t kDefaultSearchLimit = 15;
inline constexpr std::size_t kMaxSearchLimit = 50;
inline constexpr std::size_t kMinNameChars = 2;
inline constexpr std::size_t kMaxNameChars = 120;

struct Company {
  std::string id;
  std::string name;

  bool operator==(const Company&) const = default;
};

std::vector<storage::Migration> migrations();

// Companies whose name contains `query`, best first: the whole name, then names starting
// with it, then names with a word starting with it, then the rest; shorter names first
// within each group. An empty query lists companies by name. At most `limit`.
Result<std::vector<Company>> search(storage::Connection& db, std::string_view query,
                                    std::size_t limit);

// Adds a company named `name` (already trimmed and checked), or finds the one whose name
// is the same regardless of case and accents. `created` says which happened.
struct Added {
  Company company;
  bool created = false;
};
Result<Added> add(storage::Connection& db, const std::string& name);

// The company with `id`, if there is one.
Result<std::optional<Company>> find(storage::Connection& db, const std::string& id);

// Registers GET /companies/search and POST /companies for signed-in users. `database` and
// `authenticator` must outlive the router.
void add_routes(http::Router& router, storage::Database& database,
                const accounts::Authenticator& authenticator);

}  // namespace quillbay::server::companies

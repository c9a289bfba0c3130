#include "modules.h"

#include <algorithm>

#include "accounts/account_store.h"
#include "accounts/accounts.h"
#include "feedback/feedback.h"
#include "health/health_routes.h"
#include "mail/mailer.h"

namespace quillbay::server {

std::vector<storage::Migration> all_migrations() {
  std::vector<storage::Migration> migrations = storage::core_migrations();
  for (auto&& module : {accounts::migrations(), feedback::migrations()}) {
    migrations.insert(migrations.end(), module.begin(), module.end());
  }
  return migrations;
}

Result<std::unique_ptr<Modules>> Modules::open(const config::Config& config,
                                               storage::Database& database) {
  auto mailer = mail::make_mailer(config);
  if (!mailer) return Error{mailer.error()};
  auto accounts = accounts::Accounts::open(
      {.email_domain = config.email_domain,
       .starting_balance_seconds = config.starting_balance_seconds,
       .token_lifetime_seconds = config.token_lifetime_seconds,
       .key_file = config.data_dir / "secret.key",
       // One request thread stays free for everything but PIN hashing.
       .concurrent_hashes = std::max(1u, config.threads - 1)},
      database, **mailer);
  if (!accounts) return Error{accounts.error()};
  return std::make_unique<Modules>(database, std::move(*mailer), std::move(*accounts));
}

Modules::Modules(storage::Database& database, std::unique_ptr<mail::Mailer> mailer,
                 std::unique_ptr<accounts::Accounts> accounts)
    : database_(database), mailer_(std::move(mailer)), accounts_(std::move(accounts)) {}

Modules::~Modules() = default;

void Modules::register_routes(http::Router& router) {
  health::add_routes(router, database_);
  accounts_->add_routes(router);
  feedback::add_routes(router, database_, accounts_->authenticator());
}

}  // namespace quillbay::server

#include "modules.h"

#include <spdlog/spdlog.h>

#include <algorithm>

#include "accounts/account_store.h"
#include "accounts/accounts.h"
#include "companies/companies.h"
#include "feedback/feedback.h"
#include "health/health_routes.h"
#include "history/session_history.h"
#include "mail/mailer.h"
#include "payments/payments.h"
#include "payments/sandbox.h"
#include "profiles/profiles.h"

namespace quillbay::server {

std::vector<storage::Migration> all_migrations() {
  std::vector<storage::Migration> migrations = storage::core_migrations();
  for (auto&& module : {accounts::migrations(), feedback::migrations(), profiles::migrations(),
                         companies::migrations(), payments::migrations(), history::migrations()}) {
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
  auto modules = std::make_unique<Modules>(database, std::move(*mailer), std::move(*accounts));
  auto profiles = profiles::Profiles::open(
      {.resume_folder = config.data_dir / "resumes",
       .pdf_text_helper = profiles::PdfTextExtractor::default_helper(),
       // As with hashing: a request thread stays free while résumés are read.
       .pdf_limits = {.max_concurrent = std::max(1u, config.threads - 1)}},
      database);
  if (!profiles) return Error{profiles.error()};
  modules->profiles_ = std::move(*profiles);
  auto sandbox = std::make_unique<payments::SandboxProvider>(database);
  modules->sandbox_ = sandbox.get();
  modules->payments_ = std::make_unique<payments::Payments>(database, std::move(sandbox));
  modules->history_ = std::make_unique<history::SessionHistory>(database);
  return modules;
}

Modules::Modules(storage::Database& database, std::unique_ptr<mail::Mailer> mailer,
                 std::unique_ptr<accounts::Accounts> accounts)
    : database_(database), mailer_(std::move(mailer)), accounts_(std::move(accounts)) {}

Modules::~Modules() = default;

void Modules::register_routes(http::Router& router) {
  health::add_routes(router, database_);
  accounts_->add_routes(router);
  feedback::add_routes(router, database_, accounts_->authenticator());
  profiles_->add_routes(router, accounts_->authenticator());
  companies::add_routes(router, database_, accounts_->authenticator());
  payments_->add_routes(router, accounts_->authenticator());
  // The sandbox's decision reaches the payments as a provider's notification would.
  sandbox_->add_routes(router, [payments = payments_.get()](const std::string& id) {
    if (auto updated = payments->refresh(id); !updated)
      spdlog::warn("payment update failed id={} error=\"{}\"", id, updated.error());
  });
  history_->add_routes(router, accounts_->authenticator());
}

}  // namespace quillbay::server

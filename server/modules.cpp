/*
 * Builds and wires the server's feature modules. all_migrations lists the core migrations followed
 * by each module's. Modules::open creates the mailer, accounts, profiles, payments with a sandbox
 * provider, history, a speech recognizer and an answer source, choosing hosted services when the
 * environment configures them. It then closes sessions a previous run left interrupted.
 * start_live_sessions must run after open and before register_routes, because the live routes are
 * added only once live_ exists. stop_live_sessions and the destructor tear down the realtime
 * server and live sessions.
 */
#include "modules.h"

#include <spdlog/spdlog.h>

#include <algorithm>

#include "accounts/account_store.h"
#include "answers/chat_client.h"
#include "answers/composer.h"
#include "accounts/accounts.h"
#include "companies/companies.h"
#include "feedback/feedback.h"
#include "health/health_routes.h"
#include "history/session_history.h"
#include "http/server.h"
#include "live/live_sessions.h"
#include "mail/mailer.h"
#include "payments/payments.h"
#include "payments/sandbox.h"
#include "profiles/profiles.h"
#include "realtime/server.h"
#include "speech/http_recognizer.h"
#include "speech/pocketsphinx_recognizer.h"

namespace quillbay::server {

std::vector<storage::Migration> all_migrations() {
  std::vector<storage::Migration> migrations = storage::core_migrations();
  for (auto&& module : {accounts::migrations(), feedback::migrations(), profiles::migrations(),
                         companies::migrations(), payments::migrations(), history::migrations(),
                         live::migrations()}) {
    // Appending keeps each module's own order, and the list order decides which module's
    // migrations run first.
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
  // accounts was built on a reference to the mailer. Moving the unique_ptr leaves the mailer at
  // the same address, so that reference stays valid.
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
  // The raw pointer is taken before the unique_ptr moves into Payments, because the moved-from
  // pointer is empty afterwards.
  modules->sandbox_ = sandbox.get();
  modules->payments_ = std::make_unique<payments::Payments>(database, std::move(sandbox));
  modules->history_ = std::make_unique<history::SessionHistory>(database);
  // threads_ is kept to size the live sessions when start_live_sessions runs.
  modules->threads_ = config.threads;

  const auto env = config::process_environment();
  // A hosted recognizer configured in the environment takes precedence. Otherwise the embedded one
  // is built, and if that fails, startup fails.
  if (auto hosted = speech::http_recognizer_config(env)) {
    modules->recognizer_ = speech::make_http_recognizer(std::move(*hosted));
  } else {
    auto embedded = speech::make_pocketsphinx_recognizer();
    if (!embedded) return Error{"speech recognition: " + embedded.error()};
    modules->recognizer_ = std::move(*embedded);
  }
  if (auto hosted = answers::chat_client_config(env)) {
    modules->answers_ = answers::make_chat_client(std::move(*hosted));
  } else {
    modules->answers_ = answers::make_composer();
  }
  spdlog::info("live sessions recognizer={} answers={}", modules->recognizer_->name(), modules->answers_->name());
  // Runs after every module is open. If it fails, the partly built modules are destroyed with the
  // returned error.
  auto recovered = live::recover_sessions(database);
  if (!recovered) return Error{"close interrupted sessions: " + recovered.error()};
  return modules;
}

Modules::Modules(storage::Database& database, std::unique_ptr<mail::Mailer> mailer,
                 std::unique_ptr<accounts::Accounts> accounts)
    : database_(database), mailer_(std::move(mailer)), accounts_(std::move(accounts)) {}

Modules::~Modules() {
  realtime_.reset();  // no socket handler may run once live_ is gone
  live_.reset();
}

void Modules::start_live_sessions(http::Server& server, const std::vector<std::string>& cors_origins) {
  realtime_ = std::make_unique<realtime::Server>(realtime::Options{.cors_origins = cors_origins});
  live_ = std::make_unique<live::LiveSessions>(
      live::LiveServices{database_, accounts_->authenticator(), *recognizer_, *answers_}, *realtime_,
      std::max(2u, 2 * threads_));
  // The realtime endpoint is mounted on the HTTP server directly, not through the router.
  server.mount(realtime_->mount());
}

void Modules::stop_live_sessions() {
  // live_ shuts down before realtime_. The null checks allow a call even when start_live_sessions
  // never ran.
  if (live_) live_->shutdown();
  if (realtime_) realtime_->shutdown();
}

void Modules::register_routes(http::Router& router) {
  health::add_routes(router, database_);
  accounts_->add_routes(router);
  feedback::add_routes(router, database_, accounts_->authenticator());
  profiles_->add_routes(router, accounts_->authenticator());
  companies::add_routes(router, database_, accounts_->authenticator());
  payments_->add_routes(router, accounts_->authenticator());
  // The sandbox's decision reaches the payments as a provider's notification would.
  sandbox_->add_routes(router, [payments = payments_.get()](const std::string& id) {
    // A refresh failure is only logged; the sandbox route is not told of it.
    if (auto updated = payments->refresh(id); !updated)
      spdlog::warn("payment update failed id={} error=\"{}\"", id, updated.error());
  });
  history_->add_routes(router, accounts_->authenticator());
  // Live routes exist only if start_live_sessions has already run.
  if (live_) live_->add_routes(router, accounts_->authenticator());
}

}  // namespace quillbay::server

#pragma once

#include <memory>
#include <vector>

#include "common/result.h"
#include "config/config.h"
#include "http/router.h"
#include "storage/database.h"
#include "storage/migrations.h"

namespace quillbay::server::accounts {
class Accounts;
}
namespace quillbay::server::mail {
class Mailer;
}
namespace quillbay::server::profiles {
class Profiles;
}
namespace quillbay::server::payments {
class Payments;
class SandboxProvider;
}
namespace quillbay::server::history {
class SessionHistory;
}
namespace quillbay::server::speech {
class Recognizer;
}
namespace quillbay::server::answers {
class AnswerEngine;
}
namespace quillbay::server::realtime {
class Server;
}
namespace quillbay::server::live {
class LiveSessions;
}
namespace quillbay::server::http {
class Server;
}

// The one place that knows every feature module: each adds its migrations and its routes
// here, and nowhere else needs to change when a module joins.
namespace quillbay::server {

// The schema changes of every module, with versions unique across the server.
std::vector<storage::Migration> all_migrations();

// The modules' long-lived parts (the mailer, the accounts with their sign-in limits). The
// registered routes refer to them, so they must outlive the router.
class Modules {
 public:
  // Sets up every module from the settings (closing the live sessions a crash left open);
  // `database` must outlive the modules.
  static Result<std::unique_ptr<Modules>> open(const config::Config& config,
                                               storage::Database& database);
  Modules(storage::Database& database, std::unique_ptr<mail::Mailer> mailer,
          std::unique_ptr<accounts::Accounts> accounts);
  ~Modules();
  Modules(const Modules&) = delete;
  Modules& operator=(const Modules&) = delete;

  // Starts the live sessions on `server`'s "/socket.io/" path; browsers from `cors_origins`
  // may use long-polling. Before register_routes and before the server runs.
  void start_live_sessions(http::Server& server, const std::vector<std::string>& cors_origins);

  // Registers every module's routes.
  void register_routes(http::Router& router);

  // Ends the running live sessions (recorded) and closes their connections. Once the
  // server has stopped serving.
  void stop_live_sessions();

 private:
  storage::Database& database_;
  unsigned threads_ = 2;  // request-handler threads of the server
  std::unique_ptr<mail::Mailer> mailer_;
  std::unique_ptr<accounts::Accounts> accounts_;
  std::unique_ptr<profiles::Profiles> profiles_;
  std::unique_ptr<payments::Payments> payments_;
  payments::SandboxProvider* sandbox_ = nullptr;  // owned by payments_
  std::unique_ptr<history::SessionHistory> history_;
  std::unique_ptr<speech::Recognizer> recognizer_;
  std::unique_ptr<answers::AnswerEngine> answers_;
  std::unique_ptr<live::LiveSessions> live_;
  std::unique_ptr<realtime::Server> realtime_;  // its handlers use live_: destroyed first
};

}  // namespace quillbay::server

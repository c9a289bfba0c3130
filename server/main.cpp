// quillbay-server: the Quillbay backend. Reads its settings, opens and migrates the
// database, serves the API and the interface until SIGINT/SIGTERM.

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "http/cors.h"
#include "http/pipeline.h"
#include "http/router.h"
#include "http/server.h"
#include "mail/maildir_mailer.h"
#include "modules.h"
#include "storage/database.h"

namespace quillbay::server {
namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Creates the data directory owner-only (it will hold accounts and mail); an existing
// directory keeps the mode its owner gave it.
Status prepare_data_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return {};
  if (dir.has_parent_path()) std::filesystem::create_directories(dir.parent_path(), ec);
  if (ec || (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)) {
    return Error{"cannot create data directory " + dir.string() + ": " +
                 (ec ? ec.message() : std::strerror(errno))};
  }
  return {};
}

void configure_logging(const std::string& level) {
  auto logger = spdlog::stderr_logger_mt("quillbay-server");
  logger->set_pattern("%Y-%m-%dT%H:%M:%S.%eZ %l %v", spdlog::pattern_time_type::utc);
  logger->set_level(spdlog::level::from_str(level));
  logger->flush_on(spdlog::level::trace);
  spdlog::set_default_logger(std::move(logger));
}

int serve(const config::Config& config) {
  configure_logging(config.log_level);
  if (Status dir = prepare_data_dir(config.data_dir); !dir) {
    spdlog::critical("startup failed error=\"{}\"", dir.error());
    return kExitFailure;
  }
  const auto db_path = config.data_dir / "quillbay.db";
  // A connection for each request thread, the live sessions' control thread and one more.
  auto database = storage::Database::open(db_path, config.threads + 2);
  if (!database) {
    spdlog::critical("startup failed error=\"{}\"", database.error());
    return kExitFailure;
  }
  {
    auto lease = (*database)->acquire();
    if (Status migrated = storage::apply_migrations(*lease, all_migrations()); !migrated) {
      spdlog::critical("startup failed error=\"{}\"", migrated.error());
      return kExitFailure;
    }
  }

  auto modules = Modules::open(config, **database);
  if (!modules) {
    spdlog::critical("startup failed error=\"{}\"", modules.error());
    return kExitFailure;
  }
  http::Server server({.threads = config.threads, .max_body_bytes = config.max_body_bytes});
  if (Status listening = server.listen(config.host, config.port); !listening) {
    spdlog::critical("startup failed error=\"{}\"", listening.error());
    return kExitFailure;
  }
  const std::uint16_t port = server.port();
  const auto cors_origins =
      config.cors_origins.empty() ? config::default_cors_origins(port) : config.cors_origins;
  (*modules)->start_live_sessions(server, cors_origins);
  http::Router router;
  (*modules)->register_routes(router);
  http::Pipeline pipeline(router, http::CorsPolicy(cors_origins));
  const std::string host = config.host.find(':') == std::string::npos
                               ? config.host
                               : "[" + config.host + "]";  // IPv6 literal in a URL
  spdlog::info("listening host={} port={} data_dir={} threads={} version={}", config.host, port,
               config.data_dir.string(), config.threads, QUILLBAY_SERVER_VERSION);
  // Tests and `make run` wait for this exact line to learn the port.
  std::cout << "quillbay-server listening on http://" << host << ":" << port << std::endl;

  server.run([&pipeline](http::Request request) { return pipeline.handle(std::move(request)); });
  (*modules)->stop_live_sessions();
  spdlog::info("stopped");
  return 0;
}

// `quillbay-server outbox [--data-dir DIR] [--to ADDRESS]`: prints the newest mail of
// the Maildir outbox, so that someone running the server locally can read their code.
int print_outbox(std::vector<std::string> args) {
  std::optional<std::string> to;
  for (auto it = args.begin(); it != args.end();) {
    if (*it == "--to" && it + 1 != args.end()) {
      to = *(it + 1);
      it = args.erase(it, it + 2);
    } else if (it->rfind("--to=", 0) == 0) {
      to = it->substr(5);
      it = args.erase(it);
    } else {
      ++it;
    }
  }
  auto config = config::parse(args, config::process_environment());
  if (!config) {
    std::cerr << "quillbay-server outbox: " << config.error() << "\n";
    return kExitUsage;
  }
  auto message = mail::newest_message(config->data_dir / "outbox", to);
  if (!message) {
    std::cerr << "quillbay-server outbox: " << message.error() << "\n";
    return kExitFailure;
  }
  if (!*message) {
    std::cerr << "quillbay-server outbox: no message" << (to ? " to " + *to : "") << "\n";
    return kExitFailure;
  }
  std::cout << **message;
  return 0;
}

}  // namespace
}  // namespace quillbay::server

int main(int argc, char** argv) {
  namespace server = quillbay::server;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args.front() == "outbox") {
    return server::print_outbox(std::vector<std::string>(args.begin() + 1, args.end()));
  }
  auto config = server::config::parse(args, server::config::process_environment());
  if (!config) {
    std::cerr << "quillbay-server: " << config.error() << "\n";
    return server::kExitUsage;
  }
  if (config->help) {
    std::cout << server::config::usage();
    return 0;
  }
  return server::serve(*config);
}

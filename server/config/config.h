#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

// The server's settings, from command-line flags and QUILLBAY_* environment variables
// (a flag wins over its variable). Secrets are read from the environment only, by the
// modules that need them.
namespace quillbay::server::config {

struct Config {
  std::string host = "127.0.0.1";  // an IP address to listen on
  std::uint16_t port = 8787;       // 0 picks a free port
  std::filesystem::path data_dir;  // holds quillbay.db; created with mode 0700
  unsigned threads = 2;            // I/O threads, and as many request-handler threads
  std::size_t max_body_bytes = std::size_t{11} << 20;
  // Origins allowed to call the API from a browser; empty means the defaults for the
  // port actually bound (see default_cors_origins).
  std::vector<std::string> cors_origins;
  std::string log_level = "info";  // trace|debug|info|warn|error

  // Accounts.
  std::int64_t starting_balance_seconds = 0;        // granted to every new account
  std::string email_domain = "gmail.com";           // the only domain accepted at sign-up
  std::int64_t token_lifetime_seconds = 2592000;    // how long a sign-in stays valid (30 days)

  // Mail: empty `smtp_url` keeps mail in the Maildir outbox of the data directory.
  std::string smtp_url;  // smtp://host[:port] (STARTTLS when offered) or smtps://host[:port]
  std::string mail_from = "Quillbay <no-reply@quillbay.invalid>";
  std::string smtp_username;  // environment only
  std::string smtp_password;  // environment only; a secret, never logged
  bool help = false;               // --help was given; nothing else is meaningful
};

// Reads an environment variable; nullopt when unset.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The real process environment.
EnvLookup process_environment();

// Parses the arguments after the program name. Errors name the flag or variable and the
// accepted values.
Result<Config> parse(std::span<const std::string> args, const EnvLookup& env);

// The origins allowed when none are configured: the desktop shell and the server's own
// address (a browser opening the interface the server serves), plus the interface's
// development server.
std::vector<std::string> default_cors_origins(std::uint16_t port);

// The --help text.
std::string usage();

}  // namespace quillbay::server::config

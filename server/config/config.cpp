#include "config/config.h"

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <thread>

namespace quillbay::server::config {
namespace {

constexpr std::size_t kMaxBodyBytesLimit = std::size_t{1} << 30;
constexpr unsigned kMaxThreads = 256;
constexpr std::int64_t kMaxSeconds = 1'000'000'000;

// One setting: its flag, its environment variable and how to store a value in a Config.
// Secrets have no flag (command lines are visible to every local user).
struct Setting {
  std::string_view flag;  // empty: environment only
  std::string_view env;
  std::string_view accepted;  // shown in errors and --help
  Status (*apply)(Config&, std::string_view value);
};

template <typename T>
std::optional<T> parse_number(std::string_view text, T min, T max) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max) {
    return std::nullopt;
  }
  return value;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

Status apply_host(Config& config, std::string_view value) {
  boost::system::error_code ec;
  boost::asio::ip::make_address(std::string(value), ec);
  if (ec) return Error{};
  config.host = value;
  return {};
}

Status apply_port(Config& config, std::string_view value) {
  auto port = parse_number<std::uint16_t>(value, 0, std::numeric_limits<std::uint16_t>::max());
  if (!port) return Error{};
  config.port = *port;
  return {};
}

Status apply_data_dir(Config& config, std::string_view value) {
  if (value.empty()) return Error{};
  config.data_dir = value;
  return {};
}

Status apply_threads(Config& config, std::string_view value) {
  auto threads = parse_number<unsigned>(value, 1, kMaxThreads);
  if (!threads) return Error{};
  config.threads = *threads;
  return {};
}

Status apply_max_body_bytes(Config& config, std::string_view value) {
  auto bytes = parse_number<std::size_t>(value, 1, kMaxBodyBytesLimit);
  if (!bytes) return Error{};
  config.max_body_bytes = *bytes;
  return {};
}

Status apply_cors_origins(Config& config, std::string_view value) {
  std::vector<std::string> origins;
  while (!value.empty()) {
    const auto comma = value.find(',');
    std::string_view origin = trim(value.substr(0, comma));
    value = comma == std::string_view::npos ? std::string_view{} : value.substr(comma + 1);
    while (origin.ends_with('/')) origin.remove_suffix(1);
    const auto scheme_end = origin.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0 ||
        origin.find('/', scheme_end + 3) != std::string_view::npos ||
        origin.size() == scheme_end + 3) {
      return Error{};
    }
    origins.emplace_back(origin);
  }
  if (origins.empty()) return Error{};
  config.cors_origins = std::move(origins);
  return {};
}

Status apply_log_level(Config& config, std::string_view value) {
  static constexpr std::string_view kLevels[] = {"trace", "debug", "info", "warn", "error"};
  if (std::find(std::begin(kLevels), std::end(kLevels), value) == std::end(kLevels)) {
    return Error{};
  }
  config.log_level = value;
  return {};
}

Status apply_starting_balance(Config& config, std::string_view value) {
  auto seconds = parse_number<std::int64_t>(value, 0, kMaxSeconds);
  if (!seconds) return Error{};
  config.starting_balance_seconds = *seconds;
  return {};
}

Status apply_email_domain(Config& config, std::string_view value) {
  std::string domain = lower(value);
  const bool valid =
      !domain.empty() && domain.size() <= 253 && domain.front() != '.' && domain.back() != '.' &&
      domain.find("..") == std::string::npos && domain.find('.') != std::string::npos &&
      domain.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-") == std::string::npos;
  if (!valid) return Error{};
  config.email_domain = std::move(domain);
  return {};
}

Status apply_token_lifetime(Config& config, std::string_view value) {
  auto seconds = parse_number<std::int64_t>(value, 1, kMaxSeconds);
  if (!seconds) return Error{};
  config.token_lifetime_seconds = *seconds;
  return {};
}

// Credentials in the address would put a secret on the command line; they have their own
// environment variables.
Status apply_smtp_url(Config& config, std::string_view value) {
  const bool scheme_ok = value.starts_with("smtp://") || value.starts_with("smtps://");
  const std::string_view rest = value.substr(value.find("://") + 3);
  if (!scheme_ok || rest.empty() || rest.find('@') != std::string_view::npos) return Error{};
  config.smtp_url = value;
  return {};
}

Status apply_mail_from(Config& config, std::string_view value) {
  if (value.find('@') == std::string_view::npos ||
      value.find_first_of("\r\n") != std::string_view::npos) {
    return Error{};
  }
  config.mail_from = value;
  return {};
}

Status apply_smtp_username(Config& config, std::string_view value) {
  config.smtp_username = value;
  return {};
}

Status apply_smtp_password(Config& config, std::string_view value) {
  config.smtp_password = value;
  return {};
}

constexpr Setting kSettings[] = {
    {"--host", "QUILLBAY_HOST", "an IP address, e.g. 127.0.0.1", apply_host},
    {"--port", "QUILLBAY_PORT", "a port number 0-65535 (0 picks a free port)", apply_port},
    {"--data-dir", "QUILLBAY_DATA_DIR", "a directory path", apply_data_dir},
    {"--threads", "QUILLBAY_THREADS", "a number 1-256", apply_threads},
    {"--max-body-bytes", "QUILLBAY_MAX_BODY_BYTES", "a byte count 1-1073741824",
     apply_max_body_bytes},
    {"--cors-origins", "QUILLBAY_CORS_ORIGINS",
     "a comma-separated list of origins (scheme://host[:port])", apply_cors_origins},
    {"--log-level", "QUILLBAY_LOG_LEVEL", "trace, debug, info, warn or error", apply_log_level},
    {"--starting-balance-seconds", "QUILLBAY_STARTING_BALANCE_SECONDS",
     "seconds of session time granted to a new account, 0-1000000000", apply_starting_balance},
    {"--email-domain", "QUILLBAY_EMAIL_DOMAIN", "the mail domain accepted at sign-up, e.g. gmail.com",
     apply_email_domain},
    {"--token-lifetime-seconds", "QUILLBAY_TOKEN_LIFETIME_SECONDS",
     "seconds a sign-in stays valid, 1-1000000000", apply_token_lifetime},
    {"--smtp-url", "QUILLBAY_SMTP_URL",
     "smtp://host[:port] or smtps://host[:port] without credentials (unset: Maildir outbox)",
     apply_smtp_url},
    {"--mail-from", "QUILLBAY_MAIL_FROM", "the sender of outgoing mail, e.g. Quillbay <a@b.c>",
     apply_mail_from},
    {"", "QUILLBAY_SMTP_USERNAME", "the SMTP user name", apply_smtp_username},
    {"", "QUILLBAY_SMTP_PASSWORD", "the SMTP password", apply_smtp_password},
};

Status apply(Config& config, const Setting& setting, std::string_view source,
             std::string_view value) {
  if (setting.apply(config, value)) return {};
  // A secret's value is not repeated in the message.
  const std::string shown = setting.flag.empty() ? "" : " '" + std::string(value) + "'";
  return Error{std::string(source) + ": invalid value" + shown + " (expected " +
               std::string(setting.accepted) + ")"};
}

std::filesystem::path default_data_dir(const EnvLookup& env) {
  if (auto xdg = env("XDG_DATA_HOME"); xdg && !xdg->empty()) {
    return std::filesystem::path(*xdg) / "quillbay-server";
  }
  if (auto home = env("HOME"); home && !home->empty()) {
    return std::filesystem::path(*home) / ".local" / "share" / "quillbay-server";
  }
  return std::filesystem::path("quillbay-server");
}

}  // namespace

EnvLookup process_environment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());  // NOLINT(concurrency-mt-unsafe): start-up only
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

Result<Config> parse(std::span<const std::string> args, const EnvLookup& env) {
  Config config;
  config.threads = std::max(2u, std::thread::hardware_concurrency());
  config.data_dir = default_data_dir(env);

  for (const Setting& setting : kSettings) {
    // An empty variable counts as unset, as shells make it easy to export one by accident.
    if (auto value = env(std::string(setting.env)); value && !value->empty()) {
      if (Status applied = apply(config, setting, setting.env, *value); !applied) {
        return Error{applied.error()};
      }
    }
  }

  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      config.help = true;
      return config;
    }
    const auto equals = arg.find('=');
    const std::string_view flag = arg.substr(0, equals);
    const auto* setting =
        std::find_if(std::begin(kSettings), std::end(kSettings),
                     [&](const Setting& s) { return !s.flag.empty() && s.flag == flag; });
    if (setting == std::end(kSettings)) {
      return Error{"unknown argument '" + std::string(arg) + "' (see --help)"};
    }
    std::string_view value;
    if (equals != std::string_view::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      return Error{std::string(flag) + ": missing value (expected " +
                   std::string(setting->accepted) + ")"};
    }
    if (Status applied = apply(config, *setting, flag, value); !applied) {
      return Error{applied.error()};
    }
  }
  return config;
}

std::vector<std::string> default_cors_origins(std::uint16_t port) {
  const std::string p = std::to_string(port);
  return {"quillbay://app", "http://127.0.0.1:" + p, "http://localhost:" + p,
          "http://localhost:5173"};
}

std::string usage() {
  std::string text =
      "Usage: quillbay-server [options]\n"
      "\n"
      "The Quillbay backend. Every option can also be set with the environment variable\n"
      "shown; the option wins.\n"
      "\n";
  for (const Setting& setting : kSettings) {
    const std::string name = setting.flag.empty()
                                 ? std::string(setting.env) + "  (environment only)"
                                 : std::string(setting.flag) + " VALUE  (" +
                                       std::string(setting.env) + ")";
    text += "  " + name + "\n      " + std::string(setting.accepted) + "\n";
  }
  text +=
      "  --help\n      show this text\n"
      "\n"
      "Defaults: --host 127.0.0.1, --port 8787, --data-dir $XDG_DATA_HOME/quillbay-server\n"
      "(or ~/.local/share/quillbay-server), --threads = hardware threads (at least 2),\n"
      "--max-body-bytes 11534336, --cors-origins quillbay://app,http://127.0.0.1:PORT,\n"
      "http://localhost:PORT,http://localhost:5173, --log-level info,\n"
      "--starting-balance-seconds 0, --email-domain gmail.com, --token-lifetime-seconds 2592000.\n"
      "\n"
      "quillbay-server outbox [--data-dir DIR] [--to ADDRESS]\n"
      "      print the newest message of the Maildir outbox (to ADDRESS when given)\n";
  return text;
}

}  // namespace quillbay::server::config

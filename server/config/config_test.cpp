#include "config/config.h"

#include <gtest/gtest.h>

#include <map>

namespace quillbay::server::config {
namespace {

Result<Config> parse_with(std::vector<std::string> args, std::map<std::string, std::string> vars) {
  return parse(args, [&vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  });
}

TEST(ConfigTest, DefaultsWithoutFlagsOrEnvironment) {
  auto config = parse_with({}, {{"HOME", "/home/ada"}});
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->host, "127.0.0.1");
  EXPECT_EQ(config->port, 8787);
  EXPECT_EQ(config->data_dir, "/home/ada/.local/share/quillbay-server");
  EXPECT_GE(config->threads, 2u);
  EXPECT_EQ(config->max_body_bytes, 11u * 1024 * 1024);
  EXPECT_TRUE(config->cors_origins.empty());
  EXPECT_EQ(config->log_level, "info");
  EXPECT_FALSE(config->help);

  auto xdg = parse_with({}, {{"HOME", "/home/ada"}, {"XDG_DATA_HOME", "/xdg"}});
  ASSERT_TRUE(xdg);
  EXPECT_EQ(xdg->data_dir, "/xdg/quillbay-server");
}

TEST(ConfigTest, FlagsWinOverEnvironmentWhichWinsOverDefaults) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> vars;
    std::uint16_t port;
    std::string host;
    unsigned threads;
  };
  const Case cases[] = {
      {{}, {{"QUILLBAY_PORT", "9000"}}, 9000, "127.0.0.1", 0},
      {{"--port", "9100"}, {{"QUILLBAY_PORT", "9000"}}, 9100, "127.0.0.1", 0},
      {{"--port=0"}, {{"QUILLBAY_PORT", "9000"}}, 0, "127.0.0.1", 0},
      {{"--host", "::1"}, {{"QUILLBAY_HOST", "0.0.0.0"}}, 8787, "::1", 0},
      {{}, {{"QUILLBAY_HOST", "0.0.0.0"}, {"QUILLBAY_THREADS", "3"}}, 8787, "0.0.0.0", 3},
      {{"--threads", "1"}, {{"QUILLBAY_THREADS", "3"}}, 8787, "127.0.0.1", 1},
      {{}, {{"QUILLBAY_PORT", ""}}, 8787, "127.0.0.1", 0},  // empty counts as unset
  };
  for (const Case& c : cases) {
    auto config = parse_with(c.args, c.vars);
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->port, c.port);
    EXPECT_EQ(config->host, c.host);
    if (c.threads != 0) {
      EXPECT_EQ(config->threads, c.threads);
    }
  }
}

TEST(ConfigTest, ListAndTextSettings) {
  auto config =
      parse_with({"--cors-origins", " quillbay://app , http://example.test:8080/",
                  "--data-dir=/srv/qb", "--max-body-bytes", "1024", "--log-level", "debug"},
                 {{"QUILLBAY_LOG_LEVEL", "error"}});
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->cors_origins,
            (std::vector<std::string>{"quillbay://app", "http://example.test:8080"}));
  EXPECT_EQ(config->data_dir, "/srv/qb");
  EXPECT_EQ(config->max_body_bytes, 1024u);
  EXPECT_EQ(config->log_level, "debug");
}

TEST(ConfigTest, AccountAndMailSettings) {
  auto defaults = parse_with({}, {});
  ASSERT_TRUE(defaults) << defaults.error();
  EXPECT_EQ(defaults->starting_balance_seconds, 0);
  EXPECT_EQ(defaults->email_domain, "gmail.com");
  EXPECT_EQ(defaults->token_lifetime_seconds, 30 * 24 * 3600);
  EXPECT_TRUE(defaults->smtp_url.empty());

  auto config = parse_with(
      {"--starting-balance-seconds", "600", "--email-domain", "Mail.Example.ORG",
       "--smtp-url=smtps://mail.example.org:465", "--mail-from", "Quillbay <q@example.org>"},
      {{"QUILLBAY_TOKEN_LIFETIME_SECONDS", "3600"},
       {"QUILLBAY_SMTP_USERNAME", "quillbay"},
       {"QUILLBAY_SMTP_PASSWORD", "hunter2"}});
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->starting_balance_seconds, 600);
  EXPECT_EQ(config->email_domain, "mail.example.org");
  EXPECT_EQ(config->token_lifetime_seconds, 3600);
  EXPECT_EQ(config->smtp_url, "smtps://mail.example.org:465");
  EXPECT_EQ(config->mail_from, "Quillbay <q@example.org>");
  EXPECT_EQ(config->smtp_username, "quillbay");
  EXPECT_EQ(config->smtp_password, "hunter2");
}

TEST(ConfigTest, HelpStopsParsing) {
  auto config = parse_with({"--help", "--bogus"}, {});
  ASSERT_TRUE(config);
  EXPECT_TRUE(config->help);
  EXPECT_NE(usage().find("--max-body-bytes"), std::string::npos);
}

TEST(ConfigTest, BadValuesAreErrorsNamingTheirSource) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> vars;
    std::string mentions;
  };
  const Case cases[] = {
      {{"--port", "65536"}, {}, "--port"},
      {{"--port", "80x"}, {}, "--port"},
      {{"--port", "-1"}, {}, "--port"},
      {{"--port"}, {}, "--port: missing value"},
      {{}, {{"QUILLBAY_PORT", "http"}}, "QUILLBAY_PORT"},
      {{"--port", "1"}, {{"QUILLBAY_PORT", "http"}}, "QUILLBAY_PORT"},  // bad env still fails
      {{"--host", "localhost:80"}, {}, "--host"},
      {{"--threads", "0"}, {}, "--threads"},
      {{"--max-body-bytes", "0"}, {}, "--max-body-bytes"},
      {{"--max-body-bytes", "11MiB"}, {}, "--max-body-bytes"},
      {{"--cors-origins", "quillbay.app"}, {}, "--cors-origins"},
      {{"--cors-origins", "http://a.test/path"}, {}, "--cors-origins"},
      {{"--cors-origins", ","}, {}, "--cors-origins"},
      {{"--log-level", "verbose"}, {}, "--log-level"},
      {{"--data-dir="}, {}, "--data-dir"},
      {{"--colour"}, {}, "unknown argument '--colour'"},
      {{"serve"}, {}, "unknown argument 'serve'"},
      {{"--starting-balance-seconds", "-5"}, {}, "--starting-balance-seconds"},
      {{"--email-domain", "gmail"}, {}, "--email-domain"},
      {{"--email-domain", "gm ail.com"}, {}, "--email-domain"},
      {{"--token-lifetime-seconds", "0"}, {}, "--token-lifetime-seconds"},
      {{"--smtp-url", "http://mail.test"}, {}, "--smtp-url"},
      {{"--smtp-url", "smtp://user:secret@mail.test"}, {}, "--smtp-url"},
      {{"--mail-from", "nobody"}, {}, "--mail-from"},
      {{"--smtp-password", "x"}, {}, "unknown argument '--smtp-password'"},  // no flag
  };
  for (const Case& c : cases) {
    auto config = parse_with(c.args, c.vars);
    ASSERT_FALSE(config) << c.mentions;
    EXPECT_NE(config.error().find(c.mentions), std::string::npos) << config.error();
  }
}

TEST(ConfigTest, DefaultOriginsFollowTheBoundPort) {
  EXPECT_EQ(default_cors_origins(41234),
            (std::vector<std::string>{"quillbay://app", "http://127.0.0.1:41234",
                                      "http://localhost:41234", "http://localhost:5173"}));
}

}  // namespace
}  // namespace quillbay::server::config

#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "accounts/account_store.h"
#include "accounts/attempt_limiter.h"
#include "accounts/authenticator.h"
#include "accounts/credentials.h"
#include "common/result.h"
#include "http/router.h"
#include "mail/mailer.h"
#include "storage/database.h"

// Accounts end to end: registration, sign-in, e-mail verification, PIN recovery,
// onboarding, the user record and the user statistics.
namespace quillbay::server::accounts {

// How long a verification code stays valid, how soon another may be mailed, and how
// many wrong entries it tolerates before a new one is needed.
inline constexpr std::int64_t kCodeLifetimeSeconds = 600;
inline constexpr std::int64_t kResendCooldownSeconds = 60;
inline constexpr int kMaxCodeAttempts = 5;
// A recovered PIN is mailed at most this often per account.
inline constexpr std::int64_t kRecoveryCooldownSeconds = 60;

struct Settings {
  std::string email_domain;  // lower case
  std::int64_t starting_balance_seconds = 0;
  std::int64_t token_lifetime_seconds = 0;
  std::filesystem::path key_file;  // the secret key for PIN and code hashes
  unsigned concurrent_hashes = 1;  // Argon2id computations allowed at once
};

class Accounts {
  class Key {
    friend class Accounts;
    Key() = default;
  };

 public:
  // `database` and `mailer` must outlive the accounts and every route they register.
  static Result<std::unique_ptr<Accounts>> open(Settings settings, storage::Database& database,
                                                mail::Mailer& mailer);
  Accounts(Key /*only open()*/, Settings settings, storage::Database& database,
           mail::Mailer& mailer, std::unique_ptr<Credentials> credentials);

  // Who is calling: for the other modules' routes and sockets.
  const Authenticator& authenticator() const { return authenticator_; }

  // Registers /auth/login, /auth/register, /auth/recover-pin and the /users/me routes.
  void add_routes(http::Router& router);

 private:
  http::Response login(const http::Request& request);
  http::Response register_account(const http::Request& request);
  http::Response recover_pin(const http::Request& request);
  http::Response current_user(const std::string& user_id);
  http::Response update_user(const http::Request& request, const std::string& user_id);
  http::Response stats(const std::string& user_id);
  http::Response verify_code(const http::Request& request, const std::string& user_id);
  http::Response resend_code(const std::string& user_id);
  http::Response complete_onboarding(const http::Request& request, const std::string& user_id);

  // Mails a stored code; on failure marks it unsent (no cooldown) and returns false.
  bool send_code(const User& user, const std::string& code, const std::string& code_hash);
  // A new token for the user and the sign-in answer carrying it.
  http::Response signed_in(const std::string& user_id, int status);

  const Settings settings_;
  storage::Database& database_;
  mail::Mailer& mailer_;
  std::unique_ptr<Credentials> credentials_;
  Authenticator authenticator_;
  AttemptLimiter failed_sign_ins_by_account_;
  AttemptLimiter failed_sign_ins_by_address_;
  AttemptLimiter hashing_requests_by_address_;  // registrations and recoveries
  AttemptLimiter codes_by_user_;                // resends
};

}  // namespace quillbay::server::accounts

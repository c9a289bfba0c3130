/*
 * Serves the account endpoints: sign-in, registration, PIN recovery, email verification codes and
 * profile changes, built on the account_store queries. Each handler first validates its JSON body
 * through RequestBody, then checks the in-memory AttemptLimiter blocks before any PIN hash or
 * guessable comparison. It then runs queries on a Connection leased from database_, putting
 * check-then-write steps in one transaction. PIN hashing and checking go through credentials_,
 * whose kBusy outcome becomes a 503. A successful sign-in or registration ends in signed_in, which
 * stores the token's hash and returns the token with the user record.
 */
#include "accounts/accounts.h"

#include <sodium.h>
#include <spdlog/spdlog.h>

#include "accounts/account_store.h"
#include "accounts/balance.h"
#include "accounts/mail_texts.h"
#include "accounts/request_body.h"
#include "accounts/validation.h"
#include "http/envelope.h"

namespace quillbay::server::accounts {
namespace {

using namespace std::chrono_literals;
using Clock = AttemptLimiter::Clock;

// Four-digit PINs are guessable: an account is blocked after five wrong PINs in a row,
// for 15 minutes and then twice as long each time, up to a day; a client address after 20
// wrong PINs within 15 minutes, for 15 minutes.
constexpr AttemptLimiter::Policy kSignInsByAccount{5, 15min, 15min, 24h};
// No growth here: the base, step and cap are all 15 minutes, so an address is always blocked for
// the same time.
constexpr AttemptLimiter::Policy kSignInsByAddress{20, 15min, 15min, 15min};
// Registration and recovery each cost a PIN hash (and a mail): 60 per address in 15 min.
constexpr AttemptLimiter::Policy kHashingByAddress{60, 15min, 15min, 15min};
// Five codes an hour per account, so that wrong guesses cannot be renewed quickly.
constexpr AttemptLimiter::Policy kCodesByUser{5, 1h, 1h, 24h};

// The machine codes the interface translates.
constexpr std::string_view kInvalidCredentials = "errors.auth.invalid_credentials";
// The interface translates these machine codes.
constexpr std::string_view kResendCooldown = "errors.otp.resend_cooldown";
constexpr std::string_view kPinNotSet = "errors.pin_recovery.pin_not_set";
constexpr std::string_view kSendFailed = "errors.pin_recovery.send_failed";

// The full error goes only to the log. The client always gets the same generic 500 body.
http::Response internal_error(std::string_view what, const std::string& error) {
  spdlog::error("{} failed error=\"{}\"", what, error);
  return http::error(500, "internal server error");
}

// Retry-After is at least 1, so a wait that rounds to 0 still asks the client to wait one second.
http::Response too_many(std::int64_t wait_seconds, std::string_view message) {
  http::Response response = http::error(429, message);
  response.set_header("Retry-After", std::to_string(std::max<std::int64_t>(1, wait_seconds)));
  return response;
}

http::Response busy() {
  http::Response response = http::error(503, "the server is busy; try again in a moment");
  response.set_header("Retry-After", "1");
  return response;
}

// Minutes are rounded up: 61 s reads as "2 minutes", while 60 s, 30 s or 0 s read as "a minute".
std::string wait_text(std::chrono::seconds wait) {
  const auto minutes = std::chrono::ceil<std::chrono::minutes>(wait).count();
  return minutes <= 1 ? "a minute" : std::to_string(minutes) + " minutes";
}

// fullName joins the two names with one space. pin_hash and pin_recovery_sent_at are never sent to
// the client.
nlohmann::json user_record(const User& user, std::int64_t balance_seconds) {
  return {{"id", user.id},
          {"email", user.email},
          {"fullName", user.first_name + " " + user.last_name},
          {"isVerified", user.is_verified},
          {"onboardingCompleted", user.onboarding_completed},
          {"balanceSeconds", balance_seconds},
          {"createdAt", user.created_at}};
}

// The user record of `user_id`, or the answer to give instead.
std::variant<nlohmann::json, http::Response> load_record(storage::Connection& db,
                                                         const std::string& user_id) {
  // A valid token whose user row is gone is answered with 401, like an expired sign-in.
  auto user = find_user(db, user_id);
  if (!user) return internal_error("read user", user.error());
  if (!*user) return http::error(401, "sign-in required or expired");
  auto stats = user_stats(db, user_id);
  if (!stats) return internal_error("read balance", stats.error());
  return user_record(**user, stats->balance_seconds);
}

http::Response record_answer(storage::Connection& db, const std::string& user_id, int status = 200) {
  auto record = load_record(db, user_id);
  // A Response in the variant is already the answer, so it is passed through unchanged.
  if (auto* answer = std::get_if<http::Response>(&record)) return std::move(*answer);
  return http::ok(std::get<nlohmann::json>(record), status);
}

std::string email_rule(std::string_view domain) {
  return "email must be an address at @" + std::string(domain) +
         " whose name starts with a letter and holds letters, digits and single dots";
}

constexpr std::string_view kPinRule = "password must be a PIN of 4 digits";

}  // namespace

// Credentials are opened first. If that fails, its error is returned and no Accounts is built.
// Key{} can only be made here, which keeps other code off the public constructor.
Result<std::unique_ptr<Accounts>> Accounts::open(Settings settings, storage::Database& database,
                                                 mail::Mailer& mailer) {
  auto credentials = Credentials::open(settings.key_file, settings.concurrent_hashes);
  if (!credentials) return Error{credentials.error()};
  return std::make_unique<Accounts>(Key{}, std::move(settings), database, mailer,
                                    std::move(*credentials));
}

Accounts::Accounts(Key /*only open()*/, Settings settings, storage::Database& database,
                   mail::Mailer& mailer, std::unique_ptr<Credentials> credentials)
    : settings_(std::move(settings)),
      database_(database),
      mailer_(mailer),
      credentials_(std::move(credentials)),
      authenticator_(database),
      failed_sign_ins_by_account_(kSignInsByAccount),
      failed_sign_ins_by_address_(kSignInsByAddress),
      hashing_requests_by_address_(kHashingByAddress),
      codes_by_user_(kCodesByUser) {}

void Accounts::add_routes(http::Router& router) {
  // user_route adapts a member function taking (request, user_id) to require_user, which supplies
  // the signed-in user's id. Routes that ignore the request use plain lambdas instead.
  const auto user_route = [this](auto method) {
    return authenticator_.require_user(
        [this, method](const http::Request& request, const std::string& user_id) {
          return (this->*method)(request, user_id);
        });
  };
  router.add("POST", "/auth/login", [this](const http::Request& r) { return login(r); });
  router.add("POST", "/auth/register",
             [this](const http::Request& r) { return register_account(r); });
  router.add("POST", "/auth/recover-pin", [this](const http::Request& r) { return recover_pin(r); });
  router.add("GET", "/users/me", authenticator_.require_user([this](const auto&, const auto& id) {
    return current_user(id);
  }));
  router.add("PATCH", "/users/me", user_route(&Accounts::update_user));
  router.add("GET", "/users/me/stats",
             authenticator_.require_user([this](const auto&, const auto& id) { return stats(id); }));
  router.add("POST", "/users/me/verify-otp", user_route(&Accounts::verify_code));
  router.add("POST", "/users/me/resend-otp",
             authenticator_.require_user(
                 [this](const auto&, const auto& id) { return resend_code(id); }));
  router.add("PATCH", "/users/me/onboarding", user_route(&Accounts::complete_onboarding));
}

// Only the token's hash is stored, so the plain token exists only in this response. The same lease
// stores the token and reads the record.
http::Response Accounts::signed_in(const std::string& user_id, int status) {
  const std::string token = new_token();
  const std::int64_t now = unix_now();
  auto lease = database_.acquire();
  if (Status stored =
          insert_token(*lease, token_hash(token), user_id, now, now + settings_.token_lifetime_seconds);
      !stored) {
    return internal_error("store token", stored.error());
  }
  auto record = load_record(*lease, user_id);
  if (auto* answer = std::get_if<http::Response>(&record)) return std::move(*answer);
  return http::ok({{"access_token", token}, {"user", std::get<nlohmann::json>(record)}}, status);
}

http::Response Accounts::login(const http::Request& request) {
  RequestBody body(request);
  const auto address = body.text("email");
  const auto pin = body.text("password");
  std::optional<std::string> email;
  // email is set only when the address passes normalisation. Otherwise a problem is recorded and
  // the request ends at body.ok().
  if (address && !(email = normalize_email(*address, settings_.email_domain))) {
    body.problem(email_rule(settings_.email_domain));
  }
  if (pin && !is_valid_pin(*pin)) body.problem(std::string(kPinRule));
  if (!body.ok()) return body.bad_request();

  // A blocked key is refused before the PIN is even checked, so that a right guess
  // during the block teaches nothing.
  const auto now = Clock::now();
  // The longer of the two blocks applies. Both are checked before the user lookup and the PIN
  // check.
  const auto wait = std::max(failed_sign_ins_by_account_.blocked_for(*email, now),
                             failed_sign_ins_by_address_.blocked_for(request.remote_address, now));
  if (wait.count() > 0) {
    spdlog::info("sign-in refused while blocked address={}", request.remote_address);
    return too_many(wait.count(),
                    "too many failed sign-in attempts; try again in " + wait_text(wait));
  }

  std::optional<User> user;
  {
    auto lease = database_.acquire();
    auto found = find_user_by_email(*lease, *email);
    if (!found) return internal_error("read user", found.error());
    user = std::move(*found);
  }
  bool matches = false;
  // An unknown address and an account without a PIN both go through verify_pin with an empty
  // stored hash. They reach the same 401 as a wrong PIN.
  const std::string stored = user && user->pin_hash ? *user->pin_hash : std::string();
  if (credentials_->verify_pin(stored, *pin, matches) == Credentials::Outcome::kBusy) return busy();
  if (!matches) {
    // A failure counts against both the normalised email and the client address, whether or not
    // the account exists.
    failed_sign_ins_by_account_.record(*email, now);
    failed_sign_ins_by_address_.record(request.remote_address, now);
    spdlog::info("sign-in failed user={} address={}", user ? user->id : "unknown",
                 request.remote_address);
    return http::error(401, kInvalidCredentials);
  }
  // Only the account's counter is cleared on success; the address keeps its failures.
  failed_sign_ins_by_account_.reset(*email);
  spdlog::info("signed in user={}", user->id);
  return signed_in(user->id, 200);
}

http::Response Accounts::register_account(const http::Request& request) {
  RequestBody body(request);
  const auto address = body.text("email");
  const auto pin = body.text("password");
  const auto first_name = body.text("firstName");
  const auto last_name = body.text("lastName");
  std::optional<std::string> email;
  if (address && !(email = normalize_email(*address, settings_.email_domain))) {
    body.problem(email_rule(settings_.email_domain));
  }
  if (pin && !is_valid_pin(*pin)) body.problem(std::string(kPinRule));
  if (first_name) {
    if (auto problem = name_problem(*first_name, "firstName")) body.problem(*problem);
  }
  if (last_name) {
    if (auto problem = name_problem(*last_name, "lastName")) body.problem(*problem);
  }
  if (!body.ok()) return body.bad_request();

  const auto now = Clock::now();
  if (const auto wait = hashing_requests_by_address_.blocked_for(request.remote_address, now);
      wait.count() > 0) {
    return too_many(wait.count(), "too many requests; try again in " + wait_text(wait));
  }
  // The attempt is recorded before hashing, so invalid or duplicate registrations also count
  // against the address.
  hashing_requests_by_address_.record(request.remote_address, now);

  User user;
  user.id = new_id();
  user.email = *email;
  user.first_name = *first_name;
  user.last_name = *last_name;
  std::string pin_hash;
  // The PIN is hashed before any lease is taken, so a slow hash holds no database connection.
  if (credentials_->hash_pin(*pin, pin_hash) == Credentials::Outcome::kBusy) return busy();
  user.pin_hash = std::move(pin_hash);

  bool created = false;
  {
    auto lease = database_.acquire();
    // The insert and the starting grant commit together. A duplicate email sets created to false
    // and grants nothing. The reference "signup:<id>" stops the grant from being stored twice.
    Status stored = lease->transaction([&](storage::Connection& db) -> Status {
      auto inserted = insert_user(db, user);
      if (!inserted) return inserted.status();
      created = *inserted;
      if (!created || settings_.starting_balance_seconds == 0) return {};
      return grant_time(db, user.id, "signup:" + user.id, settings_.starting_balance_seconds);
    });
    if (!stored) return internal_error("register", stored.error());
  }
  if (!created) return http::error(409, "an account with this email already exists");
  spdlog::info("registered user={}", user.id);

  const std::string code = random_digits(kCodeLength);
  const std::int64_t sent_at = unix_now();
  // The stored hash is derived from the user id together with the code, and verify_code recomputes
  // it the same way.
  const PendingCode pending{.code_hash = credentials_->code_hash(user.id, code),
                            .sent_at = sent_at,
                            .expires_at = sent_at + kCodeLifetimeSeconds};
  {
    auto lease = database_.acquire();
    if (Status stored = put_code(*lease, user.id, pending); !stored) {
      return internal_error("store verification code", stored.error());
    }
  }
  // The account exists either way; without the mail the user asks for another code.
  (void)send_code(user, code, pending.code_hash);
  return signed_in(user.id, 201);
}

// When the mail fails, the code's sent_at is set to 0. The resend cooldown check skips codes with
// sent_at 0, so the user can ask again at once.
bool Accounts::send_code(const User& user, const std::string& code, const std::string& code_hash) {
  // This is integer division, so any remainder under a minute is dropped from the lifetime the
  // mail states.
  const auto minutes = static_cast<int>(kCodeLifetimeSeconds / 60);
  if (Status sent = mailer_.send(verification_mail(user.email, user.first_name, code, minutes));
      !sent) {
    spdlog::warn("verification mail failed user={} error=\"{}\"", user.id, sent.error());
    auto lease = database_.acquire();
    if (Status marked = mark_code_unsent(*lease, user.id, code_hash); !marked) {
      spdlog::error("mark code unsent failed user={} error=\"{}\"", user.id, marked.error());
    }
    return false;
  }
  spdlog::info("verification code mailed user={}", user.id);
  return true;
}

// The per-user limiter is checked before anything else. The code and its hash are prepared before
// the transaction and stored only when the outcome is kIssued.
http::Response Accounts::resend_code(const std::string& user_id) {
  const auto now = Clock::now();
  if (const auto wait = codes_by_user_.blocked_for(user_id, now); wait.count() > 0) {
    return too_many(wait.count(), "too many codes requested; try again in " + wait_text(wait));
  }
  enum class Outcome { kIssued, kAlreadyVerified, kCoolingDown, kUnknownUser } outcome{};
  std::optional<User> user;
  std::int64_t wait_seconds = 0;
  const std::string code = random_digits(kCodeLength);
  const std::int64_t sent_at = unix_now();
  const PendingCode pending{.code_hash = credentials_->code_hash(user_id, code),
                            .sent_at = sent_at,
                            .expires_at = sent_at + kCodeLifetimeSeconds};
  {
    // Checking the cooldown and storing the new code in one transaction lets only one of
    // several simultaneous requests through.
    auto lease = database_.acquire();
    Status done = lease->transaction([&](storage::Connection& db) -> Status {
      auto found = find_user(db, user_id);
      if (!found) return found.status();
      user = std::move(*found);
      if (!user) {
        outcome = Outcome::kUnknownUser;
        return {};
      }
      if (user->is_verified) {
        outcome = Outcome::kAlreadyVerified;
        return {};
      }
      auto previous = find_code(db, user_id);
      if (!previous) return previous.status();
      // A previous code with sent_at 0, never mailed, does not hold back a resend. Example with a
      // 60 s cooldown, a previous code sent at 1000 and now at 1030: the request is refused with a
      // wait of 30 s.
      if (*previous && (*previous)->sent_at > 0 &&
          sent_at - (*previous)->sent_at < kResendCooldownSeconds) {
        outcome = Outcome::kCoolingDown;
        wait_seconds = kResendCooldownSeconds - (sent_at - (*previous)->sent_at);
        return {};
      }
      outcome = Outcome::kIssued;
      return put_code(db, user_id, pending);
    });
    if (!done) return internal_error("issue verification code", done.error());
  }
  switch (outcome) {
    case Outcome::kUnknownUser:
      return http::error(401, "sign-in required or expired");
    case Outcome::kAlreadyVerified:
      return http::error(409, "this account is already verified");
    case Outcome::kCoolingDown:
      return too_many(wait_seconds, kResendCooldown);
    case Outcome::kIssued:
      break;
  }
  // Only issued codes count toward kCodesByUser. Refusals and unknown or verified users do not use
  // up the hourly allowance.
  codes_by_user_.record(user_id, now);
  // If the mail fails, the new code stays stored but is marked unsent, and the client gets 502.
  if (!send_code(*user, code, pending.code_hash)) {
    return http::error(502, "the verification mail could not be sent; try again");
  }
  return http::ok({{"sent", true}});
}

http::Response Accounts::verify_code(const http::Request& request, const std::string& user_id) {
  RequestBody body(request);
  const auto code = body.text("code");
  if (code && !is_valid_code(*code)) body.problem("code must be 3 digits");
  if (!body.ok()) return body.bad_request();

  // The enum's value-initialised state is kVerified; every path through the transaction sets
  // outcome before it is read.
  enum class Outcome { kVerified, kNoCode, kExhausted, kExpired, kWrong } outcome{};
  int attempts_left = 0;
  // The presented code is hashed with the user id, the same way the stored hash was made, so the
  // two can be compared directly.
  const std::string presented = credentials_->code_hash(user_id, *code);
  const std::int64_t now = unix_now();
  auto lease = database_.acquire();
  // One transaction per attempt, so that simultaneous guesses are all counted.
  Status done = lease->transaction([&](storage::Connection& db) -> Status {
    auto user = find_user(db, user_id);
    if (!user) return user.status();
    // An already verified user is answered as verified whatever code was sent. A missing user row
    // falls through to the code lookup.
    if (*user && (*user)->is_verified) {
      outcome = Outcome::kVerified;
      return {};
    }
    auto pending = find_code(db, user_id);
    if (!pending) return pending.status();
    if (!*pending) {
      outcome = Outcome::kNoCode;
      return {};
    }
    const PendingCode& stored = **pending;
    // Exhaustion is checked before expiry, so a code that ran out of attempts is reported as such
    // even after it expires.
    if (stored.failed_attempts >= kMaxCodeAttempts) {
      outcome = Outcome::kExhausted;
      return {};
    }
    if (stored.expires_at <= now) {
      outcome = Outcome::kExpired;
      return {};
    }
    // sodium_memcmp compares in constant time but needs equal lengths, so the sizes are checked
    // first.
    if (stored.code_hash.size() == presented.size() &&
        sodium_memcmp(stored.code_hash.data(), presented.data(), presented.size()) == 0) {
      outcome = Outcome::kVerified;
      if (Status verified = set_verified(db, user_id); !verified) return verified;
      return delete_code(db, user_id);
    }
    outcome = Outcome::kWrong;
    // Example with kMaxCodeAttempts of 5 and 4 earlier failures: 0 attempts are left, and the
    // answer below becomes 429 instead of 400.
    attempts_left = kMaxCodeAttempts - stored.failed_attempts - 1;
    return count_failed_code(db, user_id);
  });
  if (!done) return internal_error("verify code", done.error());

  switch (outcome) {
    case Outcome::kVerified:
      spdlog::info("verified user={}", user_id);
      // The lease from the transaction is reused to build the returned record.
      return record_answer(*lease, user_id);
    case Outcome::kNoCode:
      return http::error(400, "no verification code is pending; request a new one");
    case Outcome::kExhausted:
      return http::error(429, "too many wrong codes; request a new one");
    case Outcome::kExpired:
      return http::error(400, "the verification code has expired; request a new one");
    case Outcome::kWrong:
      break;
  }
  spdlog::info("wrong verification code user={} attempts_left={}", user_id, attempts_left);
  if (attempts_left == 0) return http::error(429, "too many wrong codes; request a new one");
  return http::error(400, "the verification code is incorrect");
}

http::Response Accounts::recover_pin(const http::Request& request) {
  RequestBody body(request);
  const auto address = body.text("email");
  std::optional<std::string> email;
  if (address && !(email = normalize_email(*address, settings_.email_domain))) {
    body.problem(email_rule(settings_.email_domain));
  }
  if (!body.ok()) return body.bad_request();

  const auto now = Clock::now();
  if (const auto wait = hashing_requests_by_address_.blocked_for(request.remote_address, now);
      wait.count() > 0) {
    return too_many(wait.count(), "too many requests; try again in " + wait_text(wait));
  }
  hashing_requests_by_address_.record(request.remote_address, now);

  // The same answer whether or not the address has an account, and roughly the same work
  // (a PIN hash), so that this cannot be used to find out who has one.
  const auto accepted = [] {
    return http::ok({{"message", "if an account uses this address, a new PIN has been mailed to it"}});
  };
  // A new PIN is hashed before the address is looked up. Known and unknown addresses therefore
  // both cost one hash before the common answer.
  const std::string pin = random_digits(kPinLength);
  std::string pin_hash;
  if (credentials_->hash_pin(pin, pin_hash) == Credentials::Outcome::kBusy) return busy();

  std::optional<User> user;
  bool claimed = false;
  const std::int64_t sent_at = unix_now();
  {
    auto lease = database_.acquire();
    auto found = find_user_by_email(*lease, *email);
    if (!found) return internal_error("read user", found.error());
    user = std::move(*found);
    if (!user) return accepted();
    // An account without a PIN gets its own 409 code rather than the common answer.
    if (!user->pin_hash) return http::error(409, kPinNotSet);
    // claim_pin_recovery lets only one request within kRecoveryCooldownSeconds go on to mail, even
    // when several run at once.
    auto claim = claim_pin_recovery(*lease, user->id, sent_at, kRecoveryCooldownSeconds);
    if (!claim) return internal_error("claim PIN recovery", claim.error());
    claimed = *claim;
  }
  // Within the cooldown nothing is sent, but the answer stays the same.
  if (!claimed) return accepted();

  if (Status sent = mailer_.send(recovered_pin_mail(user->email, user->first_name, pin)); !sent) {
    spdlog::warn("recovered PIN mail failed user={} error=\"{}\"", user->id, sent.error());
    auto lease = database_.acquire();
    // user->pin_recovery_sent_at was read before the claim, so releasing puts back the time of the
    // previous successful mail.
    if (Status released = release_pin_recovery(*lease, user->id, user->pin_recovery_sent_at);
        !released) {
      spdlog::error("release PIN recovery failed user={} error=\"{}\"", user->id,
                    released.error());
    }
    return http::error(502, kSendFailed);
  }
  // The PIN is replaced only once its mail is on its way, so a failed mail locks no one out.
  auto lease = database_.acquire();
  // If this update fails after the mail was sent, the user's stored PIN is unchanged.
  if (Status replaced = set_pin_hash(*lease, user->id, pin_hash); !replaced) {
    return internal_error("replace PIN", replaced.error());
  }
  spdlog::info("recovered PIN mailed user={}", user->id);
  return accepted();
}

http::Response Accounts::current_user(const std::string& user_id) {
  auto lease = database_.acquire();
  return record_answer(*lease, user_id);
}

http::Response Accounts::update_user(const http::Request& request, const std::string& user_id) {
  RequestBody body(request);
  // Any body field other than firstName and lastName is recorded as a problem.
  body.reject_unknown({"firstName", "lastName"});
  std::optional<std::string> first_name;
  std::optional<std::string> last_name;
  if (body.has("firstName")) first_name = body.text("firstName");
  if (body.has("lastName")) last_name = body.text("lastName");
  // This message is added only when the body has no other problem, so it does not pile onto
  // earlier ones.
  if (body.ok() && !first_name && !last_name) body.problem("send firstName, lastName or both");
  if (first_name) {
    if (auto problem = name_problem(*first_name, "firstName")) body.problem(*problem);
  }
  if (last_name) {
    if (auto problem = name_problem(*last_name, "lastName")) body.problem(*problem);
  }
  if (!body.ok()) return body.bad_request();

  auto lease = database_.acquire();
  auto user = find_user(*lease, user_id);
  if (!user) return internal_error("read user", user.error());
  if (!*user) return http::error(401, "sign-in required or expired");
  // A name absent from the body keeps its stored value, so both columns are always written.
  if (Status updated = set_names(*lease, user_id, first_name.value_or((*user)->first_name),
                                 last_name.value_or((*user)->last_name));
      !updated) {
    return internal_error("update names", updated.error());
  }
  return record_answer(*lease, user_id);
}

http::Response Accounts::stats(const std::string& user_id) {
  auto lease = database_.acquire();
  auto figures = user_stats(*lease, user_id);
  if (!figures) return internal_error("read statistics", figures.error());
  // The figures from user_stats are mapped one to one onto the response fields.
  return http::ok({{"balanceSeconds", figures->balance_seconds},
                   {"totalSecondsPurchased", figures->total_seconds_purchased},
                   {"totalSecondsUsed", figures->total_seconds_used},
                   {"totalMinutesPurchased", figures->total_minutes_purchased},
                   {"totalSessions", figures->total_sessions},
                   {"totalTransactions", figures->total_transactions}});
}

http::Response Accounts::complete_onboarding(const http::Request& request,
                                             const std::string& user_id) {
  RequestBody body(request);
  const auto completed = body.boolean("onboardingCompleted");
  // A missing field is left to RequestBody's own checks. An explicit false is refused, so
  // onboarding can only be completed, never undone.
  if (completed && !*completed) body.problem("onboardingCompleted can only be set to true");
  if (!body.ok()) return body.bad_request();

  auto lease = database_.acquire();
  auto user = find_user(*lease, user_id);
  if (!user) return internal_error("read user", user.error());
  if (!*user) return http::error(401, "sign-in required or expired");
  // Only verified accounts may finish onboarding; others get 403 and no change is made.
  if (!(*user)->is_verified) return http::error(403, "verify your email address first");
  if (Status updated = set_onboarding_completed(*lease, user_id); !updated) {
    return internal_error("complete onboarding", updated.error());
  }
  return record_answer(*lease, user_id);
}

}  // namespace quillbay::server::accounts

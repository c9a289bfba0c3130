// The account rules that need no server: field validation, attempt limits, secrets and
// their stored forms, and the account tables on a real SQLite database.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "accounts/account_store.h"
#include "accounts/attempt_limiter.h"
#include "accounts/authenticator.h"
#include "accounts/balance.h"
#include "accounts/credentials.h"
#include "accounts/request_body.h"
#include "accounts/validation.h"
#include "storage/test_support.h"

namespace quillbay::server::accounts {
namespace {

using namespace std::chrono_literals;

// Each case pairs an input address with its expected normalized form, or with nullopt where it
// must be rejected. Taken together, the cases require a local part that starts with a letter and
// holds only letters, digits and single inner dots, at most 64 characters long. The domain must
// equal the given one exactly, and the whole address is lowered.
TEST(ValidationTest, EmailAddresses) {
  struct Case {
    std::string address;
    std::optional<std::string> normalized;
  };
  const Case cases[] = {
      {"john.doe@gmail.com", "john.doe@gmail.com"},
      {"John.Doe@GMAIL.com", "john.doe@gmail.com"},
      {"j@gmail.com", "j@gmail.com"},
      {"a1.b2.c3@gmail.com", "a1.b2.c3@gmail.com"},
      {"1john@gmail.com", std::nullopt},
      {"john..doe@gmail.com", std::nullopt},
      {"john.@gmail.com", std::nullopt},
      {".john@gmail.com", std::nullopt},
      {"john_doe@gmail.com", std::nullopt},
      {"john+tag@gmail.com", std::nullopt},
      {"jo hn@gmail.com", std::nullopt},
      {"john@yahoo.com", std::nullopt},
      {"john@gmail.com.evil.test", std::nullopt},
      {"john@gmail.com@gmail.com", std::nullopt},
      {"@gmail.com", std::nullopt},
      {"john", std::nullopt},
      {"", std::nullopt},
      {std::string(64, 'a') + "@gmail.com", std::string(64, 'a') + "@gmail.com"},
      {std::string(65, 'a') + "@gmail.com", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_email(c.address, "gmail.com"), c.normalized) << c.address;
  }
  // The allowed domain is the second argument, so the same rules hold for any configured domain,
  // not only the one used above.
  EXPECT_EQ(normalize_email("ana@example.org", "example.org"), "ana@example.org");
}

// PINs are exactly four ASCII digits and codes exactly three. Leading zeros are allowed, so these
// are strings, not numbers.
TEST(ValidationTest, PinsAndCodes) {
  for (std::string_view pin : {"0000", "1234", "9876"}) EXPECT_TRUE(is_valid_pin(pin)) << pin;
  // The last entry uses full-width digits, so a Unicode digit test would wrongly accept it where
  // an ASCII one rejects it.
  for (std::string_view pin : {"", "123", "12345", "12a4", " 123", "１２３４"}) {
    EXPECT_FALSE(is_valid_pin(pin)) << pin;
  }
  for (std::string_view code : {"000", "042", "999"}) EXPECT_TRUE(is_valid_code(code)) << code;
  for (std::string_view code : {"", "12", "1234", "1a2", "-12"}) {
    EXPECT_FALSE(is_valid_code(code)) << code;
  }
}

// Length limits of 2 to 50 count decoded UTF-8 characters, not bytes. "é" is two bytes yet fails
// the minimum, and fifty "é" (100 bytes) still pass. Control characters and malformed UTF-8 are
// refused, and each message names the field passed as the second argument.
TEST(ValidationTest, NamesCountCharactersAsTyped) {
  struct Case {
    std::string name;
    std::optional<std::string> problem;
  };
  const Case cases[] = {
      {"Al", std::nullopt},
      {"Ñu", std::nullopt},  // two characters, three bytes
      {" A", std::nullopt},  // spaces count
      {"María José", std::nullopt},
      {std::string(50, 'x'), std::nullopt},
      {[] { std::string s; for (int i = 0; i < 50; ++i) s += "é"; return s; }(), std::nullopt},
      {"", "firstName is required"},
      {"A", "firstName must be at least 2 characters"},
      {"é", "firstName must be at least 2 characters"},
      {std::string(51, 'x'), "firstName must be at most 50 characters"},
      {"An\na", "firstName contains characters that are not allowed"},
      {"An\x7f", "firstName contains characters that are not allowed"},
      {"Ana\xc3", "firstName contains characters that are not allowed"},       // cut off
      {"\xc0\xaf" "Ana", "firstName contains characters that are not allowed"},  // overlong
      {"\xed\xa0\x80" "Ana", "firstName contains characters that are not allowed"},  // surrogate
  };
  for (const Case& c : cases) {
    EXPECT_EQ(name_problem(c.name, "firstName"), c.problem) << c.name;
  }
}

// With three events allowed per window, the third event at t0+2min starts a 15-minute block
// counted from that moment. At t0+16min, 1 minute is left. Each later block doubles, from 15 to
// 30, then to 60, which the 40-minute max_block caps.
TEST(AttemptLimiterTest, BlocksAtTheLimitAndDoublesEachBlock) {
  AttemptLimiter limiter({.max_events = 3, .window = 10min, .block = 15min, .max_block = 40min});
  const auto t0 = AttemptLimiter::Clock::time_point{} + 24h;
  limiter.record("ana", t0);
  limiter.record("ana", t0 + 1min);
  EXPECT_EQ(limiter.blocked_for("ana", t0 + 1min), 0s);
  limiter.record("ana", t0 + 2min);
  EXPECT_EQ(limiter.blocked_for("ana", t0 + 2min), 15min);
  // blocked_for returns the time still remaining, not the full block length.
  EXPECT_EQ(limiter.blocked_for("ana", t0 + 16min), 1min);
  EXPECT_EQ(limiter.blocked_for("bob", t0 + 2min), 0s);  // keys are independent
  EXPECT_EQ(limiter.blocked_for("ana", t0 + 17min), 0s);

  // The next blocks last 30 minutes, then the 40-minute ceiling.
  for (auto [start, length] : {std::pair{t0 + 20min, 30min}, std::pair{t0 + 60min, 40min},
                               std::pair{t0 + 120min, 40min}}) {
    // Three events at the same instant reach the limit at once, so each round starts a fresh
    // block.
    for (int i = 0; i < 3; ++i) limiter.record("ana", start);
    EXPECT_EQ(limiter.blocked_for("ana", start), length);
  }
  // reset clears the block started at t0+120min, which would otherwise run until t0+160min.
  limiter.reset("ana");
  EXPECT_EQ(limiter.blocked_for("ana", t0 + 121min), 0s);
}

// The window is fixed from its first event and ends before window has passed. Events at t0 and
// t0+5min count two, and t0+10min begins a new count of one. Then t0+11min makes two and t0+12min
// makes three, which blocks. A sliding window would already have blocked at t0+11min.
TEST(AttemptLimiterTest, EventsOutsideTheWindowStartANewCount) {
  AttemptLimiter limiter({.max_events = 3, .window = 10min, .block = 15min, .max_block = 15min});
  const auto t0 = AttemptLimiter::Clock::time_point{} + 24h;
  limiter.record("ana", t0);
  limiter.record("ana", t0 + 5min);
  limiter.record("ana", t0 + 10min);  // the window began at t0: a new count starts here
  limiter.record("ana", t0 + 11min);
  EXPECT_EQ(limiter.blocked_for("ana", t0 + 11min), 0s);
  limiter.record("ana", t0 + 12min);
  EXPECT_EQ(limiter.blocked_for("ana", t0 + 12min), 15min);
}

// Keys whose window and block have both passed are dropped, so memory tracks only recent keys
// rather than every key ever seen.
TEST(AttemptLimiterTest, ForgetsStaleKeys) {
  AttemptLimiter limiter({.max_events = 3, .window = 10min, .block = 15min, .max_block = 15min});
  const auto t0 = AttemptLimiter::Clock::time_point{} + 24h;
  for (int i = 0; i < 1000; ++i) limiter.record("old" + std::to_string(i), t0);
  for (int i = 0; i < 100; ++i) limiter.record("new" + std::to_string(i), t0 + 1h);
  // All 1000 keys recorded an hour earlier are gone, leaving only the 100 recent ones.
  EXPECT_EQ(limiter.size(), 100u);
}

class CredentialsTest : public ::testing::Test {
 protected:
  // Each test gets a fresh directory, so open creates the key file there, as the stat in the
  // key-file test confirms. The second argument is the number of hashes allowed at once.
  void SetUp() override {
    auto opened = Credentials::open(dir_.path() / "secret.key", 1);
    ASSERT_TRUE(opened) << opened.error();
    credentials_ = std::move(*opened);
  }
  storage::TempDir dir_;
  std::unique_ptr<Credentials> credentials_;
};

// hash_pin writes into its output parameter and reports an Outcome. The stored text is an Argon2id
// string that does not contain the PIN.
TEST_F(CredentialsTest, PinHashesMatchOnlyTheirPin) {
  std::string stored;
  ASSERT_EQ(credentials_->hash_pin("1234", stored), Credentials::Outcome::kDone);
  EXPECT_EQ(stored.rfind("$argon2id$", 0), 0u) << stored;
  EXPECT_EQ(stored.find("1234"), std::string::npos);
  std::string again;
  ASSERT_EQ(credentials_->hash_pin("1234", again), Credentials::Outcome::kDone);
  // Two hashes of the same PIN differ, yet both must verify, as the cases below check.
  EXPECT_NE(stored, again);  // salted

  struct Case {
    std::string stored;
    std::string pin;
    bool matches;
  };
  // An empty or malformed stored string is not an error. verify_pin still reports kDone, with
  // matches set to false.
  const Case cases[] = {{stored, "1234", true}, {stored, "1235", false}, {again, "1234", true},
                        {"", "1234", false}, {"not a hash", "1234", false}};
  for (const Case& c : cases) {
    // matches starts at the opposite of the expected answer, so a verify_pin that left it
    // untouched would fail the check.
    bool matches = !c.matches;
    ASSERT_EQ(credentials_->verify_pin(c.stored, c.pin, matches), Credentials::Outcome::kDone);
    EXPECT_EQ(matches, c.matches) << c.stored << " " << c.pin;
  }
}

// The key file must be readable by its owner only and hold exactly 32 bytes. Reopening it must
// reproduce the same code hashes, or codes mailed before a restart would stop matching.
TEST_F(CredentialsTest, TheKeyFileIsPrivateAndKeepsHashesStableAcrossRestarts) {
  struct stat info {};
  ASSERT_EQ(::stat((dir_.path() / "secret.key").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 32);

  // code_hash depends on the user id as well as the code, so the same code for two users yields
  // different hashes.
  const std::string code = credentials_->code_hash("user-1", "123");
  auto reopened = Credentials::open(dir_.path() / "secret.key", 1);
  ASSERT_TRUE(reopened) << reopened.error();
  EXPECT_EQ((*reopened)->code_hash("user-1", "123"), code);
  EXPECT_NE(code, credentials_->code_hash("user-1", "124"));
  EXPECT_NE(code, credentials_->code_hash("user-2", "123"));

  storage::TempDir other;
  auto fresh = Credentials::open(other.path() / "secret.key", 1);
  ASSERT_TRUE(fresh);
  EXPECT_NE((*fresh)->code_hash("user-1", "123"), code);  // a database copy alone is not enough
}

// Random secrets: 100 tokens must all be distinct. token_hash is deterministic and 64 characters
// long.
TEST(TokensTest, ShapesOfRandomSecrets) {
  std::set<std::string> tokens;
  for (int i = 0; i < 100; ++i) {
    const std::string token = new_token();
    EXPECT_TRUE(looks_like_token(token)) << token;
    tokens.insert(token);
  }
  EXPECT_EQ(tokens.size(), 100u);
  const std::string token = *tokens.begin();
  EXPECT_EQ(token_hash(token).size(), 64u);
  EXPECT_EQ(token_hash(token), token_hash(token));
  // A token one character short or long, or one using '+', '/' or '=', is refused, so
  // looks_like_token checks an exact length and alphabet.
  for (std::string_view bad :
       {std::string_view(""), std::string_view("short"), std::string_view("a+b/c=d"),
        std::string_view(token).substr(1)}) {
    EXPECT_FALSE(looks_like_token(bad)) << bad;
  }
  EXPECT_FALSE(looks_like_token(token + "x"));

  // 200 three-digit codes give 600 digits. A generator that never produced some digit would fail
  // the count of ten.
  std::set<char> digits_seen;
  for (int i = 0; i < 200; ++i) {
    const std::string code = random_digits(3);
    ASSERT_TRUE(is_valid_code(code)) << code;
    digits_seen.insert(code.begin(), code.end());
  }
  EXPECT_EQ(digits_seen.size(), 10u);
  EXPECT_TRUE(is_valid_pin(random_digits(4)));

  // new_id follows the layout of a random version 4 UUID: 36 characters, '4' at index 14, and one
  // of 8, 9, a or b at index 19.
  const std::string id = new_id();
  ASSERT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
  EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
  EXPECT_NE(new_id(), id);
}

class AccountStoreTest : public ::testing::Test {
 protected:
  // Each test gets an empty SQLite file. The core migrations go first, with the account migrations
  // appended after them, and all are applied through one lease.
  void SetUp() override {
    auto opened = storage::Database::open(dir_.path() / "test.db", 1);
    ASSERT_TRUE(opened) << opened.error();
    database_ = std::move(*opened);
    auto lease = database_->acquire();
    auto all = storage::core_migrations();
    for (auto& m : migrations()) all.push_back(m);
    ASSERT_TRUE(storage::apply_migrations(*lease, all));
  }

  // Inserts a user with fixed names and a placeholder PIN hash. insert_user reports true only when
  // a row was actually added. The lease is local, so it is released before the caller acquires
  // another.
  User add_user(const std::string& id, const std::string& email) {
    User user;
    user.id = id;
    user.email = email;
    user.first_name = "Ana";
    user.last_name = "López";
    user.pin_hash = "hash";
    auto lease = database_->acquire();
    auto inserted = insert_user(*lease, user);
    EXPECT_TRUE(inserted && *inserted);
    return user;
  }

  storage::TempDir dir_;
  std::unique_ptr<storage::Database> database_;
};

// A second user with the same address is refused without an error: the result succeeds but holds
// false. The first row stays intact, and a new user starts unverified.
TEST_F(AccountStoreTest, UsersAreUniqueByAddress) {
  add_user("u1", "ana@gmail.com");
  auto lease = database_->acquire();
  User twin;
  twin.id = "u2";
  twin.email = "ana@gmail.com";
  auto inserted = insert_user(*lease, twin);
  ASSERT_TRUE(inserted) << inserted.error();
  EXPECT_FALSE(*inserted);

  auto found = find_user_by_email(*lease, "ana@gmail.com");
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->id, "u1");
  EXPECT_EQ((*found)->pin_hash, "hash");
  EXPECT_FALSE((*found)->is_verified);
  EXPECT_EQ((*found)->created_at.size(), 24u);  // 2025-01-31T12:00:00.000Z
}

// The last argument of insert_token is the expiry, and it is exclusive: "new" is valid at 399 and
// gone at 400. Storing "new" with 300 as its third argument removed "old", whose expiry of 200 had
// already passed by then.
TEST_F(AccountStoreTest, TokensExpireAndOldOnesAreSwept) {
  add_user("u1", "ana@gmail.com");
  auto lease = database_->acquire();
  ASSERT_TRUE(insert_token(*lease, "old", "u1", 100, 200));
  ASSERT_TRUE(insert_token(*lease, "new", "u1", 300, 400));
  struct Case {
    std::string hash;
    std::int64_t now;
    std::optional<std::string> user;
  };
  const Case cases[] = {{"new", 399, "u1"}, {"new", 400, std::nullopt},
                        {"old", 199, std::nullopt},  // removed when "new" was stored
                        {"unknown", 0, std::nullopt}};
  for (const Case& c : cases) {
    auto owner = token_user(*lease, c.hash, c.now);
    ASSERT_TRUE(owner) << owner.error();
    EXPECT_EQ(owner->has_value() ? std::optional((*owner)->user_id) : std::nullopt, c.user)
        << c.hash << "@" << c.now;
    if (owner->has_value()) {
      EXPECT_EQ((*owner)->expires_at, 400);
    }
  }
}

// The clock is a lambda reading the local variable now by reference, so each case can move time
// without a new Authenticator.
TEST_F(AccountStoreTest, AuthenticatorEndsTokensAtTheirExpiry) {
  add_user("u1", "ana@gmail.com");
  const std::string token = new_token();
  {
    auto lease = database_->acquire();
    ASSERT_TRUE(insert_token(*lease, token_hash(token), "u1", 100, 200));
  }
  std::int64_t now = 150;
  Authenticator authenticator(*database_, [&now] { return now; });
  struct Case {
    std::int64_t now;
    std::string token;
    std::optional<std::string> user;
  };
  // The same token again and again: once it has been seen, its expiry must still hold.
  const Case cases[] = {{150, token, "u1"},         {199, token, "u1"},
                        {200, token, std::nullopt}, {201, token, std::nullopt},
                        {150, new_token(), std::nullopt}, {150, "not a token", std::nullopt}};
  // Unknown tokens and strings that are not tokens at all give a successful empty answer, not an
  // error.
  for (const Case& c : cases) {
    now = c.now;
    auto user = authenticator.user_for_token(c.token);
    ASSERT_TRUE(user) << user.error();
    EXPECT_EQ(*user, c.user) << c.token << "@" << c.now;
  }
}

// A claim at 1000 starts a 60-second cooldown. Claims at 1030 and 1059 fall inside it and fail,
// while 1090 succeeds.
TEST_F(AccountStoreTest, PinRecoveryIsClaimedOncePerCooldown) {
  add_user("u1", "ana@gmail.com");
  auto lease = database_->acquire();
  const std::pair<std::int64_t, bool> attempts[] = {{1000, true}, {1030, false}, {1059, false},
                                                    {1090, true}};
  for (auto [now, expected] : attempts) {
    auto claimed = claim_pin_recovery(*lease, "u1", now, 60);
    ASSERT_TRUE(claimed) << claimed.error();
    EXPECT_EQ(*claimed, expected) << now;
  }
  // After the release, a claim at 1070 succeeds even though it lies within 60 seconds of the claim
  // at 1090.
  ASSERT_TRUE(release_pin_recovery(*lease, "u1", 1000));
  auto claimed = claim_pin_recovery(*lease, "u1", 1070, 60);
  EXPECT_TRUE(claimed && *claimed);
}

// The ledger is keyed: grants and purchases are counted once per key, and a session's usage is
// replaced by its latest total. So u1 has 3600 + 1830 = 5430 seconds purchased and 700 + 230 = 930
// used. Its balance is the 300-second grant plus 5430 minus 930, which is 4800. u2's purchase does
// not appear in u1's totals.
TEST_F(AccountStoreTest, StatisticsAddUpTheLedger) {
  add_user("u1", "ana@gmail.com");
  add_user("u2", "bob@gmail.com");
  auto lease = database_->acquire();
  auto empty = user_stats(*lease, "u1");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->balance_seconds, 0);
  EXPECT_EQ(empty->total_sessions, 0);

  ASSERT_TRUE(grant_time(*lease, "u1", "signup:u1", 300));
  ASSERT_TRUE(grant_time(*lease, "u1", "signup:u1", 300));  // once only
  ASSERT_TRUE(credit_purchase(*lease, "u1", "tx-1", 3600));
  ASSERT_TRUE(credit_purchase(*lease, "u1", "tx-1", 3600));  // a repeated credit
  ASSERT_TRUE(credit_purchase(*lease, "u1", "tx-2", 1830));
  ASSERT_TRUE(record_session_usage(*lease, "u1", "s-1", 100));
  ASSERT_TRUE(record_session_usage(*lease, "u1", "s-1", 700));  // the session went on
  ASSERT_TRUE(record_session_usage(*lease, "u1", "s-2", 230));
  ASSERT_TRUE(credit_purchase(*lease, "u2", "tx-3", 60));
  // A negative purchase fails and adds nothing.
  ASSERT_FALSE(credit_purchase(*lease, "u1", "tx-4", -5));

  auto stats = user_stats(*lease, "u1");
  ASSERT_TRUE(stats) << stats.error();
  EXPECT_EQ(stats->total_seconds_purchased, 5430);
  EXPECT_EQ(stats->total_minutes_purchased, 90);  // 90.5 rounded down
  EXPECT_EQ(stats->total_transactions, 2);
  EXPECT_EQ(stats->total_seconds_used, 930);
  EXPECT_EQ(stats->total_sessions, 2);
  EXPECT_EQ(stats->balance_seconds, 300 + 5430 - 930);

  ASSERT_TRUE(record_session_usage(*lease, "u2", "s-3", 90));  // more than was bought
  auto overdrawn = user_stats(*lease, "u2");
  ASSERT_TRUE(overdrawn);
  // u2 used 90 seconds after buying 60, and the balance is clamped at zero rather than going
  // negative.
  EXPECT_EQ(overdrawn->balance_seconds, 0);
}

// Each check appends its own problem, in call order, so a client sees every bad field at once. A
// body that is not a JSON object yields a single problem, and the field checks add none.
// optional_text accepts a missing field or null, and integer refuses 30.5.
TEST(RequestBodyTest, CollectsEveryProblem) {
  struct Case {
    std::string body;
    std::vector<std::string> problems;
  };
  const Case cases[] = {
      {R"({"name":"Ana","age":30,"admin":false,"note":null})", {}},
      {R"({"name":"Ana","age":30,"admin":false})", {}},
      {"", {"request body must be a JSON object"}},
      {"{\"name\":", {"request body must be a JSON object"}},
      {"[1,2]", {"request body must be a JSON object"}},
      {"\"text\"", {"request body must be a JSON object"}},
      {"{}", {"name is required", "age is required", "admin is required"}},
      {R"({"name":7,"age":"30","admin":"no","note":5})",
       {"name must be a string", "age must be a whole number", "admin must be true or false",
        "note must be a string"}},
      {R"({"name":"Ana","age":30.5,"admin":true})", {"age must be a whole number"}},
  };
  for (const Case& c : cases) {
    http::Request request;
    request.body = c.body;
    RequestBody body(request);
    body.text("name");
    body.integer("age");
    body.boolean("admin");
    body.optional_text("note");
    EXPECT_EQ(body.problems(), c.problems) << c.body;
    EXPECT_EQ(body.ok(), c.problems.empty());
  }

  http::Request request;
  request.body = R"({"firstName":"Ana","balanceSeconds":1000000})";
  RequestBody body(request);
  // reject_unknown flags any field outside the allowed list, so a client cannot set server-owned
  // values such as the balance.
  body.reject_unknown({"firstName", "lastName"});
  EXPECT_EQ(body.problems(), std::vector<std::string>{"balanceSeconds cannot be set"});
  EXPECT_EQ(body.bad_request().status, 400);
}

}  // namespace
}  // namespace quillbay::server::accounts

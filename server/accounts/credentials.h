#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <semaphore>
#include <string>
#include <string_view>

#include "common/result.h"

// Secrets and the forms in which they are stored. Nothing here logs.
namespace quillbay::server::accounts {

// Argon2id cost of a PIN hash: 19 MiB and two passes (about 16 ms on one core of the
// machines we run on). The memory also bounds what concurrent sign-ins can take.
inline constexpr unsigned long long kPinHashPasses = 2;
inline constexpr std::size_t kPinHashMemoryBytes = std::size_t{19} << 20;

// Hashes and checks PINs and verification codes with a server-wide secret key (kept in a
// file of its own, owner-only, apart from the database), so that a copy of the database
// alone does not let anyone try all 10,000 PINs or 1,000 codes offline. At most
// `concurrent_hashes` Argon2id computations run at once; the rest wait briefly and then
// report that the server is busy, so that a flood of sign-ins leaves request threads free.
class Credentials {
  class Key {
    friend class Credentials;
    Key() = default;
  };

 public:
  // Reads the 32-byte key from `key_file`, creating it (mode 0600) at first start.
  static Result<std::unique_ptr<Credentials>> open(const std::filesystem::path& key_file,
                                                   unsigned concurrent_hashes);
  Credentials(Key /*only open()*/, std::string key, unsigned concurrent_hashes);

  enum class Outcome { kDone, kBusy };

  // The stored form of `pin` in `out` (an Argon2id string with its own salt).
  Outcome hash_pin(std::string_view pin, std::string& out);

  // Whether `pin` matches `stored` in `matches`. An empty `stored` (no account, or no
  // PIN) costs the same time and never matches, so that timing does not tell whether
  // an account exists.
  Outcome verify_pin(std::string_view stored, std::string_view pin, bool& matches);

  // The stored form of a verification `code` issued to `user_id` (keyed BLAKE2b, hex).
  std::string code_hash(std::string_view user_id, std::string_view code) const;

 private:
  std::string peppered(std::string_view pin) const;

  const std::string key_;
  std::string dummy_hash_;  // verified against when there is no stored hash
  std::counting_semaphore<> hashing_;
};

// A new bearer token: 256 random bits, base64url without padding (43 characters).
std::string new_token();

// The stored form of a token (SHA-256, hex). Tokens are random, so a fast hash suffices.
std::string token_hash(std::string_view token);

// Whether `text` has the shape of a token new_token() makes.
bool looks_like_token(std::string_view text);

// `digits` decimal digits drawn uniformly from the system's secure random source.
std::string random_digits(std::size_t digits);

// A new random record id (a version-4 UUID in lower case).
std::string new_id();

}  // namespace quillbay::server::accounts

/*
 * Loads or creates the server key, then uses it as a pepper for Argon2id PIN hashes and as the key
 * of BLAKE2b code hashes; tokens, ids and digits come from libsodium's random source. open() must
 * run first: it initialises libsodium and prepares the dummy hash that verify_pin() falls back on.
 * A counting semaphore caps concurrent Argon2id work.
 */
#include "accounts/credentials.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quillbay::server::accounts {
namespace {

constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kTokenBytes = 32;
constexpr auto kHashWait = std::chrono::seconds(2);

std::string hex(const unsigned char* bytes, std::size_t size) {
  // sodium_bin2hex writes a terminating NUL, hence the extra byte, which is removed afterwards.
  std::string out(size * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes, size);
  out.pop_back();
  return out;
}

const unsigned char* bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

Result<std::string> read_or_create_key(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Only a missing file leads to creating a key; any other open error is reported below.
  if (fd < 0 && errno == ENOENT) {
    std::string key(kKeyBytes, '\0');
    randombytes_buf(key.data(), key.size());
    // O_EXCL makes this open fail, rather than overwrite, if the file appeared after the read
    // attempt.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return Error{"cannot create " + path.string() + ": " + std::strerror(errno)};
    const bool written = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) &&
                         ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
      ::unlink(path.c_str());
      return Error{"cannot write " + path.string()};
    }
    return key;
  }
  if (fd < 0) return Error{"cannot read " + path.string() + ": " + std::strerror(errno)};
  // One spare byte detects a file that is too long: a 33-byte file reads 33 and is rejected, as is
  // a short one.
  std::string key(kKeyBytes + 1, '\0');
  const ssize_t n = ::read(fd, key.data(), key.size());
  ::close(fd);
  if (n != static_cast<ssize_t>(kKeyBytes)) {
    return Error{path.string() + " is not a " + std::to_string(kKeyBytes) + "-byte key"};
  }
  key.resize(kKeyBytes);
  return key;
}

}  // namespace

Result<std::unique_ptr<Credentials>> Credentials::open(const std::filesystem::path& key_file,
                                                       unsigned concurrent_hashes) {
  if (sodium_init() < 0) return Error{"libsodium failed to initialise"};
  auto key = read_or_create_key(key_file);
  if (!key) return Error{key.error()};
  auto credentials = std::make_unique<Credentials>(Key{}, std::move(*key), concurrent_hashes);
  // The dummy hash is of random digits nobody knows, so verifying against it costs a full Argon2id
  // run.
  std::string dummy_pin = random_digits(8);
  if (credentials->hash_pin(dummy_pin, credentials->dummy_hash_) != Outcome::kDone) {
    return Error{"cannot compute a PIN hash"};
  }
  return credentials;
}

Credentials::Credentials(Key /*only open()*/, std::string key, unsigned concurrent_hashes)
    : key_(std::move(key)), hashing_(std::max(1u, concurrent_hashes)) {}

std::string Credentials::peppered(std::string_view pin) const {
  unsigned char digest[crypto_generichash_BYTES];
  // Keyed with the server key, the Argon2id input (64 hex characters) cannot be rebuilt from the
  // database alone.
  crypto_generichash(digest, sizeof digest, bytes(pin), pin.size(), bytes(key_), key_.size());
  return hex(digest, sizeof digest);
}

Credentials::Outcome Credentials::hash_pin(std::string_view pin, std::string& out) {
  if (!hashing_.try_acquire_for(kHashWait)) return Outcome::kBusy;
  const std::string input = peppered(pin);
  char stored[crypto_pwhash_STRBYTES];
  const int failed = crypto_pwhash_str(stored, input.data(), input.size(), kPinHashPasses,
                                       kPinHashMemoryBytes);
  hashing_.release();
  if (failed != 0) return Outcome::kBusy;  // out of memory
  out = stored;
  return Outcome::kDone;
}

Credentials::Outcome Credentials::verify_pin(std::string_view stored, std::string_view pin,
                                             bool& matches) {
  // The dummy hash is chosen before the wait, so both cases take the same path through the
  // semaphore and Argon2id.
  const std::string hash(stored.empty() ? std::string_view(dummy_hash_) : stored);
  if (!hashing_.try_acquire_for(kHashWait)) return Outcome::kBusy;
  const std::string input = peppered(pin);
  const bool verified = crypto_pwhash_str_verify(hash.c_str(), input.data(), input.size()) == 0;
  hashing_.release();
  // With an empty stored hash the verify result is ignored, so even a PIN matching the dummy
  // fails.
  matches = verified && !stored.empty();
  return Outcome::kDone;
}

std::string Credentials::code_hash(std::string_view user_id, std::string_view code) const {
  crypto_generichash_state state;
  crypto_generichash_init(&state, bytes(key_), key_.size(), crypto_generichash_BYTES);
  crypto_generichash_update(&state, bytes(user_id), user_id.size());
  // The zero byte between user id and code keeps, for instance, ("ab", "c") and ("a", "bc") from
  // hashing alike.
  const unsigned char separator = 0;
  crypto_generichash_update(&state, &separator, 1);
  crypto_generichash_update(&state, bytes(code), code.size());
  unsigned char digest[crypto_generichash_BYTES];
  crypto_generichash_final(&state, digest, sizeof digest);
  return hex(digest, sizeof digest);
}

std::string new_token() {
  unsigned char random[kTokenBytes];
  randombytes_buf(random, sizeof random);
  const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  // 32 bytes encode to 43 characters plus the NUL counted in the length, which is then removed.
  std::string out(sodium_base64_ENCODED_LEN(kTokenBytes, variant), '\0');
  sodium_bin2base64(out.data(), out.size(), random, sizeof random, variant);
  out.pop_back();  // the terminating NUL
  return out;
}

std::string token_hash(std::string_view token) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, bytes(token), token.size());
  return hex(digest, sizeof digest);
}

bool looks_like_token(std::string_view text) {
  if (text.size() != 43) return false;
  for (char c : text) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

std::string random_digits(std::size_t digits) {
  std::string out;
  for (std::size_t i = 0; i < digits; ++i) {
    // randombytes_uniform(10) draws 0 to 9 without modulo bias.
    out += static_cast<char>('0' + randombytes_uniform(10));
  }
  return out;
}

std::string new_id() {
  unsigned char b[16];
  randombytes_buf(b, sizeof b);
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  // The 32 hex digits are split 8-4-4-4-12 into the usual UUID groups.
  const std::string h = hex(b, sizeof b);
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
         "-" + h.substr(20);
}

}  // namespace quillbay::server::accounts

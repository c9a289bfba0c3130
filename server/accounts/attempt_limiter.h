#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quillbay::server::accounts {

// Counts events per key (failed sign-ins per account or per client address, mails asked
// for per address) and blocks a key that reaches the limit within the window. Each new
// block of the same key lasts twice as long as the one before, up to a ceiling, so that
// a slow, steady guesser gains little; a reset() forgets the key. Kept in memory: a
// restart forgets every count. Thread-safe.
class AttemptLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  struct Policy {
    int max_events;                 // events within `window` that block the key
    std::chrono::seconds window;    // counting restarts after this long without a block
    std::chrono::seconds block;     // the first block's length
    std::chrono::seconds max_block; // the ceiling; equal to `block` for no escalation
  };

  explicit AttemptLimiter(Policy policy) : policy_(policy) {}

  // How much longer `key` stays blocked at `now`; zero when it is not blocked.
  std::chrono::seconds blocked_for(const std::string& key, Clock::time_point now) const;

  // Counts one event for `key` at `now`, blocking it when the limit is reached.
  void record(const std::string& key, Clock::time_point now);

  // Forgets `key`: its count and its block history.
  void reset(const std::string& key);

  // Keys currently remembered (for tests of the forgetting of stale keys).
  std::size_t size() const;

 private:
  struct Entry {
    Clock::time_point window_start;
    int events = 0;
    int blocks = 0;  // how many times the key was blocked; sets the next block's length
    Clock::time_point blocked_until;
  };

  void forget_stale(Clock::time_point now);  // caller holds mutex_

  const Policy policy_;
  mutable std::mutex mutex_;  // guards entries_ and records_since_sweep_
  std::unordered_map<std::string, Entry> entries_;
  std::size_t records_since_sweep_ = 0;
};

}  // namespace quillbay::server::accounts

#include "accounts/attempt_limiter.h"

#include <algorithm>

namespace quillbay::server::accounts {
namespace {

// Stale keys are swept this often (in recorded events), bounding memory under a flood of
// distinct keys without scanning on every event.
constexpr std::size_t kSweepEvery = 1024;

}  // namespace

std::chrono::seconds AttemptLimiter::blocked_for(const std::string& key,
                                                 Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  if (it == entries_.end() || it->second.blocked_until <= now) return std::chrono::seconds(0);
  // Rounded up, so that a client waiting this long is no longer blocked.
  return std::chrono::ceil<std::chrono::seconds>(it->second.blocked_until - now);
}

void AttemptLimiter::record(const std::string& key, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (++records_since_sweep_ >= kSweepEvery) forget_stale(now);
  Entry& entry = entries_[key];
  if (entry.events == 0 || now - entry.window_start >= policy_.window) {
    entry.window_start = now;
    entry.events = 0;
  }
  if (++entry.events < policy_.max_events) return;
  auto length = policy_.block;
  for (int i = 0; i < entry.blocks && length < policy_.max_block; ++i) length *= 2;
  entry.blocked_until = now + std::min(length, policy_.max_block);
  ++entry.blocks;
  entry.events = 0;
}

void AttemptLimiter::reset(const std::string& key) {
  std::lock_guard lock(mutex_);
  entries_.erase(key);
}

std::size_t AttemptLimiter::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void AttemptLimiter::forget_stale(Clock::time_point now) {
  records_since_sweep_ = 0;
  // A key's block history matters until a block at the ceiling would have ended.
  const auto memory = std::max(policy_.window, policy_.max_block);
  std::erase_if(entries_, [&](const auto& item) {
    const Entry& entry = item.second;
    const auto last = std::max(entry.window_start, entry.blocked_until);
    return now - last >= memory;
  });
}

}  // namespace quillbay::server::accounts

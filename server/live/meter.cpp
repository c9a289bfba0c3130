/*
 * Keeps a session's active time from pause and resume timestamps and derives the seconds still to
 * charge, capped by the last known balance. The caller polls checkpoint_due, charges the store and
 * passes the outcome to checkpointed, which replaces the charged total and balance and restarts
 * the interval.
 */
#include "live/meter.h"

#include <algorithm>

namespace quillbay::server::live {

Meter::Meter(Millis now, std::int64_t balance_seconds)
    : running_since_(now), balance_(std::max<std::int64_t>(0, balance_seconds)), last_checkpoint_(now) {}

void Meter::pause(Millis now) {
  if (paused_) return;
  // Freezes the time so far before setting paused_, because active_ms stops counting once paused_
  // is true.
  active_before_ = active_ms(now);
  paused_ = true;
}

void Meter::resume(Millis now) {
  if (!paused_) return;
  running_since_ = now;
  paused_ = false;
}

Millis Meter::active_ms(Millis now) const {
  // A `now` earlier than the stretch's start counts as zero rather than subtracting time.
  return active_before_ + (paused_ ? 0 : std::max<Millis>(0, now - running_since_));
}

std::int64_t Meter::active_seconds(Millis now) const { return active_ms(now) / 1000; }

std::int64_t Meter::due_seconds(Millis now) const {
  // Example: 7500 ms active, 5 charged, balance 95, gives 7 - 5 = 2; with balance 1 it gives 1.
  return std::clamp<std::int64_t>(active_seconds(now) - charged_, 0, balance_);
}

std::int64_t Meter::estimated_balance(Millis now) const { return balance_ - due_seconds(now); }

bool Meter::checkpoint_due(Millis now, Millis interval) const {
  if (due_seconds(now) == 0) return false;
  // A zero estimate forces a checkpoint at once, whatever the interval.
  return now - last_checkpoint_ >= interval || estimated_balance(now) == 0;
}

void Meter::checkpointed(Millis now, std::int64_t charged_total, std::int64_t balance_after) {
  charged_ = charged_total;
  balance_ = std::max<std::int64_t>(0, balance_after);
  last_checkpoint_ = now;
}

}  // namespace quillbay::server::live

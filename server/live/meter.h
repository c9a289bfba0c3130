#pragma once

#include <cstdint>

// Billing of one live session: active (unpaused, attended) time is charged per whole
// second against the prepaid balance, and the charge is written to the database at
// checkpoints rather than every second. Pure logic: the caller supplies the time.
namespace quillbay::server::live {

// Milliseconds since the Unix epoch.
using Millis = std::int64_t;

// How often a running session's charge is written, and so the most a crash can lose.
inline constexpr Millis kCheckpointIntervalMs = 5000;

// One session's meter. Not thread-safe: owned by the session's strand.
class Meter {
 public:
  // A running meter from `now`, for a user whose balance is `balance_seconds`.
  Meter(Millis now, std::int64_t balance_seconds);

  // Stops and restarts the clock; repeated calls change nothing.
  void pause(Millis now);
  void resume(Millis now);
  bool paused() const { return paused_; }

  // Whole seconds of active time up to `now`.
  std::int64_t active_seconds(Millis now) const;
  // Active seconds not yet charged, as many as the balance can still pay.
  std::int64_t due_seconds(Millis now) const;
  // The balance once the due seconds are paid; never below zero.
  std::int64_t estimated_balance(Millis now) const;

  // Whether the due seconds should be charged now: the interval since the last
  // checkpoint has passed, or they use up the balance (the end must be confirmed at once).
  bool checkpoint_due(Millis now, Millis interval = kCheckpointIntervalMs) const;

  // Records a checkpoint: `charged_total` seconds are now charged for this session and
  // the user's balance is `balance_after` (which may include time bought meanwhile).
  void checkpointed(Millis now, std::int64_t charged_total, std::int64_t balance_after);

  std::int64_t charged_seconds() const { return charged_; }
  std::int64_t balance() const { return balance_; }
  // The balance was found to be zero at a checkpoint while the session ran.
  bool exhausted() const { return balance_ <= 0; }

 private:
  Millis active_ms(Millis now) const;

  Millis active_before_ = 0;  // active time up to the last pause or resume
  Millis running_since_;      // start of the current active stretch (unused while paused)
  bool paused_ = false;
  std::int64_t charged_ = 0;
  std::int64_t balance_;
  Millis last_checkpoint_;
};

}  // namespace quillbay::server::live

#include "live/meter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillbay::server::live {
namespace {

// A session as a script: at each time (ms from the start) an action, then what the
// meter says. "check" runs a checkpoint the way the session does: when one is due, charge
// what is due (the store pays at most the balance, which `topped_up` may raise).
struct Step {
  Millis at;
  std::string action;  // "pause", "resume", "check", "look"
  std::int64_t active = -1;    // expected active seconds (-1: not checked)
  std::int64_t charged = -1;   // expected seconds charged so far
  std::int64_t balance = -1;   // expected balance after the action
  bool exhausted = false;
  std::int64_t topped_up = 0;  // seconds bought meanwhile, seen by this checkpoint
};

void play(const std::string& name, std::int64_t balance, const std::vector<Step>& steps) {
  Meter meter(0, balance);
  std::int64_t stored_balance = balance;  // the database's view
  for (const Step& step : steps) {
    const std::string where = name + " @" + std::to_string(step.at) + " " + step.action;
    if (step.action == "pause") meter.pause(step.at);
    if (step.action == "resume") meter.resume(step.at);
    if (step.action == "check" && meter.checkpoint_due(step.at)) {
      stored_balance += step.topped_up;
      const std::int64_t take = std::min(meter.due_seconds(step.at), stored_balance);
      stored_balance -= take;
      meter.checkpointed(step.at, meter.charged_seconds() + take, stored_balance);
    }
    if (step.active >= 0) {
      EXPECT_EQ(meter.active_seconds(step.at), step.active) << where;
    }
    if (step.charged >= 0) {
      EXPECT_EQ(meter.charged_seconds(), step.charged) << where;
    }
    if (step.balance >= 0) {
      EXPECT_EQ(meter.estimated_balance(step.at), step.balance) << where;
    }
    EXPECT_EQ(meter.exhausted(), step.exhausted) << where;
  }
}

TEST(MeterTest, ChargesWholeActiveSecondsAtCheckpoints) {
  play("per second between checkpoints", 100,
       {{999, "look", 0, 0, 100},
        {1000, "look", 1, 0, 99},
        {4999, "check", 4, 0, 96},  // not yet due: the interval is 5 s
        {5000, "check", 5, 5, 95},
        {7500, "check", 7, 5, 93},
        {10000, "check", 10, 10, 90}});
  play("pause stops the clock and the charge", 100,
       {{2500, "pause", 2, 0, 98},
        {60000, "check", 2, 2, 98},  // only the 2 active seconds are charged
        {61000, "resume", 2, 2, 98},
        {61000, "pause", 2},         // an instant of activity adds nothing
        {70000, "resume", 2},
        {73600, "check", 6, 6, 94},  // 2.5 s before the pause and 3.6 s since resuming
        {75000, "check", 7, 6, 93}});
  play("repeated pause and resume change nothing", 50,
       {{1000, "pause", 1}, {2000, "pause", 1}, {3000, "resume", 1}, {3000, "resume", 1}, {4500, "look", 2}});
}

TEST(MeterTest, BalanceNeverGoesBelowZero) {
  play("the balance runs out between checkpoints", 3,
       {{2000, "check", 2, 0, 1},
        {3000, "check", 3, 3, 0, true},  // due at once when the balance would be used up
        {9000, "look", 9, 3, 0, true}});
  play("a top-up seen at the checkpoint keeps the session going", 3,
       {{3000, "check", 3, 3, 600, false, 600}, {8000, "check", 8, 8, 595}});
  play("zero balance from the start", 0, {{0, "look", 0, 0, 0, true}, {5000, "check", 5, 0, 0, true}});
}

}  // namespace
}  // namespace quillbay::server::live
